// Watched directories on the host: inotify for the files that become complete in a directory,
// SIGTERM and SIGINT held as a stop request, moving a watched file out, and file stamps.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "platform/machine_state.h"

namespace veldor::pc {
namespace {

// What the watch is told of: a file closed after writing, a file renamed or moved in, and the
// directory itself going away. Events of files already unlinked are not wanted.
constexpr std::uint32_t WatchedEvents =
    IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

// How often, at most, a wait looks whether the directory is still there.
constexpr int GoneCheck = 1000;

// The stop signals are held for the whole process; the mask before the first watch took them is
// given back when the last watch ends.
int gWatchesHolding = 0;
sigset_t gFormerMask;

sigset_t StopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  return signals;
}

bool Hidden(std::string_view hostName) {
  return hostName.empty() || hostName[0] == '.';
}

char Separator(std::string_view directory) {
  if (directory.empty()) return '\\';
  char last = directory.back();
  if (last == '\\' || last == '/' || last == ':') return '\0';
  return directory.find('\\') != std::string_view::npos ? '\\' : '/';
}

// The directory's name as given joined with a host name in it.
std::string Joined(std::string_view directory, std::string_view hostName) {
  std::string name(directory);
  if (char separator = Separator(directory)) name += separator;
  name += hostName;
  return name;
}

bool RegularEntry(int directory, const std::string& hostName, struct stat* info = nullptr) {
  struct stat own {};
  struct stat& status = info != nullptr ? *info : own;
  return ::fstatat(directory, hostName.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(status.st_mode);
}

// True when someone has the file open for writing. A read lease cannot be taken then; where the
// host gives no lease at all (another user's file, a file system without leases) the file counts
// as complete.
bool OpenForWriting(int directory, const std::string& hostName) {
  int fd = ::openat(directory, hostName.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  bool writing = false;
  if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
    ::fcntl(fd, F_SETLEASE, F_UNLCK);
  } else {
    writing = errno == EAGAIN;
  }
  ::close(fd);
  return writing;
}

// The DOS name of a file of the watched directory, when that name leads to exactly this file.
std::string DosNameOf(const DirectoryWatch& watch, const std::string& hostName) {
  std::string name = Joined(watch.name, hostName);
  if (name.size() > dos::NameLimit) return "";
  struct stat here {
  }, there{};
  if (::fstatat(watch.directory, hostName.c_str(), &here, AT_SYMLINK_NOFOLLOW) != 0) return "";
  dos::Location where = dos::Locate(name);
  if (where.error != 0 || where.host.empty() || !dos::StatInRoot(where.host, there)) return "";
  return here.st_dev == there.st_dev && here.st_ino == there.st_ino ? name : "";
}

// Reads the events the host has queued into the watch's state.
void TakeEvents(DirectoryWatch& watch) {
  alignas(inotify_event) char buffer[16384];
  for (;;) {
    ssize_t n = ::read(watch.handle, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (event->mask & IN_Q_OVERFLOW) watch.lost = true;
      if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT))
        watch.gone = true;
      if ((event->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) && event->len > 0 &&
          !(event->mask & IN_ISDIR)) {
        std::string hostName(event->name);
        if (!Hidden(hostName)) watch.ready.push_back(hostName);
      }
    }
  }
}

void CloseHandle(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

std::uint16_t StartWatch(DirectoryWatch& watch, std::string_view directory) {
  EndWatch(watch);
  dos::Location where = dos::Locate(directory);
  if (where.error != 0) return where.error;
  std::string host = where.root ? dos::RootDirectory() : where.host;
  struct stat info {};
  if (host.empty() || !dos::StatInRoot(host, info) || !S_ISDIR(info.st_mode))
    return dos_error::PathNotFound;
  int directoryHandle = dos::OpenInRoot(host, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directoryHandle < 0) return dos::HostErrorResult(errno);

  int handle = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  // The watch is put on the directory the handle holds, so no link on the way can move it.
  std::string held = "/proc/self/fd/" + std::to_string(directoryHandle);
  if (handle >= 0 && ::inotify_add_watch(handle, held.c_str(), WatchedEvents) < 0 &&
      ::inotify_add_watch(handle, host.c_str(), WatchedEvents) < 0) {
    CloseHandle(handle);
  }
  if (handle < 0) {
    int error = errno;
    ::close(directoryHandle);
    return error == ENOSPC || error == EMFILE ? dos_error::TooManyOpenFiles
                                              : dos::HostErrorResult(error);
  }

  sigset_t signals = StopSignals();
  if (gWatchesHolding++ == 0) ::sigprocmask(SIG_BLOCK, &signals, &gFormerMask);
  watch.stop = ::signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC);
  watch.handle = handle;
  watch.directory = directoryHandle;
  watch.name = std::string(directory);
  watch.host = dos::HostPathOf(directoryHandle);
  if (watch.host.empty()) watch.host = host;
  watch.ready.clear();
  watch.next = 0;
  watch.lost = watch.gone = watch.stopped = false;
  return 0;
}

void EndWatch(DirectoryWatch& watch) {
  if (!watch.isOn()) return;
  CloseHandle(watch.handle);
  CloseHandle(watch.directory);
  CloseHandle(watch.stop);
  watch.ready.clear();
  watch.next = 0;
  if (--gWatchesHolding == 0) {
    // Signals that came meanwhile were the watch's; they are dropped, not acted on now.
    sigset_t signals = StopSignals();
    timespec none{0, 0};
    while (::sigtimedwait(&signals, nullptr, &none) > 0) {
    }
    ::sigprocmask(SIG_SETMASK, &gFormerMask, nullptr);
  }
}

