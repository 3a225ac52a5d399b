// Watched directories on the host: inotify for the files that become complete in a directory and
// settle there, SIGTERM and SIGINT held as a stop request, moving a watched file out, and file
// stamps.
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <ctime>

#include "platform/machine_state.h"
#include "platform/testing.h"

namespace veldor::pc {
namespace {

using Clock = std::chrono::steady_clock;

// What the watch is told of: a file closed after writing, a file renamed or moved in, files
// created and removed (for the kept listing), and the directory itself going away. Events of
// files already unlinked are not wanted.
constexpr std::uint32_t WatchedEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE |
                                        IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR |
                                        IN_EXCL_UNLINK;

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

bool EndsWithFolded(std::string_view name, std::string_view end) {
  if (name.size() < end.size()) return false;
  return std::equal(end.begin(), end.end(), name.end() - static_cast<std::ptrdiff_t>(end.size()),
                    [](char a, char b) {
                      return std::tolower(static_cast<unsigned char>(a)) ==
                             std::tolower(static_cast<unsigned char>(b));
                    });
}

// A name the watch never reports: hidden, work in progress, or one the site ignores.
bool Passed(const DirectoryWatch& watch, const std::string& hostName) {
  if (Hidden(hostName) || WorkInProgress(hostName)) return true;
  return std::any_of(
      watch.rules.ignore.begin(), watch.rules.ignore.end(),
      [&](const std::string& glob) { return ::fnmatch(glob.c_str(), hostName.c_str(), 0) == 0; });
}

// The status of a regular file of the watched directory; false when it has none.
bool StatusOf(int directory, const std::string& hostName, SettlingFile& file) {
  struct stat info {};
  if (::fstatat(directory, hostName.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(info.st_mode))
    return false;
  file.stamp = dos::StampOfStatus(info);
  return true;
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
// The kept listing is trusted first; only when it leads elsewhere is the directory read again.
std::string DosNameOf(const DirectoryWatch& watch, const std::string& hostName) {
  if (watch.hostNamed) return "";
  std::string name = Joined(watch.name, hostName);
  if (name.size() > dos::NameLimit) return "";
  struct stat here {};
  if (::fstatat(watch.directory, hostName.c_str(), &here, AT_SYMLINK_NOFOLLOW) != 0) return "";
  auto leadsHere = [&] {
    struct stat there {};
    dos::Location where = dos::Locate(name);
    return where.error == 0 && !where.host.empty() && dos::StatInRoot(where.host, there) &&
           here.st_dev == there.st_dev && here.st_ino == there.st_ino;
  };
  if (leadsHere()) return name;
  dos::ForgetListing(watch.listed);
  return leadsHere() ? name : "";
}

// Starts (or starts again) the settle time of a file: it is looked at once that time is over.
void Settle(DirectoryWatch& watch, const std::string& hostName, bool listed,
            Clock::time_point now) {
  SettlingFile file;
  if (!StatusOf(watch.directory, hostName, file)) {
    watch.settling.erase(hostName);
    return;
  }
  auto known = watch.settling.find(hostName);
  file.listed = listed || (known != watch.settling.end() && known->second.listed);
  file.since = now;
  watch.settling[hostName] = file;
  watch.due.emplace_back(now + watch.rules.settle, hostName);
}

// Looks at each file whose settle time is over: one unchanged and not open for writing is ready;
// one that changed settles again; one open for writing waits for its close.
void LookAtSettled(DirectoryWatch& watch) {
  const Clock::time_point now = Clock::now();
  while (!watch.due.empty() && watch.due.front().first <= now) {
    auto [when, hostName] = std::move(watch.due.front());
    watch.due.pop_front();
    auto it = watch.settling.find(hostName);
    if (it == watch.settling.end() || it->second.since + watch.rules.settle != when) continue;
    SettlingFile seen;
    if (!StatusOf(watch.directory, hostName, seen)) {
      watch.settling.erase(it);
      continue;
    }
    if (!(seen.stamp == it->second.stamp)) {
      Settle(watch, hostName, it->second.listed, now);
      continue;
    }
    const bool listed = it->second.listed;
    watch.settling.erase(it);
    if (!OpenForWriting(watch.directory, hostName)) watch.ready.emplace_back(hostName, listed);
  }
}

// True when a file's status has not changed for the settle time, by the host's clock.
bool SettledLongAgo(const DirectoryWatch& watch, const std::string& hostName) {
  SettlingFile file;
  if (!StatusOf(watch.directory, hostName, file)) return false;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::chrono::nanoseconds age =
      std::chrono::seconds(now.tv_sec - file.stamp.changedSeconds) +
      std::chrono::nanoseconds(now.tv_nsec - file.stamp.changedNanoseconds);
  return age >= watch.rules.settle;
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
      if (event->mask & IN_Q_OVERFLOW) {
        watch.lost = true;
        dos::ForgetListing(watch.listed);
      }
      if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT))
        watch.gone = true;
      if (event->len == 0 || watch.lost) continue;
      std::string hostName(event->name);
      if ((event->mask & (IN_CREATE | IN_MOVED_TO)) && !dos::IsScratchName(hostName))
        dos::NoteCreated(watch.listed, hostName);
      if (event->mask & (IN_DELETE | IN_MOVED_FROM)) {
        dos::NoteRemoved(watch.listed, hostName);
        watch.settling.erase(hostName);
      }
      if ((event->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) && !(event->mask & IN_ISDIR) &&
          !Passed(watch, hostName)) {
        if (watch.rules.settle.count() > 0) {
          Settle(watch, hostName, false, Clock::now());
        } else {
          watch.ready.emplace_back(hostName, false);
        }
      }
    }
  }
}

