// Drive C: on the host: its root directory, the walk from a DOS name to a host path, the current
// directory, and the edge of the drive (PathBelowRoot, the one test of whether a host path lies
// under the root, which every caller uses). Every host object the DOS services open, create, list,
// rename or erase is reached from a handle on the root directory, so that no name and no link
// leads outside it, and no check of such an object can be overtaken by a change between the check
// and the use. Status checks by path (StatInRoot, the directories of a walk) follow links only
// inside the root as the path stands when they look; they open nothing.
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <deque>

#include "platform/machine_state.h"

namespace veldor::pc {
namespace dos {

// =============================================================================================
// The root
// =============================================================================================

namespace {

std::string WithoutFinalSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string Canonical(const std::string& path) {
  char buffer[PATH_MAX];
  if (::realpath(path.c_str(), buffer) != nullptr) return buffer;
  return WithoutFinalSlashes(path);
}

// The root as the machine's setting gives it, worked out at its first use.
const DriveRoot& Root() {
  DriveRoot& root = ThePc().dos.root;
  if (!root.known) {
    const std::string& setting = CurrentConfig().root;
    root.canonical = Canonical(setting.empty() ? std::string("/") : setting);
    root.spelled = WithoutFinalSlashes(setting);
    root.known = true;
  }
  return root;
}

}  // namespace

const std::string& RootDirectory() {
  return Root().canonical;
}

const std::string& RootAsGiven() {
  return Root().spelled;
}

std::optional<std::vector<std::string>> DosPartsOfHost(const std::string& hostPath) {
  const std::string& root = RootDirectory();
  std::optional<std::string> below = PathBelowRoot(hostPath, root);
  if (!below) return std::nullopt;
  std::vector<std::string> parts;
  std::string directory = root;
  for (const std::string& step : SplitOn(*below, '/')) {
    if (step.empty()) continue;
    parts.push_back(DosNameIn(directory, step));
    directory = JoinHost(directory, step);
  }
  return parts;
}

// =============================================================================================
// Full names and the walk to the host
// =============================================================================================

namespace {

// The DOS steps of the current directory: the host's working directory below the root. They are
// worked out again only when the working directory is another than the last time (every relative
// name is expanded through them, several times for each file of a batch).
std::vector<std::string> CurrentParts() {
  dos::CurrentDirectoryCache& kept = ThePc().dos.current;
  // A trusting batch never changes its working directory, nor does a hot folder in a group.
  if (kept.known && WalksKept(ThePc().dos)) return kept.parts;
  std::string working = WorkingDirectory();
  if (working.empty()) return {};
  if (!kept.known || kept.host != working) {
    std::optional<std::vector<std::string>> parts = DosPartsOfHost(Canonical(working));
    kept.host = working;
    kept.parts = parts ? *parts : std::vector<std::string>{};
    kept.known = true;
  }
  return kept.parts;
}

}  // namespace

std::string WorkingDirectory() {
  dos::CurrentDirectoryCache& kept = ThePc().dos.current;
  if (kept.workingKnown && WalksKept(ThePc().dos)) return kept.working;
  char buffer[PATH_MAX];
  if (::getcwd(buffer, sizeof buffer) == nullptr) return {};
  kept.working = buffer;
  kept.workingKnown = true;
  return kept.working;
}

// The root may be spelled canonically or as it was given (through a link, as a shell's working
// directory often is).
FullName ExpandName(std::string_view name) {
  std::string text = !name.empty() && name[0] == '/'
                         ? WithoutHostRoot(name, {RootDirectory(), RootAsGiven()})
                         : std::string(name);
  return ExpandFrom(text, FromCurrentDirectory(text) ? CurrentParts() : std::vector<std::string>{});
}

// At most this many names are remembered: enough for one story's input and output.
constexpr std::size_t MostLocatedKept = 4;

void ForgetLocated(DosState& state) {
  state.located.clear();
  state.locatedHosts.clear();
}

Location Locate(std::string_view name) {
  name = name.substr(0, NameLimit);
  DosState& state = ThePc().dos;
  if (!WalksKept(state)) return Locate(ExpandName(name));
  for (const auto& [known, where] : state.located)
    if (known == name) return where;
  Location where = Locate(ExpandName(name));
  if (state.located.size() >= MostLocatedKept) state.located.erase(state.located.begin());
  state.located.emplace_back(std::string(name), where);
  return where;
}

Location Locate(const FullName& full) {
  Location where;
  where.error = DriveResult(full.drive, dos_error::InvalidDrive);
  if (where.error != 0) return where;
  where.directory = RootDirectory();
  if (full.parts.empty()) {
    where.root = true;
    where.host = where.directory;
    return where;
  }
  // Each directory on the way is stat'ed once: the status that shows it is a directory is the
  // one its kept listing is checked against. A trusting batch walks each directory once.
  struct stat info {};
  DosState& state = ThePc().dos;
  std::string walkKey;
  if (WalksKept(state)) {
    for (std::size_t i = 0; i + 1 < full.parts.size(); ++i) walkKey += full.parts[i] + "\\";
    if (auto walked = state.walks.find(walkKey); walked != state.walks.end()) {
      where.directory = walked->second.host;
      where.throughLink = walked->second.throughLink;
      info = walked->second.info;
      where.last = full.parts.back();
      where.directoryKnown = true;
      where.directoryInfo = info;
      std::string found;
      if (FindInDirectory(where.directory, &info, where.last, found))
        where.host = JoinHost(where.directory, found);
      return where;
    }
  }
  bool known = ::stat(where.directory.c_str(), &info) == 0;
  for (std::size_t i = 0; i + 1 < full.parts.size(); ++i) {
    std::string found;
    if (!FindInDirectory(where.directory, known ? &info : nullptr, full.parts[i], found)) {
      where.error = dos_error::PathNotFound;
      return where;
    }
    std::string next = JoinHost(where.directory, found);
    if (!StatInRoot(next, info, &where.throughLink) || !S_ISDIR(info.st_mode)) {
      where.error = dos_error::PathNotFound;
      return where;
    }
    where.directory = next;
    known = true;
  }
  if (WalksKept(state) && known)
    state.walks[walkKey] = WalkedDirectory{where.directory, info, where.throughLink};
  where.last = full.parts.back();
  where.directoryKnown = known;
  where.directoryInfo = info;
  std::string found;
  if (FindInDirectory(where.directory, known ? &info : nullptr, where.last, found))
    where.host = JoinHost(where.directory, found);
  return where;
}

std::uint8_t AttributesOf(const std::string& hostPath, const std::string& hostName,
                          const struct stat& info) {
  std::uint8_t attributes = 0;
  if (S_ISDIR(info.st_mode))
    attributes |= AttrDirectory;
  else if (S_ISREG(info.st_mode))
    attributes |= AttrArchive;
  // No write bit at all counts as read-only even for a user whom the host would let write it.
  if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(hostPath.c_str(), W_OK) != 0)
    attributes |= AttrReadOnly;
  if (!hostName.empty() && hostName[0] == '.' && hostName != "." && hostName != "..")
    attributes |= AttrHidden;
  return attributes;
}

// =============================================================================================
// The edge of the drive
// =============================================================================================

namespace {

// The handle on the root, opened at its first use.
int RootHandle() {
  DriveRoot& root = ThePc().dos.root;
  if (root.handle < 0)
    root.handle = ::open(RootDirectory().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  return root.handle;
}

// The root-relative form of an absolute host path ("." for the root itself), by the canonical
// root or by the root as it was spelled in the setting (a link written against that spelling
// leads inside too); nullopt outside the root.
std::optional<std::string> BelowRoot(const std::string& hostPath) {
  for (const std::string* root : {&RootDirectory(), &RootAsGiven()}) {
    if (std::optional<std::string> below = PathBelowRoot(hostPath, *root))
      return below->empty() ? std::string(".") : *below;
  }
  return std::nullopt;
}

// Opens `path` relative to the root directory in one call that never leaves it; errno EXDEV
// when the path or a link on it climbs out or is absolute, ENOSYS where the host lacks the call.
int OpenBeneath(int root, const std::string& path, int flags, mode_t mode) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
  how.mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  for (int attempt = 0; attempt < 8; ++attempt) {
    long fd = ::syscall(SYS_openat2, root, path.c_str(), &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    if (errno != EAGAIN && errno != EINTR) return -1;
  }
  return -1;
}

class Handles {
 public:
  explicit Handles(int root) { Push(::fcntl(root, F_DUPFD_CLOEXEC, 3)); }
  ~Handles() {
    for (int fd : stack_) ::close(fd);
  }
  Handles(const Handles&) = delete;
  Handles& operator=(const Handles&) = delete;
  bool Ok() const { return !stack_.empty() && stack_.front() >= 0; }
  int Top() const { return stack_.back(); }
  std::size_t Depth() const { return stack_.size(); }
  void Push(int fd) { stack_.push_back(fd); }
  void Pop() {
    ::close(stack_.back());
    stack_.pop_back();
  }
  void BackToRoot() {
    while (stack_.size() > 1) Pop();
  }

 private:
  std::vector<int> stack_;
};

void PushParts(std::deque<std::string>& parts, const std::string& text) {
  std::vector<std::string> pieces = SplitOn(text, '/');
  for (auto it = pieces.rbegin(); it != pieces.rend(); ++it)
    if (!it->empty() && *it != ".") parts.push_front(*it);
}

// The same open, one step at a time from the root, for what the single call refuses: absolute
// links that lead inside the root (by either spelling of it), and hosts without the call. Each
// step is opened without following links; a link is read and its target walked in its place.
int OpenByWalking(int root, const std::string& path, int flags, mode_t mode) {
  Handles handles(root);
  if (!handles.Ok()) return -1;
  std::deque<std::string> parts;
  PushParts(parts, path);
  int links = 0;
  while (!parts.empty()) {
    std::string part = parts.front();
    parts.pop_front();
    if (part == "..") {
      if (handles.Depth() == 1) {
        errno = EXDEV;  // climbs out of the root
        return -1;
      }
      handles.Pop();
      continue;
    }
    char target[PATH_MAX];
    ssize_t length = ::readlinkat(handles.Top(), part.c_str(), target, sizeof target - 1);
    if (length >= 0) {
      if (++links > 40) {
        errno = ELOOP;
        return -1;
      }
      std::string text(target, static_cast<std::size_t>(length));
      if (!text.empty() && text[0] == '/') {
        std::optional<std::string> below = BelowRoot(text);
        if (!below) {
          errno = EXDEV;
          return -1;
        }
        handles.BackToRoot();
        text = *below;
      }
      PushParts(parts, text);
      continue;
    }
    bool last = parts.empty();
    int stepFlags = last ? flags | O_NOFOLLOW : O_PATH | O_DIRECTORY | O_NOFOLLOW;
    int fd = ::openat(handles.Top(), part.c_str(), stepFlags | O_CLOEXEC, mode);
    if (fd < 0) return -1;
    if (last) return fd;
    handles.Push(fd);
  }
  // The path was the root itself (or led back to it).
  return ::openat(handles.Top(), ".", flags | O_CLOEXEC, mode);
}

}  // namespace

namespace {

// True when the kept listing of the directory whose status is `info` holds no spelling of the
// entry `name` in any mix of ASCII cases, so a trusting batch knows there is no such file
// without a look (an output not made yet). A name beyond ASCII, which a file system that folds
// cases may match otherwise, is always looked at.
bool KeptListingLacks(const std::string& directory, const struct stat& info,
                      const std::string& name) {
  const KeptDirectory* kept = KeptListing(directory, info);
  if (kept == nullptr) return false;
  if (std::any_of(name.begin(), name.end(), [](char c) { return (c & 0x80) != 0; })) return false;
  return kept->byUpperHost.count(AsciiUpper(name)) == 0;
}

// True when the kept listing of the directory whose status is `info` holds the entry `name`,
// spelt exactly so, as a regular file: a trusting batch then knows it is there without a look
// (a story it plans). The open that reads it looks for itself.
bool KeptListingHoldsRegular(const std::string& directory, const struct stat& info,
                             const std::string& name) {
  const KeptDirectory* kept = KeptListing(directory, info);
  if (kept == nullptr) return false;
  auto at = kept->byUpperHost.find(AsciiUpper(name));
  if (at == kept->byUpperHost.end()) return false;
  const DirEntry& entry = kept->entries[at->second];
  return entry.regular && entry.host == name;
}

}  // namespace

bool ListedRegular(const Location& where) {
  if (where.hostListedRegular) return true;
  if (!ThePc().dos.trustListings || !where.directoryKnown || where.host.empty()) return false;
  const std::size_t slash = where.host.rfind('/');
  return KeptListingHoldsRegular(where.directory, where.directoryInfo,
                                 where.host.substr(slash + 1));
}

namespace {

// Where a host name's directory is, without a look at the entry itself: `where` gets the
// directory, its status and the last part, or its error.
Location LocateHostDirectory(const std::string& hostName) {
  Location where;
  // The name may lead through links: the new versions' code looks up the real directory.
  where.throughLink = true;
  std::size_t slash = hostName.rfind('/');
  if (slash == std::string::npos || !BelowRoot(hostName)) {
    where.error = dos_error::PathNotFound;
    return where;
  }
  where.directory = slash == 0 ? std::string("/") : hostName.substr(0, slash);
  where.last = hostName.substr(slash + 1);
  if (where.last.empty() || where.last == "." || where.last == "..") {
    where.error = dos_error::PathNotFound;
    return where;
  }
  // A trusting batch looks at the directories it located in last only once: its stories of one
  // directory follow each other, their outputs going to one other. What is opened or created is
  // reached afresh from the root.
  DosState& state = ThePc().dos;
  struct stat info {};
  auto seen = std::find_if(state.hostDirectories.begin(), state.hostDirectories.end(),
                           [&](const auto& known) { return known.first == where.directory; });
  if (WalksKept(state) && seen != state.hostDirectories.end()) {
    info = seen->second;
  } else if (!StatInRoot(where.directory, info) || !S_ISDIR(info.st_mode)) {
    where.error = dos_error::PathNotFound;
    return where;
  } else if (WalksKept(state)) {
    if (state.hostDirectories.size() >= MostLocatedKept)
      state.hostDirectories.erase(state.hostDirectories.begin());
    state.hostDirectories.emplace_back(where.directory, info);
  }
  where.directoryKnown = true;
  where.directoryInfo = info;
  return where;
}

// `looked`: the host name's status is looked at now whatever the kept listing holds (a stamp).
Location LocateHostAfresh(const std::string& hostName, bool looked) {
  Location where = LocateHostDirectory(hostName);
  if (where.error != 0) return where;
  const DosState& state = ThePc().dos;
  const struct stat& info = where.directoryInfo;
  if (state.trustListings && KeptListingLacks(where.directory, info, where.last)) return where;
  if (state.trustListings && !looked &&
      KeptListingHoldsRegular(where.directory, info, where.last)) {
    where.host = hostName;
    where.hostListedRegular = true;
    return where;
  }
  if (StatInRoot(hostName, where.hostInfo, &where.hostLink)) {
    where.host = hostName;
    where.hostKnown = true;
  }
  return where;
}

}  // namespace

// A trusting batch locates each story's names several times over while it plans the story: the
// last few are kept, as Locate keeps DOS names, until a listing changes (ForgetLocated).
Location LocateHost(const std::string& hostName) {
  DosState& state = ThePc().dos;
  if (!WalksKept(state)) return LocateHostAfresh(hostName, false);
  for (const auto& [known, where] : state.locatedHosts)
    if (known == hostName) return where;
  Location where = LocateHostAfresh(hostName, false);
  if (state.locatedHosts.size() >= MostLocatedKept)
    state.locatedHosts.erase(state.locatedHosts.begin());
  state.locatedHosts.emplace_back(hostName, where);
  return where;
}

Location LocateHostNow(const std::string& hostName) {
  return LocateHostAfresh(hostName, true);
}

Location LocateDirectoryOf(const DosFile& file) {
  return file.hostName ? LocateHostDirectory(file.name) : Locate(file.name);
}

Location LocateFile(const DosFile& file) {
  return file.hostName ? LocateHost(file.name) : Locate(file.name);
}

int OpenInRoot(const std::string& hostPath, int flags, mode_t mode) {
  std::optional<std::string> below = BelowRoot(hostPath);
  int root = RootHandle();
  if (!below || root < 0) {
    errno = ENOENT;
    return -1;
  }
  int fd = OpenBeneath(root, *below, flags, mode);
  if (fd < 0 && (errno == EXDEV || errno == ENOSYS || errno == EPERM || errno == E2BIG))
    fd = OpenByWalking(root, *below, flags, mode);
  // A path that leads out of the root leads to nothing that can be reached.
  if (fd < 0 && errno == EXDEV) errno = ENOENT;
  return fd;
}

bool StatInRoot(const std::string& hostPath, struct stat& info, bool* throughLink) {
  if (::lstat(hostPath.c_str(), &info) != 0) return false;
  if (!S_ISLNK(info.st_mode)) return true;
  if (throughLink != nullptr) *throughLink = true;
  int fd = OpenInRoot(hostPath, O_PATH);
  if (fd < 0) return false;
  bool ok = ::fstat(fd, &info) == 0;
  ::close(fd);
  return ok;
}

std::string HandleLink(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

std::string HostPathOf(int fd) {
  char buffer[PATH_MAX];
  std::string link = HandleLink(fd);
  ssize_t length = ::readlink(link.c_str(), buffer, sizeof buffer - 1);
  if (length <= 0 || buffer[0] != '/') return "";
  return std::string(buffer, static_cast<std::size_t>(length));
}

}  // namespace dos

std::optional<std::string> PathBelowRoot(std::string_view path, std::string_view root) {
  if (root.empty()) return std::nullopt;
  if (path == root) return std::string();
  if (root == "/") {
    if (path.empty() || path[0] != '/') return std::nullopt;
    return std::string(path.substr(1));
  }
  if (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
      path[root.size()] == '/')
    return std::string(path.substr(root.size() + 1));
  return std::nullopt;
}

// =============================================================================================
// The services
// =============================================================================================

std::string HostWorkingDirectory() {
  return dos::WorkingDirectory();
}

std::string CurrentDirectory() {
  return dos::DosPath('C', dos::ExpandName("").parts);
}

std::string ExpandPath(std::string_view name) {
  dos::FullName full = dos::ExpandName(name);
  std::string path = dos::DosPath(full.drive, full.parts);
  if (full.trailingBackslash) path += '\\';
  return path.substr(0, dos::NameLimit);
}

}  // namespace veldor::pc