std::vector<WatchedFile> FilesWaiting(const DirectoryWatch& watch) {
  std::vector<WatchedFile> files;
  if (!watch.isOn()) return files;
  int listing = ::openat(watch.directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* entries = listing >= 0 ? ::fdopendir(listing) : nullptr;
  if (entries == nullptr) {
    if (listing >= 0) ::close(listing);
    return files;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(entries)) {
    std::string hostName = entry->d_name;
    if (!Hidden(hostName) && RegularEntry(watch.directory, hostName)) names.push_back(hostName);
  }
  ::closedir(entries);
  std::sort(names.begin(), names.end());
  for (const std::string& hostName : names) {
    if (OpenForWriting(watch.directory, hostName)) continue;
    files.push_back(WatchedFile{hostName, DosNameOf(watch, hostName)});
  }
  return files;
}

bool StopRequested(DirectoryWatch& watch) {
  if (watch.stopped) return true;
  signalfd_siginfo info{};
  while (watch.stop >= 0 && ::read(watch.stop, &info, sizeof info) == sizeof info)
    watch.stopped = true;
  return watch.stopped;
}

WatchEvent NextComplete(DirectoryWatch& watch, int milliseconds, WatchedFile& file) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    if (StopRequested(watch)) return WatchEvent::Stop;
    if (watch.lost) {
      watch.lost = false;
      watch.ready.clear();
      watch.next = 0;
      return WatchEvent::Rescan;
    }
    while (watch.next < watch.ready.size()) {
      std::string hostName = std::move(watch.ready[watch.next++]);
      if (!RegularEntry(watch.directory, hostName)) continue;
      file = WatchedFile{hostName, DosNameOf(watch, hostName)};
      return WatchEvent::Complete;
    }
    watch.ready.clear();
    watch.next = 0;
    if (watch.gone) return WatchEvent::Gone;

    int timeout = GoneCheck;
    if (milliseconds >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return WatchEvent::TimedOut;
      timeout = static_cast<int>(std::min<std::int64_t>(left.count(), GoneCheck));
    }
    pollfd waits[2] = {{watch.handle, POLLIN, 0}, {watch.stop, POLLIN, 0}};
    int ready = ::poll(waits, watch.stop >= 0 ? 2 : 1, timeout);
    if (ready < 0 && errno != EINTR) return WatchEvent::Gone;
    if (ready > 0 && (waits[0].revents & POLLIN)) TakeEvents(watch);
    // The host tells of a removed directory only once its last handle is closed, and the watch
    // holds one: so a directory without links counts as gone.
    struct stat info {};
    if (ready == 0 && (::fstat(watch.directory, &info) != 0 || info.st_nlink == 0))
      watch.gone = true;
  }
}

std::uint16_t MoveWatchedFile(const DirectoryWatch& watch, const WatchedFile& file,
                              std::string_view directory, std::string_view note,
                              std::string* movedTo) {
  if (!watch.isOn()) return dos_error::FileNotFound;
  dos::Location where = dos::Locate(directory);
  if (where.error != 0) return where.error;
  std::string host = where.root ? dos::RootDirectory() : where.host;
  int target = host.empty() ? -1 : dos::OpenInRoot(host, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (target < 0) return dos_error::PathNotFound;
  std::string realHost = dos::HostPathOf(target);
  if (realHost.empty()) realHost = host;

  std::string movedName;
  std::uint16_t result = 0;
  for (int number = 0;; ++number) {
    movedName = file.hostName;
    if (number > 0) movedName += ".~" + std::to_string(number) + "~";
    // With a note, the name its reason file takes must be free as well (it may hold a file that
    // was moved here itself).
    struct stat taken {};
    if (!note.empty() &&
        ::fstatat(target, (movedName + ".reason").c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0)
      continue;
    int moved =
        dos::RenameNoReplace(watch.directory, file.hostName.c_str(), target, movedName.c_str());
    if (moved == 0) break;
    if (errno != EEXIST) {
      result = dos::HostErrorResult(errno);
      break;
    }
  }
  dos::ForgetListing(watch.host);
  dos::ForgetListing(realHost);
  if (result == 0) {
    if (movedTo != nullptr) *movedTo = Joined(directory, movedName);
    if (!note.empty()) {
      std::string line(note);
      std::replace(line.begin(), line.end(), '\n', ' ');
      line += '\n';
      // A reason file made meanwhile by another is kept, and this one is not written.
      std::string reason = movedName + ".reason";
      int fd = ::openat(target, reason.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
      bool written =
          fd >= 0 && ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
      if (fd >= 0 && ::close(fd) != 0) written = false;
      if (!written) result = dos_error::WriteError;
    }
  }
  ::close(target);
  return result;
}

std::optional<FileStamp> StampOf(std::string_view name) {
  if (name.find_first_not_of(' ') == std::string_view::npos) return std::nullopt;
  dos::Location where = dos::Locate(name);
  std::string host = where.root ? dos::RootDirectory() : where.host;
  struct stat info {};
  if (where.error != 0 || host.empty() || !dos::StatInRoot(host, info)) return std::nullopt;
  FileStamp stamp;
  stamp.device = static_cast<std::uint64_t>(info.st_dev);
  stamp.inode = static_cast<std::uint64_t>(info.st_ino);
  stamp.size = static_cast<std::int64_t>(info.st_size);
  stamp.changedSeconds = static_cast<std::int64_t>(info.st_ctim.tv_sec);
  stamp.changedNanoseconds = static_cast<std::int64_t>(info.st_ctim.tv_nsec);
  return stamp;
}

}  // namespace veldor::pc