void CloseHandle(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

bool WorkInProgress(std::string_view hostName) {
  for (std::string_view end : {".part", ".filepart", ".crdownload", ".tmp", ".swp", "~"})
    if (EndsWithFolded(hostName, end)) return true;
  if (hostName.size() >= 2 && hostName.front() == '#' && hostName.back() == '#') return true;
  return hostName == "4913";
}

void TakeWatchEvents(DirectoryWatch& watch) {
  if (watch.isOn()) TakeEvents(watch);
}

namespace {

// Starts the watch on the directory `where` leads to, which was named `directory`.
std::uint16_t StartAt(DirectoryWatch& watch, const dos::Location& where, std::string_view directory,
                      bool hostNamed, const WatchRules& rules) {
  if (where.error != 0) return where.error;
  std::string host = where.root ? dos::RootDirectory() : where.host;
  struct stat info {};
  if (host.empty() || !dos::StatInRoot(host, info) || !S_ISDIR(info.st_mode))
    return dos_error::PathNotFound;
  int directoryHandle = dos::OpenInRoot(host, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directoryHandle < 0) return dos::HostErrorResult(errno);
  // One watcher a directory: two would take the same story at once, each converting and moving
  // it. The lock lasts as long as the handle, so a watcher that is killed leaves none behind. A
  // file system that keeps no locks is watched unguarded.
  if (::flock(directoryHandle, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    ::close(directoryHandle);
    return dos_error::SharingViolation;
  }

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
  watch.hostNamed = hostNamed;
  watch.host = dos::HostPathOf(directoryHandle);
  if (watch.host.empty()) watch.host = host;
  watch.listed = host;
  watch.rules = rules;
  watch.ready.clear();
  watch.next = 0;
  watch.settling.clear();
  watch.due.clear();
  watch.lost = watch.gone = watch.stopped = false;
  dos::FollowListing(watch.listed, true);
  return 0;
}

}  // namespace

std::uint16_t StartWatch(DirectoryWatch& watch, std::string_view directory,
                         const WatchRules& rules) {
  EndWatch(watch);
  return StartAt(watch, dos::Locate(directory), directory, false, rules);
}

std::uint16_t StartWatch(DirectoryWatch& watch, const DosFile& directory, const WatchRules& rules) {
  EndWatch(watch);
  return StartAt(watch, dos::LocateFile(directory), directory.name, directory.hostName, rules);
}

void EndWatch(DirectoryWatch& watch) {
  if (!watch.isOn()) return;
  CloseHandle(watch.handle);
  CloseHandle(watch.directory);
  CloseHandle(watch.stop);
  dos::FollowListing(watch.listed, false);
  watch.ready.clear();
  watch.next = 0;
  watch.settling.clear();
  watch.due.clear();
  if (--gWatchesHolding == 0) {
    // Signals that came meanwhile were the watch's; they are dropped, not acted on now.
    sigset_t signals = StopSignals();
    timespec none{0, 0};
    while (::sigtimedwait(&signals, nullptr, &none) > 0) {
    }
    ::sigprocmask(SIG_SETMASK, &gFormerMask, nullptr);
  }
}

std::vector<WatchedFile> FilesWaiting(DirectoryWatch& watch, std::vector<FileStamp>* present) {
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
    struct stat status {};
    if (Passed(watch, hostName) || !RegularEntry(watch.directory, hostName, &status)) continue;
    names.push_back(hostName);
    if (present != nullptr) present->push_back(dos::StampOfStatus(status));
  }
  ::closedir(entries);
  std::sort(names.begin(), names.end());
  const Clock::time_point now = Clock::now();
  for (const std::string& hostName : names) {
    // One held open for writing is taken once it is closed, and has settled.
    if (OpenForWriting(watch.directory, hostName)) continue;
    if (watch.rules.settle.count() > 0 && !SettledLongAgo(watch, hostName)) {
      Settle(watch, hostName, true, now);
      continue;
    }
    files.push_back(WatchedFile{hostName, DosNameOf(watch, hostName), true, std::nullopt});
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
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    if (StopRequested(watch)) return WatchEvent::Stop;
    if (watch.lost) {
      watch.lost = false;
      watch.ready.clear();
      watch.next = 0;
      watch.settling.clear();
      watch.due.clear();
      return WatchEvent::Rescan;
    }
    // What came meanwhile is taken in first, so the kept listing is true for the file handed out.
    if (watch.next < watch.ready.size()) TakeEvents(watch);
    LookAtSettled(watch);
    while (watch.next < watch.ready.size() && !watch.lost) {
      auto [hostName, listed] = std::move(watch.ready[watch.next++]);
      if (!RegularEntry(watch.directory, hostName)) continue;
      file = WatchedFile{hostName, DosNameOf(watch, hostName), listed, std::nullopt};
      return WatchEvent::Complete;
    }
    if (watch.lost) continue;
    watch.ready.clear();
    watch.next = 0;
    if (watch.gone) return WatchEvent::Gone;

    int timeout = GoneCheck;
    if (!watch.due.empty()) {
      auto until =
          std::chrono::ceil<std::chrono::milliseconds>(watch.due.front().first - Clock::now());
      timeout = static_cast<int>(std::clamp<std::int64_t>(until.count(), 0, GoneCheck));
    }
    if (milliseconds >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return WatchEvent::TimedOut;
      timeout = static_cast<int>(std::min<std::int64_t>(left.count(), timeout));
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

namespace {

// The names whose next number after their own (see DosState::movedNumbers) is kept at most: past
// it they are forgotten, and each is looked for from ~1~ once more.
constexpr std::size_t MostMovedNumbersKept = 4096;

// Moves a watched file into the directory `where` leads to, which was named `directory`.
// A handle on the directory a name (`key`: the name, and whether it is a host name) leads to,
// opened beneath the root, and that directory's real host path. While walks are kept (a hot
// folder's group of stories), the handle is kept too, so the stories of one group moved to one
// directory all go to the directory opened for the first of them. `kept` tells that the handle
// is not the caller's to close. -1 with the DOS result in *result.
int MoveTarget(const std::string& key, const std::function<dos::Location()>& locate,
               std::string& realHost, bool& kept, std::uint16_t* result) {
  dos::DosState& state = ThePc().dos;
  kept = dos::WalksKept(state);
  if (kept) {
    if (auto known = state.moveTargets.find(key); known != state.moveTargets.end()) {
      realHost = known->second.realHost;
      return known->second.fd;
    }
  }
  dos::Location where = locate();
  if (where.error != 0) {
    *result = where.error;
    return -1;
  }
  std::string host = where.root ? dos::RootDirectory() : where.host;
  int target = host.empty() ? -1 : dos::OpenInRoot(host, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (target < 0) {
    *result = dos_error::PathNotFound;
    return -1;
  }
  realHost = dos::HostPathOf(target);
  if (realHost.empty()) realHost = host;
  if (kept) state.moveTargets[key] = {target, realHost};
  return target;
}

std::uint16_t MoveTo(const DirectoryWatch& watch, const WatchedFile& file, const std::string& key,
                     const std::function<dos::Location()>& locate, std::string_view directory,
                     std::string_view note, std::string* movedTo,
                     const std::function<bool(const std::string&)>& beforeMove) {
  // The version taken must still be the one under the name: a file put in its place while it
  // was converted is another story, and stays to be taken in its turn.
  auto holds = [&](int directoryFd, const std::string& name, bool whole) {
    struct stat now {};
    if (::fstatat(directoryFd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) return false;
    FileStamp stamp = dos::StampOfStatus(now);
    // A rename gives the file a new change time, so once moved only the file itself is compared.
    return whole ? stamp == *file.version
                 : stamp.device == file.version->device && stamp.inode == file.version->inode;
  };
  if (file.version && !holds(watch.directory, file.hostName, true)) return dos_error::FileNotFound;

  std::string realHost;
  bool kept = false;
  std::uint16_t refused = 0;
  int target = MoveTarget(key, locate, realHost, kept, &refused);
  if (target < 0) return refused;
  std::string line(note);
  std::replace(line.begin(), line.end(), '\n', ' ');
  line += '\n';
  std::string movedName;
  std::uint16_t result = 0;
  // The file's own name is tried first (the directory may have been emptied since); then the
  // numbers from the one after the number this name took last, since those below it were taken.
  auto& numbers = ThePc().dos.movedNumbers;
  const std::string numberKey = realHost + "/" + file.hostName;
  unsigned number = 0;
  for (;; ++number) {
    if (number == 1)
      if (auto next = numbers.find(numberKey); next != numbers.end()) number = next->second;
    movedName = file.hostName;
    if (number > 0) movedName += ".~" + std::to_string(number) + "~";
    ++ThePc().dos.movedNamesTried;
    // A name taken there is passed over before the move is told of, so the line names the file
    // the story becomes; a name taken after this look still fails the move, and the next is tried.
    struct stat taken {};
    if (::fstatat(target, movedName.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0) continue;
    // With a note, its reason file is written whole under a free name first (one that is there
    // may belong to a file moved here itself), so a moved file never lacks its reason.
    std::string reason = movedName + ".reason";
    if (!note.empty()) {
      int fd = ::openat(target, reason.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
      if (fd < 0 && errno == EEXIST) continue;
      if (fd < 0) {
        result = dos::HostErrorResult(errno);
        break;
      }
      ssize_t wrote = ::write(fd, line.data(), line.size());
      int error = wrote < 0 ? errno : ENOSPC;
      if (::close(fd) != 0 && wrote == static_cast<ssize_t>(line.size())) {
        error = errno;
        wrote = -1;
      }
      if (wrote != static_cast<ssize_t>(line.size())) {
        ::unlinkat(target, reason.c_str(), 0);
        result = dos::HostErrorResult(error);
        break;
      }
    }
    if (beforeMove && !beforeMove(Joined(directory, movedName))) {
      if (!note.empty()) ::unlinkat(target, reason.c_str(), 0);
      result = dos_error::WriteError;
      break;
    }
    int moved =
        dos::RenameNoReplace(watch.directory, file.hostName.c_str(), target, movedName.c_str());
    if (moved == 0 && file.version && !holds(target, movedName, false)) {
      // Another file took the name between the look and the move: it goes back, unread.
      dos::RenameNoReplace(target, movedName.c_str(), watch.directory, file.hostName.c_str());
      if (!note.empty()) ::unlinkat(target, reason.c_str(), 0);
      result = dos_error::FileNotFound;
      break;
    }
    if (moved == 0) break;
    int error = errno;
    if (!note.empty()) ::unlinkat(target, reason.c_str(), 0);
    if (error != EEXIST) {
      result = dos::HostErrorResult(error);
      break;
    }
  }
  if (result == 0 && number == 0) numbers.erase(numberKey);
  if (result == 0 && number > 0) {
    if (numbers.size() >= MostMovedNumbersKept && numbers.count(numberKey) == 0) numbers.clear();
    numbers[numberKey] = number + 1;
  }
  if (result == 0) dos::NoteRemoved(watch.listed, file.hostName);
  dos::ForgetListing(realHost);
  if (result == 0 && movedTo != nullptr) *movedTo = Joined(directory, movedName);
  if (!kept) ::close(target);
  return result;
}

}  // namespace

std::uint16_t MoveWatchedFile(const DirectoryWatch& watch, const WatchedFile& file,
                              std::string_view directory, std::string_view note,
                              std::string* movedTo,
                              const std::function<bool(const std::string&)>& beforeMove) {
  if (!watch.isOn()) return dos_error::FileNotFound;
  std::string key = "d" + std::string(directory);
  return MoveTo(
      watch, file, key, [&] { return dos::Locate(directory); }, directory, note, movedTo,
      beforeMove);
}

std::uint16_t MoveWatchedFile(const DirectoryWatch& watch, const WatchedFile& file,
                              const DosFile& to, std::string_view directory, std::string_view note,
                              std::string* movedTo,
                              const std::function<bool(const std::string&)>& beforeMove) {
  if (!watch.isOn()) return dos_error::FileNotFound;
  std::string key = (to.hostName ? "h" : "d") + to.name;
  return MoveTo(
      watch, file, key, [&] { return dos::LocateFile(to); }, directory, note, movedTo, beforeMove);
}

std::uint64_t MovedNamesTried() {
  return ThePc().dos.movedNamesTried;
}

std::optional<FileStamp> StampOf(std::string_view name) {
  if (name.find_first_not_of(' ') == std::string_view::npos) return std::nullopt;
  dos::Location where = dos::Locate(name);
  std::string host = where.root ? dos::RootDirectory() : where.host;
  struct stat info {};
  if (where.error != 0 || host.empty() || !dos::StatInRoot(host, info)) return std::nullopt;
  return dos::StampOfStatus(info);
}

}  // namespace veldor::pc
