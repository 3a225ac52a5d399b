// The edge of drive C: on the host: every host object the DOS services open, create, list,
// rename or erase is reached from a handle on the root directory, so that no name and no link
// leads outside it, and no check can be overtaken by a change between the check and the use.
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <deque>
#include <vector>

#include "platform/dos_host.h"

namespace veldor::pc::dos {

namespace {

// The handle on the root and the root it was opened for.
int rootHandle = -1;
std::string rootOpened;

int RootHandle() {
  const std::string& root = RootDirectory();
  if (rootHandle < 0 || root != rootOpened) {
    if (rootHandle >= 0) ::close(rootHandle);
    rootHandle = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    rootOpened = root;
  }
  return rootHandle;
}

// The part of an absolute host path below `root`: "." for the root itself, nullopt outside it.
std::optional<std::string> BelowPrefix(const std::string& hostPath, const std::string& root) {
  if (root.empty()) return std::nullopt;
  if (hostPath == root) return std::string(".");
  if (root == "/") {
    if (hostPath.empty() || hostPath[0] != '/') return std::nullopt;
    std::string rest = hostPath.substr(1);
    return rest.empty() ? std::string(".") : rest;
  }
  if (hostPath.size() > root.size() && hostPath.compare(0, root.size(), root) == 0 &&
      hostPath[root.size()] == '/')
    return hostPath.substr(root.size() + 1);
  return std::nullopt;
}

// The root-relative form of an absolute host path, by the canonical root or by the root as it
// was spelled in the setting (a link written against that spelling leads inside too).
std::optional<std::string> BelowRoot(const std::string& hostPath) {
  if (auto below = BelowPrefix(hostPath, RootDirectory())) return below;
  return BelowPrefix(hostPath, RootAsGiven());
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

bool StatInRoot(const std::string& hostPath, struct stat& info) {
  if (::lstat(hostPath.c_str(), &info) != 0) return false;
  if (!S_ISLNK(info.st_mode)) return true;
  int fd = OpenInRoot(hostPath, O_PATH);
  if (fd < 0) return false;
  bool ok = ::fstat(fd, &info) == 0;
  ::close(fd);
  return ok;
}

std::string HostPathOf(int fd) {
  char buffer[PATH_MAX];
  std::string link = "/proc/self/fd/" + std::to_string(fd);
  ssize_t length = ::readlink(link.c_str(), buffer, sizeof buffer - 1);
  if (length <= 0 || buffer[0] != '/') return "";
  return std::string(buffer, static_cast<std::size_t>(length));
}

void CloseRoot() {
  if (rootHandle >= 0) ::close(rootHandle);
  rootHandle = -1;
  rootOpened.clear();
}

}  // namespace veldor::pc::dos
