// DOS file services on the host: open, create, block read and write, close, size and erase of
// untyped files, new versions of whole files put in place only when complete, and file identity,
// with the pending I/O result that every failure leaves behind.
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iterator>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "platform/machine_state.h"
#include "platform/testing.h"

#ifndef O_LARGEFILE
#define O_LARGEFILE 0
#endif

static_assert(sizeof(off_t) == 8, "files are used with 64-bit offsets");

namespace veldor::pc {

namespace dos {

// DOS result for a host error of open, create, rename or unlink. ENOSPC and EDQUOT (no room for
// the new entry) give 101 like a full disk on write; errors with no DOS counterpart give 5.
std::uint16_t HostErrorResult(int error) {
  switch (error) {
    case ENOENT:
      return dos_error::FileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return dos_error::PathNotFound;
    case EMFILE:
    case ENFILE:
      return dos_error::TooManyOpenFiles;
    case EXDEV:
      return dos_error::NotSameDevice;
    case ENOSPC:
    case EDQUOT:
      return dos_error::WriteError;
    default:
      return dos_error::AccessDenied;
  }
}

}  // namespace dos

namespace {

dos::DosState& State() {
  return ThePc().dos;
}

void Fail(std::uint16_t result) {
  State().pendingResult = result;
}

bool IsOpen(const DosFile& file) {
  return file.handle >= 0 && State().openHandles.count(file.handle) != 0;
}

std::uint32_t RecordBytes(const DosFile& file) {
  return file.recordSize == 0 ? 1u : file.recordSize;
}

bool BlankName(std::string_view name) {
  return name.find_first_not_of(' ') == std::string_view::npos;
}

// An existing object that cannot be opened for writing as a file: a directory or a read-only
// file. Both are refused with 5.
bool Unwritable(const std::string& hostPath) {
  struct stat info {};
  if (!dos::StatInRoot(hostPath, info)) return false;
  return S_ISDIR(info.st_mode) || (dos::AttributesOf(hostPath, "", info) & AttrReadOnly) != 0;
}

// The host path a file of this name is written to: the existing object, or a new entry under the
// lower-cased created form of the name in the located directory. 0 or the DOS result that
// refuses it.
// A host name is created as it is spelled.
std::uint16_t TargetPath(const dos::Location& where, bool exact, std::string& target) {
  if (where.error != 0) return where.error;
  if (where.root) return dos_error::AccessDenied;
  if (!where.host.empty()) {
    if (Unwritable(where.host)) return dos_error::AccessDenied;
    target = where.host;
    return 0;
  }
  if (exact) {
    target = dos::JoinHost(where.directory, where.last);
    return 0;
  }
  std::optional<std::string> hostName = dos::CreatedHostName(where.last);
  if (!hostName) return dos_error::PathNotFound;
  target = dos::JoinHost(where.directory, *hostName);
  return 0;
}

std::string LastPart(const std::string& hostPath) {
  return hostPath.substr(hostPath.rfind('/') + 1);
}

std::string DirectoryPart(const std::string& hostPath) {
  std::size_t slash = hostPath.rfind('/');
  return slash == 0 ? std::string("/") : hostPath.substr(0, slash);
}

// =============================================================================================
// New versions of whole files
// =============================================================================================

using dos::Replacement;

Replacement* ReplacementOf(const DosFile& file) {
  auto& replacements = State().replacements;
  auto it = replacements.find(file.replacement);
  return it == replacements.end() ? nullptr : &it->second;
}

void DropReplacement(DosFile& file, bool removeScratch) {
  if (Replacement* r = ReplacementOf(file)) {
    if (removeScratch && !r->scratch.empty()) ::unlinkat(r->directory, r->scratch.c_str(), 0);
    if (r->keptHandle >= 0) ::close(r->keptHandle);  // an unnamed file vanishes with it
    if (r->directory >= 0 && !r->borrowedDirectory) ::close(r->directory);
    State().replacements.erase(file.replacement);
  }
  file.replacement = 0;
}

void CloseQuietly(DosFile& file) {
  if (IsOpen(file)) {
    State().openHandles.erase(file.handle);
    ::close(file.handle);
  }
  file.handle = -1;
  DropReplacement(file, true);
}

void TakeHandle(DosFile& file, int fd, std::uint16_t recordSize) {
  State().openHandles.insert(fd);
  file.handle = fd;
  file.recordSize = recordSize;
  file.unreadBytes = -1;
}

}  // namespace

void dos::GiveBack(DosState& state) {
  for (int fd : state.openHandles) ::close(fd);
  state.openHandles.clear();
  for (auto& [id, r] : state.replacements) {
    if (!r.scratch.empty()) ::unlinkat(r.directory, r.scratch.c_str(), 0);
    if (r.keptHandle >= 0) ::close(r.keptHandle);
    if (r.directory >= 0 && !r.borrowedDirectory) ::close(r.directory);
  }
  state.replacements.clear();
  for (auto& [host, fd] : state.directoryHandles) ::close(fd);
  state.directoryHandles.clear();
  if (state.root.handle >= 0) ::close(state.root.handle);
  state.root.handle = -1;
}

std::uint16_t TakeIoResult() {
  std::uint16_t result = State().pendingResult;
  State().pendingResult = 0;
  return result;
}

void AssignFile(DosFile& file, std::string_view name) {
  file.name = std::string(name.substr(0, dos::NameLimit));
  file.hostName = false;
}

void AssignHostFile(DosFile& file, std::string_view hostName) {
  file.hostName = true;
  if (!hostName.empty() && hostName[0] == '/') {
    file.name = std::string(hostName);
    return;
  }
  char buffer[PATH_MAX];
  file.name = ::getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string();
  if (file.name != "/") file.name += '/';
  file.name += hostName;
}

// Opening a file that is open closes it first, as reopening a file variable does on DOS.
void OpenFile(DosFile& file, std::uint16_t recordSize, Access access) {
  CloseQuietly(file);
  if (BlankName(file.name)) return Fail(dos_error::FileNotFound);
  dos::Location where = dos::LocateFile(file);
  if (where.error != 0) return Fail(where.error);
  if (where.host.empty()) return Fail(dos_error::FileNotFound);
  const bool reading = access == Access::Read || access == Access::ReadRegular;
  // Access modes that write refuse a read-only file; every mode refuses a directory, which a
  // read-only open learns from the object it opened.
  if (!reading && Unwritable(where.host)) return Fail(dos_error::AccessDenied);
  int mode = reading ? O_RDONLY : access == Access::Write ? O_WRONLY : O_RDWR;
  if (access == Access::ReadRegular) mode |= O_NONBLOCK;
  int fd = dos::OpenInRoot(where.host, mode | O_LARGEFILE | O_NOCTTY);
  if (fd < 0) return Fail(dos::HostErrorResult(errno));
  std::int64_t unread = -1;
  if (reading) {
    struct stat info {};
    if (access == Access::ReadRegular && ::fstat(fd, &info) == 0 && !S_ISREG(info.st_mode)) {
      ::close(fd);
      return Fail(dos_error::AccessDenied);
    }
    if (access == Access::ReadRegular) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
      int failure = S_ISDIR(info.st_mode) ? 0 : errno;
      ::close(fd);
      return Fail(failure == 0 ? dos_error::AccessDenied : dos::HostErrorResult(failure));
    }
    if (S_ISREG(info.st_mode)) unread = info.st_size;
  }
  TakeHandle(file, fd, recordSize);
  file.unreadBytes = unread;
}

void CreateFile(DosFile& file, std::uint16_t recordSize) {
  CloseQuietly(file);
  if (BlankName(file.name)) return Fail(dos_error::PathNotFound);
  dos::Location where = dos::LocateFile(file);
  std::string target;
  if (std::uint16_t refused = TargetPath(where, file.hostName, target)) return Fail(refused);
  int fd = dos::OpenInRoot(target, O_RDWR | O_CREAT | O_TRUNC | O_LARGEFILE | O_NOCTTY, 0666);
  if (fd < 0) return Fail(errno == ENOENT ? dos_error::PathNotFound : dos::HostErrorResult(errno));
  if (where.host.empty()) dos::NoteCreated(where.directory, LastPart(target));
  TakeHandle(file, fd, recordSize);
}

// A host read error gives 100 whether a count is asked for or not.
void ReadBlock(DosFile& file, void* buffer, std::uint32_t count, std::uint32_t* done) {
  if (done != nullptr) *done = 0;
  if (!IsOpen(file)) return Fail(dos_error::FileNotOpen);
  std::uint64_t wanted = std::uint64_t{count} * RecordBytes(file);
  std::uint64_t got = 0;
  bool failed = false;
  auto* bytes = static_cast<unsigned char*>(buffer);
  while (got < wanted) {
    ssize_t n = ::read(file.handle, bytes + got, static_cast<std::size_t>(wanted - got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = true;
    if (n <= 0) break;
    got += static_cast<std::uint64_t>(n);
    // A regular file read up to its size at the open has ended: a further read would give none.
    if (file.unreadBytes >= 0) {
      file.unreadBytes = std::max<std::int64_t>(0, file.unreadBytes - n);
      if (file.unreadBytes == 0) break;
    }
  }
  if (done != nullptr) *done = static_cast<std::uint32_t>(got / RecordBytes(file));
  if (failed || (done == nullptr && got < wanted)) Fail(dos_error::ReadError);
}

// One host read: what has arrived, so a name list coming down a pipe is taken as it comes.
void ReadAvailable(DosFile& file, void* buffer, std::uint32_t count, std::uint32_t* done) {
  *done = 0;
  if (!IsOpen(file)) return Fail(dos_error::FileNotOpen);
  if (file.unreadBytes == 0 || count == 0) return;
  ssize_t n = 0;
  do {
    n = ::read(file.handle, buffer, count);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return Fail(dos_error::ReadError);
  if (file.unreadBytes > 0) file.unreadBytes = std::max<std::int64_t>(0, file.unreadBytes - n);
  *done = static_cast<std::uint32_t>(n);
}

// A full disk (ENOSPC, EDQUOT, or the host's file size limit) only shortens the write, as on DOS:
// with a count that is no error, without one it gives 101. Other host errors always give 101.
void WriteBlock(DosFile& file, const void* buffer, std::uint32_t count, std::uint32_t* done) {
  if (done != nullptr) *done = 0;
  if (!IsOpen(file)) return Fail(dos_error::FileNotOpen);
  std::uint64_t wanted = std::uint64_t{count} * RecordBytes(file);
  if (file.replacement != 0) {
    if (Replacement* r = ReplacementOf(file); r != nullptr && r->inPlace) {
      r->held.append(static_cast<const char*>(buffer), static_cast<std::size_t>(wanted));
      if (done != nullptr) *done = count;
      return;
    }
  }
  std::uint64_t put = 0;
  bool failed = false;
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  while (put < wanted) {
    ssize_t n = ::write(file.handle, bytes + put, static_cast<std::size_t>(wanted - put));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != ENOSPC && errno != EDQUOT && errno != EFBIG) failed = true;
    if (n <= 0) break;
    put += static_cast<std::uint64_t>(n);
  }
  if (done != nullptr) *done = static_cast<std::uint32_t>(put / RecordBytes(file));
  if (failed || (done == nullptr && put < wanted)) Fail(dos_error::WriteError);
}

// The file is closed even when the host reports an error; that error (data that could not be
// written out) gives 101.
void AttachStandardFile(DosFile& file, int which) {
  CloseQuietly(file);
  file.name = "CON";
  int fd = ::fcntl(which, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) return Fail(dos_error::InvalidHandle);
  TakeHandle(file, fd, 1);
}

// Closing a new version does not put it in place: CommitFile does that, and only for a version
// whose close went well. An unnamed version, and one rewritten in place, keep their host handle
// until the commit, which needs it to name the file or to write it.
void CloseFile(DosFile& file) {
  if (!IsOpen(file)) return Fail(dos_error::FileNotOpen);
  int fd = file.handle;
  Replacement* replacement = ReplacementOf(file);
  if (replacement != nullptr && (replacement->unnamed || replacement->inPlace)) {
    State().openHandles.erase(fd);
    file.handle = -1;
    replacement->keptHandle = fd;
    return;
  }
  State().openHandles.erase(fd);
  file.handle = -1;
  bool closed = ::close(fd) == 0 || errno == EINTR;
  if (!closed) {
    if (replacement != nullptr) replacement->failed = true;
    Fail(dos_error::WriteError);
  }
}

std::int64_t FileSize(DosFile& file) {
  if (!IsOpen(file)) {
    Fail(dos_error::FileNotOpen);
    return 0;
  }
  struct stat info {};
  if (::fstat(file.handle, &info) != 0) {
    Fail(dos_error::ReadError);
    return 0;
  }
  return static_cast<std::int64_t>(info.st_size) / RecordBytes(file);
}

// A read-only file is not erased, as on DOS.
void EraseFile(DosFile& file) {
  dos::Location where = dos::LocateFile(file);
  if (where.error != 0) return Fail(where.error);
  if (where.host.empty()) return Fail(dos_error::FileNotFound);
  if (where.root || Unwritable(where.host)) return Fail(dos_error::AccessDenied);
  int directory = dos::OpenInRoot(where.directory, O_PATH | O_DIRECTORY);
  if (directory < 0) return Fail(dos_error::PathNotFound);
  dos::ForgetListing(where.directory);
  if (::unlinkat(directory, LastPart(where.host).c_str(), 0) != 0)
    Fail(dos::HostErrorResult(errno));
  ::close(directory);
}

// =============================================================================================
// New versions of whole files and file identity
// =============================================================================================

namespace {

// The real directory and name of the file a host path leads to: links are followed (while they
// stay inside the root) to the entry they name, which need not exist yet. `directory` gets a
// handle on that directory. False with errno set when the way there is missing or leads out.
// `realPath`: the path's directory is known to be reached without links, so it names itself.
// `absent`: on entry, true when the entry is known not to exist; on return, whether it exists.
// `borrowed` is set when `directory` is a trusting batch's kept handle, which stays open.
bool ResolveReal(std::string path, bool realPath, int& directory, std::string& directoryHost,
                 std::string& name, bool& absent, bool& borrowed) {
  borrowed = false;
  for (int links = 0; links <= 40; ++links) {
    directoryHost = DirectoryPart(path);
    name = LastPart(path);
    dos::DosState& state = State();
    auto kept = state.directoryHandles.find(directoryHost);
    bool keep = realPath && links == 0 && state.trustListings;
    if (keep && kept != state.directoryHandles.end()) {
      directory = kept->second;
    } else {
      directory = dos::OpenInRoot(directoryHost, O_PATH | O_DIRECTORY);
      if (directory < 0) return false;
      if (keep) state.directoryHandles[directoryHost] = directory;
    }
    borrowed = keep;
    if (!realPath || links > 0) {
      std::string real = dos::HostPathOf(directory);
      if (!real.empty()) directoryHost = real;
    }
    if (absent && links == 0) return true;  // known to be no entry, so no link either
    char text[PATH_MAX];
    ssize_t length = ::readlinkat(directory, name.c_str(), text, sizeof text - 1);
    absent = length < 0 && errno == ENOENT;
    if (length < 0) return true;  // no link: the entry itself, or none yet
    if (!borrowed) ::close(directory);
    directory = -1;
    borrowed = false;
    std::string link(text, static_cast<std::size_t>(length));
    path = !link.empty() && link[0] == '/' ? link : dos::JoinHost(directoryHost, link);
  }
  errno = ELOOP;
  return false;
}

std::deque<std::string> chosenScratchNames;  // see NextScratchNames

// A fresh scratch name: the process's id, so that a later process can tell a dead process's
// leftover from a live one's file (SweepDeadScratch), then ten letters or digits from one
// generator, seeded from the host's random source once in each process (forked workers draw
// names of their own).
std::string ScratchName() {
  if (!chosenScratchNames.empty()) {
    std::string name = std::move(chosenScratchNames.front());
    chosenScratchNames.pop_front();
    return name;
  }
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  static std::mt19937_64 generator;
  static pid_t seededFor = 0;
  if (pid_t self = ::getpid(); seededFor != self) {
    seededFor = self;
    std::random_device random;
    std::seed_seq seed{random(), random(), static_cast<unsigned>(self)};
    generator.seed(seed);
  }
  std::string name(dos::ScratchPrefix);
  name += std::to_string(::getpid()) + "-";
  for (int i = 0; i < 10; ++i) name += digits[generator() % 36];
  return name;
}

// A scratch file of a fresh name in the directory, never an existing file or a link.
int CreateScratch(int directory, std::string& name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = ScratchName();
    int fd = ::openat(directory, name.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_LARGEFILE, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// The new version takes the old file's extended attributes, and with them its access control
// lists, each where the file system and this user's rights allow; the rest are gone without.
// The old file is reached through an O_PATH handle, so it need not be readable.
void TakeExtendedAttributes(int directory, const std::string& name, int fd) {
  int old = ::openat(directory, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (old < 0) return;
  const std::string path = dos::HandleLink(old);
  std::vector<char> names(1024);
  ssize_t length = -1;
  for (int attempt = 0; attempt < 4; ++attempt) {
    length = ::listxattr(path.c_str(), names.data(), names.size());
    if (length >= 0 || errno != ERANGE) break;
    ssize_t wanted = ::listxattr(path.c_str(), nullptr, 0);
    if (wanted <= 0) break;
    names.resize(static_cast<std::size_t>(wanted));
  }
  std::vector<char> value;
  for (ssize_t at = 0; at < length;) {
    const char* attribute = names.data() + at;
    at += static_cast<ssize_t>(std::strlen(attribute)) + 1;
    ssize_t size = ::getxattr(path.c_str(), attribute, nullptr, 0);
    if (size < 0) continue;
    value.resize(static_cast<std::size_t>(size) + 1);
    size = ::getxattr(path.c_str(), attribute, value.data(), value.size());
    if (size < 0) continue;
    int ignored = ::fsetxattr(fd, attribute, value.data(), static_cast<std::size_t>(size), 0);
    (void)ignored;
  }
  ::close(old);
}

// The new version takes the old file's owner (where the host lets this user give it), mode and
// extended attributes.
void TakeOwnerAndMode(int fd, const struct stat& old, int directory, const std::string& name) {
  if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
    int ignored = ::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    (void)ignored;
  }
  int ignored = ::fchmod(fd, old.st_mode & 07777);
  (void)ignored;
  TakeExtendedAttributes(directory, name, fd);
}

// True when the directory holds the name in all upper or all lower case, spelt otherwise than
// `name` itself: a file the DOS view sees under the same name, which another program may have
// made while the new version was written.
bool OtherSpellingExists(int directory, const std::string& name) {
  for (const std::string& spelling : {AsciiUpper(name), AsciiLower(name)}) {
    struct stat info {};
    if (spelling != name && ::fstatat(directory, spelling.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
      return true;
  }
  return false;
}

bool unnamedAllowed = true;  // see AllowUnnamedVersions

// True when the directory lies on a local file system whose close reports no write errors, so
// only processes of this machine write in it.
bool LocalSystem(int directory) {
  struct statfs system {};
  bool local = false;
  if (::fstatfs(directory, &system) == 0) {
    switch (static_cast<unsigned long>(system.f_type)) {
      case EXT4_SUPER_MAGIC:  // ext2, ext3 and ext4 share it
      case XFS_SUPER_MAGIC:
      case BTRFS_SUPER_MAGIC:
      case TMPFS_MAGIC:
      case F2FS_SUPER_MAGIC:
        local = true;
        break;
      default:
        break;
    }
  }
  return local;
}

// Whether new versions in this directory may be unnamed files: where the directory lies on a
// local file system (an unnamed file is named before it is closed, see CommitFile) and the host
// shows the process's handles as /proc/self/fd, through which an unnamed file is linked.
bool UnnamedVersions(int directory, const std::string& host) {
  static const bool handlesShown = ::access("/proc/self/fd", X_OK) == 0;
  if (!handlesShown || !unnamedAllowed) return false;
  auto& known = State().unnamedVersions;
  if (auto it = known.find(host); it != known.end()) return it->second;
  return known[host] = LocalSystem(directory);
}

// The process id a scratch name carries; 0 for a name without one.
pid_t ScratchOwner(std::string_view name) {
  if (name.substr(0, dos::ScratchPrefix.size()) != dos::ScratchPrefix) return 0;
  name.remove_prefix(dos::ScratchPrefix.size());
  std::size_t dash = name.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash > 9) return 0;
  pid_t pid = 0;
  for (char c : name.substr(0, dash)) {
    if (c < '0' || c > '9') return 0;
    pid = pid * 10 + (c - '0');
  }
  return pid;
}

// Removes, once in each process for each directory it writes into, the scratch files that
// processes ended at once (a kill between naming a new version and renaming it into place)
// left there: those whose owner, named in the scratch name, is no longer alive. A live
// process's file is never touched, and only a local file system is swept, where every owner is
// a process of this machine.
void SweepDeadScratch(int directory, const std::string& host) {
  if (!State().scratchSwept.insert(host).second || !LocalSystem(directory)) return;
  int fd = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* listing = ::fdopendir(fd);
  if (listing == nullptr) {
    ::close(fd);
    return;
  }
  std::vector<std::string> dead;
  while (const dirent* entry = ::readdir(listing)) {
    pid_t owner = ScratchOwner(entry->d_name);
    if (owner <= 0 || owner == ::getpid()) continue;
    if (::kill(owner, 0) != 0 && errno == ESRCH) dead.emplace_back(entry->d_name);
  }
  for (const std::string& name : dead) ::unlinkat(directory, name.c_str(), 0);
  ::closedir(listing);
}

// Gives an unnamed version its name, which must not exist yet; 0 or the DOS result.
std::uint16_t LinkUnnamed(const Replacement& r) {
  std::string handle = dos::HandleLink(r.keptHandle);
  if (::linkat(AT_FDCWD, handle.c_str(), r.directory, r.target.c_str(), AT_SYMLINK_FOLLOW) == 0)
    return 0;
  return errno == EEXIST ? dos_error::FileExists : dos::HostErrorResult(errno);
}

// Puts the new version in the target's place in one step; 0 or the DOS result.
// An unnamed version that replaces a file is named as a scratch file first, for the instant
// before it is renamed into the target's place.
std::uint16_t PutInPlace(const Replacement& r) {
  if (r.unnamed && r.how == Replace::OnlyIfAbsent) {
    if (!r.exactName && OtherSpellingExists(r.directory, r.target)) return dos_error::FileExists;
    return LinkUnnamed(r);
  }
  if (r.unnamed) {
    const std::string handle = dos::HandleLink(r.keptHandle);
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string scratch = ScratchName();
      if (::linkat(AT_FDCWD, handle.c_str(), r.directory, scratch.c_str(), AT_SYMLINK_FOLLOW) !=
          0) {
        if (errno == EEXIST) continue;
        return dos::HostErrorResult(errno);
      }
      if (::renameat(r.directory, scratch.c_str(), r.directory, r.target.c_str()) == 0) return 0;
      int failure = errno;
      ::unlinkat(r.directory, scratch.c_str(), 0);
      return dos::HostErrorResult(failure);
    }
    return dos::HostErrorResult(EEXIST);
  }
  const char* scratch = r.scratch.c_str();
  const char* target = r.target.c_str();
  if (r.how != Replace::OnlyIfAbsent) {
    if (::renameat(r.directory, scratch, r.directory, target) == 0) return 0;
    return dos::HostErrorResult(errno);
  }
  if (!r.exactName && OtherSpellingExists(r.directory, r.target)) return dos_error::FileExists;
  int moved = ::renameat2(r.directory, scratch, r.directory, target, RENAME_NOREPLACE);
  if (moved != 0 && (errno == EINVAL || errno == ENOSYS)) {
    // A file system without the exclusive rename: a new link fails as well when the name exists.
    moved = ::linkat(r.directory, scratch, r.directory, target, 0);
    if (moved == 0) ::unlinkat(r.directory, scratch, 0);
  }
  if (moved == 0) return 0;
  return errno == EEXIST ? dos_error::FileExists : dos::HostErrorResult(errno);
}

// Flushes the bytes of a new version to the disk; false when the host reports a failure.
bool FlushVersion(int fd) {
  if (::fsync(fd) != 0) return false;
  VersionFlushes& flushes = ThePc().versionFlushes;
  ++flushes.count;
  struct stat info {};
  if (::fstat(fd, &info) == 0) {
    flushes.device = info.st_dev;
    flushes.inode = info.st_ino;
  }
  return true;
}

void FlushDirectory(int directory) {
  int fd = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  int ignored = ::fsync(fd);
  (void)ignored;
  ::close(fd);
}

// The host object a name leads to; empty when there is none.
std::string HostObject(std::string_view name) {
  if (BlankName(name)) return "";
  dos::Location where = dos::Locate(name);
  return where.error == 0 ? where.host : std::string();
}
std::string HostObject(const DosFile& file) {
  if (BlankName(file.name)) return "";
  dos::Location where = dos::LocateFile(file);
  return where.error == 0 ? where.host : std::string();
}

// The identity of the real directory a name leads to and the host name there (FileKey); the
// name is the existing entry's, or the one a file created under the name would get.
bool KeyParts(const DosFile& file, std::string& directory, std::string& name) {
  if (BlankName(file.name)) return false;
  dos::Location where = dos::LocateFile(file);
  if (where.error != 0 || where.root) return false;
  struct stat info {};
  if (!dos::StatInRoot(where.directory, info)) return false;
  directory = std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
  if (!where.host.empty()) {
    name = LastPart(where.host);
  } else if (file.hostName) {
    name = where.last;
  } else {
    std::optional<std::string> created = dos::CreatedHostName(where.last);
    if (!created) return false;
    name = *created;
  }
  return true;
}

// Writes the held bytes of a version rewritten in place over the target in one write from
// offset 0, cuts the target there and flushes it when asked; then closes it.
void CommitInPlace(DosFile& file, Replacement& r, bool flush) {
  int fd = r.keptHandle;
  r.keptHandle = -1;
  if (IsOpen(file)) {
    fd = file.handle;
    State().openHandles.erase(fd);
    file.handle = -1;
  }
  std::size_t put = 0;
  while (put < r.held.size()) {
    ssize_t n = ::pwrite(fd, r.held.data() + put, r.held.size() - put, static_cast<off_t>(put));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    put += static_cast<std::size_t>(n);
  }
  bool written = put == r.held.size() && ::ftruncate(fd, static_cast<off_t>(r.held.size())) == 0 &&
                 (!flush || FlushVersion(fd));
  bool closed = ::close(fd) == 0 || errno == EINTR;
  if (!written || !closed) Fail(dos_error::WriteError);
  DropReplacement(file, false);
}

}  // namespace

void CreateReplacement(DosFile& file, std::uint16_t recordSize, Replace how) {
  CloseQuietly(file);
  if (BlankName(file.name)) return Fail(dos_error::PathNotFound);
  dos::Location where = dos::LocateFile(file);
  std::string target;
  if (std::uint16_t refused = TargetPath(where, file.hostName, target)) return Fail(refused);

  Replacement r;
  r.how = how;
  r.exactName = file.hostName;
  std::string realDirectory;
  // A trusted listing that does not hold the name says there is no entry to follow.
  bool absent = where.host.empty() && State().trustListings;
  if (!ResolveReal(target, !where.throughLink, r.directory, realDirectory, r.target, absent,
                   r.borrowedDirectory))
    return Fail(errno == ENOENT ? dos_error::PathNotFound : dos::HostErrorResult(errno));
  r.directoryHost = realDirectory;
  SweepDeadScratch(r.directory, realDirectory);
  struct stat old {};
  r.targetExisted =
      !absent && ::fstatat(r.directory, r.target.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
  auto refuse = [&](std::uint16_t result) {
    if (!r.borrowedDirectory) ::close(r.directory);
    Fail(result);
  };
  if (r.targetExisted && !S_ISREG(old.st_mode)) return refuse(dos_error::AccessDenied);
  // A file open through these services (the story being read, the output being written) is not
  // replaced under its reader or writer.
  if (r.targetExisted) {
    for (int open : State().openHandles) {
      struct stat info {};
      if (::fstat(open, &info) == 0 && info.st_dev == old.st_dev && info.st_ino == old.st_ino)
        return refuse(dos_error::SharingViolation);
    }
  }

  // Another hard link to the file would be split off by a new version put in its place.
  bool inPlace = how == Replace::AlwaysOrInPlace && r.targetExisted && old.st_nlink > 1;
  int fd = -1;
  if (!inPlace && UnnamedVersions(r.directory, realDirectory)) {
    // Where no unnamed file can be made (a kernel without them, a directory this user may not
    // write), the scratch file is tried, which gives the failure or the rewrite in place.
    fd = ::openat(r.directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC | O_LARGEFILE, 0666);
    r.unnamed = fd >= 0;
    if (r.unnamed && r.targetExisted) TakeOwnerAndMode(fd, old, r.directory, r.target);
  }
  if (!inPlace && !r.unnamed) {
    fd = CreateScratch(r.directory, r.scratch);
    if (fd < 0 && how == Replace::AlwaysOrInPlace && r.targetExisted &&
        (errno == EACCES || errno == EPERM)) {
      inPlace = true;  // a directory this user may not write, holding a file they may
    } else if (fd < 0) {
      return refuse(errno == ENOENT ? dos_error::PathNotFound : dos::HostErrorResult(errno));
    } else if (r.targetExisted) {
      TakeOwnerAndMode(fd, old, r.directory, r.target);
    }
  }
  if (inPlace) {
    r.scratch.clear();
    r.inPlace = true;
    fd = ::openat(r.directory, r.target.c_str(),
                  O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_LARGEFILE | O_NOCTTY);
    if (fd < 0) return refuse(dos::HostErrorResult(errno));
  }
  // The kept listing of the directory the name was found in learns of a new file at the commit.
  if (realDirectory != where.directory) dos::ForgetListing(where.directory);
  int id = State().nextReplacement++;
  State().replacements.emplace(id, std::move(r));
  file.replacement = id;
  TakeHandle(file, fd, recordSize);
}

void CommitFile(DosFile& file, bool flush) {
  Replacement* r = ReplacementOf(file);
  if (r == nullptr) return CloseFile(file);
  if (r->inPlace) return CommitInPlace(file, *r, flush);
  if (IsOpen(file)) {
    if (flush && !FlushVersion(file.handle)) r->failed = true;
    if (r->failed) {
      State().openHandles.erase(file.handle);
      ::close(file.handle);
      file.handle = -1;
      Fail(dos_error::WriteError);
    } else {
      CloseFile(file);  // marks the version failed when the close fails
    }
  } else if (flush && !r->failed && r->unnamed) {
    if (!FlushVersion(r->keptHandle)) r->failed = true;
    if (r->failed) Fail(dos_error::WriteError);
  } else if (flush && !r->failed && !r->scratch.empty()) {
    int fd = ::openat(r->directory, r->scratch.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 || !FlushVersion(fd)) r->failed = true;
    if (fd >= 0) ::close(fd);
    if (r->failed) Fail(dos_error::WriteError);
  }
  if (r->failed) return DropReplacement(file, true);
  if (std::uint16_t result = PutInPlace(*r)) {
    Fail(result);
    return DropReplacement(file, true);
  }
  r->scratch.clear();
  if (r->unnamed) {
    // Named now, closed last. The file systems that take unnamed versions report no write error
    // at a close; should one all the same, the name just given goes again.
    int handle = std::exchange(r->keptHandle, -1);
    if (::close(handle) != 0 && errno != EINTR) {
      ::unlinkat(r->directory, r->target.c_str(), 0);
      Fail(dos_error::WriteError);
      return DropReplacement(file, false);
    }
  }
  if (flush) FlushDirectory(r->directory);
  if (r->targetExisted)
    dos::ForgetListing(r->directoryHost);
  else
    dos::NoteCreated(r->directoryHost, r->target);
  DropReplacement(file, false);
}

std::vector<std::uint16_t> CommitFiles(std::vector<DosFile>& files) {
  std::vector<std::uint16_t> results(files.size(), 0);
  // One handle on each directory the versions go into, for the flush of their names at the end.
  std::vector<int> directories;
  std::set<std::pair<dev_t, ino_t>> systems, seen;
  for (DosFile& file : files) {
    Replacement* r = ReplacementOf(file);
    struct stat info {};
    if (r == nullptr || r->inPlace || ::fstat(r->directory, &info) != 0) continue;
    if (!seen.emplace(info.st_dev, info.st_ino).second) continue;
    // The version's directory handle may be a bare path, which no flush takes.
    int fd = ::openat(r->directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) continue;
    directories.push_back(fd);
    // One flush of each file system writes the bytes of all its versions at once.
    if (systems.emplace(info.st_dev, 0).second) {
      int ignored = ::syncfs(fd);
      (void)ignored;  // each version's own flush below tells of its failure
    }
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    DosFile& file = files[i];
    Replacement* r = ReplacementOf(file);
    if (r == nullptr || r->inPlace || IsOpen(file)) {
      CommitFile(file, true);
      results[i] = TakeIoResult();
      continue;
    }
    // After the file system's flush this writes nothing more, but it reports a failure the host
    // met in writing this version.
    if (!r->failed && r->unnamed) {
      if (!FlushVersion(r->keptHandle)) r->failed = true;
    } else if (!r->failed && !r->scratch.empty()) {
      int fd = ::openat(r->directory, r->scratch.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0 || !FlushVersion(fd)) r->failed = true;
      if (fd >= 0) ::close(fd);
    }
    if (r->failed) {
      Fail(dos_error::WriteError);
      DropReplacement(file, true);
    } else {
      CommitFile(file, false);
    }
    results[i] = TakeIoResult();
  }
  for (int fd : directories) {
    int ignored = ::fsync(fd);
    (void)ignored;
    ::close(fd);
  }
  return results;
}

void DiscardFile(DosFile& file) {
  CloseQuietly(file);
}

FileKind KindOf(const DosFile& file) {
  std::string host = HostObject(file);
  struct stat info {};
  if (host.empty() || !dos::StatInRoot(host, info)) return FileKind::None;
  if (S_ISREG(info.st_mode)) return FileKind::Regular;
  return S_ISDIR(info.st_mode) ? FileKind::Directory : FileKind::Other;
}

std::optional<FileStamp> StampOf(const DosFile& file) {
  std::string host = HostObject(file);
  struct stat info {};
  if (host.empty() || !dos::StatInRoot(host, info)) return std::nullopt;
  FileStamp stamp;
  stamp.device = static_cast<std::uint64_t>(info.st_dev);
  stamp.inode = static_cast<std::uint64_t>(info.st_ino);
  stamp.size = static_cast<std::int64_t>(info.st_size);
  stamp.changedSeconds = static_cast<std::int64_t>(info.st_ctim.tv_sec);
  stamp.changedNanoseconds = static_cast<std::int64_t>(info.st_ctim.tv_nsec);
  return stamp;
}

bool SameFile(const DosFile& a, const DosFile& b) {
  std::string first = HostObject(a), second = HostObject(b);
  if (first.empty() || second.empty()) return false;
  struct stat one {
  }, other{};
  return dos::StatInRoot(first, one) && dos::StatInRoot(second, other) &&
         one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

std::string FileKey(const DosFile& file) {
  std::string directory, name;
  if (!KeyParts(file, directory, name)) return "";
  return directory + "/" + name;
}

bool DosNameLeadsTo(std::string_view dosName, std::string_view hostName) {
  if (dosName.size() > dos::NameLimit) return false;
  DosFile dos, host;
  AssignFile(dos, dosName);
  AssignHostFile(host, hostName);
  std::string dosDirectory, dosPart, hostDirectory, hostPart;
  bool dosFound = KeyParts(dos, dosDirectory, dosPart);
  bool hostFound = KeyParts(host, hostDirectory, hostPart);
  if (!dosFound && !hostFound) {
    // Both lead to a missing directory: the DOS name reports it, unless it was cut.
    std::string_view last = hostName.substr(hostName.rfind('/') + 1);
    std::string_view dosLast = dosName.substr(dosName.find_last_of("\\:") + 1);
    return dosName.size() < dos::NameLimit && AsciiLower(dosLast) == AsciiLower(last);
  }
  return dosFound && hostFound && dosDirectory == hostDirectory &&
         AsciiLower(dosPart) == AsciiLower(hostPart);
}

std::string HostNameOf(const DosFile& file) {
  return HostObject(file);
}

bool Is83Name(std::string_view part) {
  return dos::Plain83(part);
}

void AllowUnnamedVersions(bool allowed) {
  unnamedAllowed = allowed;
}

void NextScratchNames(std::vector<std::string> names) {
  chosenScratchNames.assign(std::make_move_iterator(names.begin()),
                            std::make_move_iterator(names.end()));
}

const VersionFlushes& Flushes() {
  return ThePc().versionFlushes;
}

// Both names are found before either is stat'ed: a name that leads nowhere (an output not made
// yet) settles it without a look at the other file.
bool SameFile(std::string_view a, std::string_view b) {
  std::string first = HostObject(a), second = HostObject(b);
  if (first.empty() || second.empty()) return false;
  struct stat one {
  }, other{};
  return dos::StatInRoot(first, one) && dos::StatInRoot(second, other) &&
         one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

}  // namespace veldor::pc
