// New versions of whole files (CreateReplacement, CommitFile, DiscardFile): scratch names and
// unnamed files, the sweep of dead runs' scratch files, the old file's owner, mode and extended
// attributes, and the one step that puts a version in its target's place.
//
// The states of a new version, and the calls that move it on (a DosFile's `replacement` names
// its dos::Replacement while it has one):
//
//   (none) --CreateReplacement--> OPEN, one of three kinds, each in the target's real directory:
//       unnamed:  an O_TMPFILE file, no name at all (local file systems);
//       scratch:  a ".veldor-scratch-<pid>-<letters>" file created with O_EXCL;
//       in place: the target itself, opened for writing; its bytes are held in memory (a target
//                 with other hard links, or in a directory this user may not write).
//   OPEN --WriteBlock--> OPEN (a failed write leaves a failure pending; the close marks it).
//   OPEN --CloseFile--> CLOSED: the DOS handle goes; an unnamed or in-place version keeps its
//       host handle, a scratch file stays on disk; a failed close marks the version failed.
//   OPEN or CLOSED --CommitFile--> flushed when asked, then IN PLACE in one step: linked under
//       the target's name (unnamed, nothing to replace), or renamed over it or beside it without
//       replacing (RenameNoReplace); in place: written from offset 0 and cut. The directory is
//       flushed, the kept listing learns of it, and the version is (none) again.
//   A failed version, a failed flush or step --CommitFile--> REMOVED, with 101 or the refusal
//       pending: the scratch file unlinked, an unnamed file's handle closed (it vanishes), an
//       in-place target untouched.
//   OPEN or CLOSED --DiscardFile, or OpenFile/CreateFile/CreateReplacement on the same DosFile,
//       or the machine's end (dos::GiveBack)--> REMOVED.
//   A kill: an unnamed version leaves nothing; a scratch file stays, carrying its owner's pid,
//       until a later CreateReplacement in its directory finds that owner dead and sweeps it.
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/utsname.h>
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
#include <future>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/machine_state.h"
#include "platform/testing.h"

#ifndef O_LARGEFILE
#define O_LARGEFILE 0
#endif

static_assert(sizeof(off_t) == 8, "files are used with 64-bit offsets");

namespace veldor::pc {

using dos::BlankName;
using dos::CloseQuietly;
using dos::DirectoryPart;
using dos::DropReplacement;
using dos::Fail;
using dos::IsOpen;
using dos::LastPart;
using dos::Replacement;
using dos::ReplacementOf;
using dos::TakeHandle;

namespace {

dos::DosState& State() {
  return ThePc().dos;
}

// The real directory and name of the file a host path leads to: links are followed (while they
// stay inside the root) to the entry they name, which need not exist yet. `directory` gets a
// handle on that directory. False with errno set when the way there is missing or leads out.
// `realPath`: the path's directory is known to be reached without links, so it names itself.
// `absent`: on entry, true when the entry is known not to exist; on return, whether it exists.
// `borrowed` is set when `directory` is a trusting batch's kept handle, which stays open.
// `entry` gets the status of the entry found (no link), and `entryKnown` is set with it.
bool ResolveReal(std::string path, bool realPath, int& directory, std::string& directoryHost,
                 std::string& name, bool& absent, bool& borrowed, struct stat& entry,
                 bool& entryKnown) {
  borrowed = false;
  entryKnown = false;
  for (int links = 0; links <= 40; ++links) {
    directoryHost = DirectoryPart(path);
    name = LastPart(path);
    dos::DosState& state = State();
    auto kept = state.directoryHandles.find(directoryHost);
    bool keep = realPath && links == 0 && dos::WalksKept(state);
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
    // The entry's own status tells a link from the file itself, which is then known at once.
    if (::fstatat(directory, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
      absent = errno == ENOENT;
      return true;
    }
    absent = false;
    if (!S_ISLNK(entry.st_mode)) {
      entryKnown = true;
      return true;
    }
    char text[PATH_MAX];
    ssize_t length = ::readlinkat(directory, name.c_str(), text, sizeof text - 1);
    if (length < 0) {
      // The link went since its status was read: what is there now is looked at again.
      absent = errno == ENOENT;
      return true;
    }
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
  const pid_t self = ::getpid();
  if (seededFor != self) {
    seededFor = self;
    std::random_device random;
    std::seed_seq seed{random(), random(), static_cast<unsigned>(self)};
    generator.seed(seed);
  }
  std::string name(dos::ScratchPrefix);
  name += std::to_string(self) + "-";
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

// True when an existing file counts as read-only: no write bit at all, even for a user whom the
// host would let write it, or none for this user (the real user, as access() asks). The owner's
// own write bit answers for the owner without a look.
bool ReadOnly(int directory, const std::string& name, const struct stat& info) {
  if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return true;
  if (info.st_uid == ::getuid() && (info.st_mode & S_IWUSR) != 0) return false;
  return ::faccessat(directory, name.c_str(), W_OK, 0) != 0;
}

// The new version takes the old file's extended attributes, and with them its access control
// lists, each where the file system and this user's rights allow; the rest are gone without. The
// name of the story the old file was made from is not taken: the new version's writer gives its
// own.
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
    if (std::strcmp(attribute, dos::StoryTagAttribute) == 0) continue;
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

// What a trusted kept listing of the directory says of the name's other spellings: true or false
// when it can tell (it holds one spelling of each name, in byUpperHost), nothing when there is no
// such listing. A trusting batch trusts the listing for the target itself (CreateReplacement)
// and, as each of its names has one owner, for the target's spellings too; so does a hot folder
// for its output directory, which only it adds files to. The new version's link cannot replace a
// file whatever the listing says.
std::optional<bool> KeptOtherSpelling(const std::string& directoryHost, const std::string& name) {
  const dos::DosState& state = State();
  if (!state.trustListings && state.followed.count(directoryHost) == 0) return std::nullopt;
  auto kept = state.listings.find(directoryHost);
  if (kept == state.listings.end() || kept->second.spelledTwice) return std::nullopt;
  const dos::KeptDirectory& listing = kept->second;
  auto at = listing.byUpperHost.find(AsciiUpper(name));
  if (at == listing.byUpperHost.end()) return false;
  const std::string& host = listing.entries[at->second].host;
  return host != name && (host == AsciiUpper(name) || host == AsciiLower(name));
}

// True when the directory holds the name in all upper or all lower case, spelt otherwise than
// `name` itself: a file the DOS view sees under the same name, which another program may have
// made while the new version was written.
bool OtherSpellingExists(int directory, const std::string& directoryHost, const std::string& name) {
  if (std::optional<bool> kept = KeptOtherSpelling(directoryHost, name)) return *kept;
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

// Links an unnamed file under `name` in `directory`, which fails when the name exists. Straight
// from its handle where the host allows it (a file this process opened, on newer kernels), which
// spares the walk through /proc/self/fd; else, and from then on, through that link. 0 or -1
// with errno set.
int LinkHandle(int fd, int directory, const char* name) {
  static bool straight = true;
  if (straight) {
    if (::linkat(fd, "", directory, name, AT_EMPTY_PATH) == 0) return 0;
    if (errno != ENOENT && errno != EPERM && errno != EINVAL) return -1;
  }
  const std::string handle = dos::HandleLink(fd);
  int linked = ::linkat(AT_FDCWD, handle.c_str(), directory, name, AT_SYMLINK_FOLLOW);
  if (linked == 0 && straight) straight = false;  // the host refuses the straight link
  return linked;
}

// Gives an unnamed version its name, which must not exist yet; 0 or the DOS result.
std::uint16_t LinkUnnamed(const Replacement& r) {
  if (LinkHandle(r.keptHandle, r.directory, r.target.c_str()) == 0) return 0;
  return errno == EEXIST ? dos_error::FileExists : dos::HostErrorResult(errno);
}

// Puts the new version in the target's place in one step; 0 or the DOS result.
// An unnamed version that replaces a file is named as a scratch file first, for the instant
// before it is renamed into the target's place.
std::uint16_t PutInPlace(const Replacement& r) {
  if (r.unnamed && r.how == Replace::OnlyIfAbsent) {
    if (!r.exactName && OtherSpellingExists(r.directory, r.directoryHost, r.target))
      return dos_error::FileExists;
    return LinkUnnamed(r);
  }
  if (r.unnamed) {
    // Where there was no file to replace, the version is linked under its name straight away,
    // as a new file is; only a file put there since is replaced, through the scratch name.
    if (!r.targetExisted) {
      if (LinkHandle(r.keptHandle, r.directory, r.target.c_str()) == 0) return 0;
      if (errno != EEXIST) return dos::HostErrorResult(errno);
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string scratch = ScratchName();
      if (LinkHandle(r.keptHandle, r.directory, scratch.c_str()) != 0) {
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
  if (!r.exactName && OtherSpellingExists(r.directory, r.directoryHost, r.target))
    return dos_error::FileExists;
  if (dos::RenameNoReplace(r.directory, scratch, r.directory, target) == 0) return 0;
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

// Keeps a handle on the file system of a new version's directory from the first version begun
// there (numbered `number`) on: a flush of the file system made through it reports every write
// the host failed after it was opened, so grouped commits (CommitFiles) can rely on that one
// flush for the versions begun since.
void KeepFileSystemHandle(int directory, const std::string& host, int number) {
  dos::DosState& state = State();
  // A batch's outputs mostly go to the directory of the one before.
  if (host == state.lastVersionDirectory) return;
  struct stat info {};
  if (::fstat(directory, &info) != 0) return;
  state.lastVersionDirectory = host;
  if (state.fileSystemHandles.count(info.st_dev) != 0) return;
  int fd = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) state.fileSystemHandles[info.st_dev] = {fd, number};
}

}  // namespace

bool dos::ResolvedEntry(const std::string& hostPath, struct stat& directoryInfo,
                        std::string& name) {
  int directory = -1;
  std::string directoryHost;
  bool absent = false, borrowed = false, entryKnown = false;
  struct stat entry {};
  if (!ResolveReal(hostPath, false, directory, directoryHost, name, absent, borrowed, entry,
                   entryKnown))
    return false;
  const bool known = ::fstat(directory, &directoryInfo) == 0;
  if (!borrowed) ::close(directory);
  return known;
}

int dos::RenameNoReplace(int fromDirectory, const char* from, int toDirectory, const char* to) {
  int moved = ::renameat2(fromDirectory, from, toDirectory, to, RENAME_NOREPLACE);
  if (moved != 0 && (errno == EINVAL || errno == ENOSYS)) {
    // A file system without the exclusive rename: a new link fails as well when the name exists.
    moved = ::linkat(fromDirectory, from, toDirectory, to, 0);
    if (moved == 0) ::unlinkat(fromDirectory, from, 0);
  }
  return moved;
}

void CreateReplacement(DosFile& file, std::uint16_t recordSize, Replace how) {
  CloseQuietly(file);
  if (BlankName(file.name)) return Fail(dos_error::PathNotFound);
  dos::Location where = dos::LocateFile(file);
  std::string target;
  if (std::uint16_t refused = TargetPath(where, file.hostName, target, false)) return Fail(refused);

  Replacement r;
  r.how = how;
  r.exactName = file.hostName;
  std::string realDirectory;
  // A trusted listing that does not hold the name says there is no entry to follow.
  bool absent = where.host.empty() && State().trustListings;
  struct stat old {};
  bool oldKnown = false;
  if (!ResolveReal(target, !where.throughLink, r.directory, realDirectory, r.target, absent,
                   r.borrowedDirectory, old, oldKnown))
    return Fail(errno == ENOENT ? dos_error::PathNotFound : dos::HostErrorResult(errno));
  r.directoryHost = realDirectory;
  SweepDeadScratch(r.directory, realDirectory);
  r.targetExisted = oldKnown || (!absent && ::fstatat(r.directory, r.target.c_str(), &old,
                                                      AT_SYMLINK_NOFOLLOW) == 0);
  auto refuse = [&](std::uint16_t result) {
    if (!r.borrowedDirectory) ::close(r.directory);
    Fail(result);
  };
  // A directory, any other kind of file, and a read-only file are not replaced.
  if (r.targetExisted && (!S_ISREG(old.st_mode) || ReadOnly(r.directory, r.target, old)))
    return refuse(dos_error::AccessDenied);
  // A file open through these services (the story being read, the output being written) is not
  // replaced under its reader or writer.
  if (r.targetExisted) {
    for (const auto& [open, identity] : State().openHandles) {
      struct stat info {};
      if (identity.known) {
        info.st_dev = identity.device;
        info.st_ino = identity.inode;
      } else if (::fstat(open, &info) != 0) {
        continue;
      }
      if (info.st_dev == old.st_dev && info.st_ino == old.st_ino)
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
    const bool showed = dos::KeptListingShowsNow(realDirectory, r.directory);
    fd = CreateScratch(r.directory, r.scratch);
    if (fd >= 0) dos::NoteScratch(realDirectory, r.directory, showed);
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
  KeepFileSystemHandle(r.directory, realDirectory, State().nextReplacement);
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
  // The kept listing of the directory learns of the version only when it still showed the
  // directory just before the version was put in place; else another process changed the
  // directory meanwhile and the listing is read anew.
  const bool listingShows = dos::KeptListingShowsNow(r->directoryHost, r->directory);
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
  if (!listingShows)
    dos::ForgetListing(r->directoryHost);
  else if (r->targetExisted)
    dos::NoteReplaced(r->directoryHost, r->target);
  else
    dos::NoteCreated(r->directoryHost, r->target);
  DropReplacement(file, false);
}

namespace {

// Whether a flush of a whole file system reports the writes the host failed since the handle it
// is made through was opened. Hosts from Linux 5.8 on do; on older ones each version is flushed
// by itself as well.
bool FileSystemFlushReports() {
  static const bool reports = [] {
    struct utsname host {};
    int major = 0, minor = 0;
    if (::uname(&host) != 0 || std::sscanf(host.release, "%d.%d", &major, &minor) != 2)
      return false;
    return major > 5 || (major == 5 && minor >= 8);
  }();
  return reports;
}

// Counts a version as flushed to the disk by the flush of its whole file system; the last one
// of a commit is also noted as the file flushed last.
void NoteFlushedWithFileSystem(const Replacement& r, bool last) {
  VersionFlushes& flushes = ThePc().versionFlushes;
  ++flushes.count;
  if (!last) return;
  int fd = r.unnamed ? r.keptHandle : -1;
  struct stat info {};
  if (fd >= 0 ? ::fstat(fd, &info) != 0
              : ::fstatat(r.directory, r.scratch.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    return;
  flushes.device = info.st_dev;
  flushes.inode = info.st_ino;
}

}  // namespace

// What a begun flush holds: for each version the device of its directory, a handle on each
// directory the versions go into (for the flush of their names at the end), and for each file
// system the first version its flush speaks for with the flush itself, going on in a thread of
// its own that touches nothing but its own handle.
struct FlushInFlight {
  std::vector<std::optional<dev_t>> deviceOf;
  std::vector<int> directories;
  struct System {
    int first = INT_MAX;      // the first version the flush speaks for (INT_MAX: none)
    std::future<bool> flush;  // true when it reported no failed write
  };
  std::map<dev_t, System> systems;
  FlushInFlight() = default;
  FlushInFlight(const FlushInFlight&) = delete;
  FlushInFlight& operator=(const FlushInFlight&) = delete;
  ~FlushInFlight() {
    for (auto& [device, system] : systems)
      if (system.flush.valid()) system.flush.wait();
    for (int fd : directories) ::close(fd);
  }
};

// Each file system the versions are on is flushed once, which writes the bytes of all of them.
// Made through the handle kept from the first version begun there (KeepFileSystemHandle), the
// flush also reports every write the host failed since: when it reports none, the versions need
// no flush of their own. Otherwise (a failure somewhere on the file system, an older host) each
// is flushed by itself, which tells whose write failed.
PendingFlush BeginFlush(const std::vector<DosFile>& files) {
  auto flight = std::make_shared<FlushInFlight>();
  dos::DosState& state = State();
  flight->deviceOf.resize(files.size());
  std::set<std::pair<dev_t, ino_t>> seen;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const Replacement* r = ReplacementOf(files[i]);
    struct stat info {};
    if (r == nullptr || r->inPlace || ::fstat(r->directory, &info) != 0) continue;
    flight->deviceOf[i] = info.st_dev;
    if (!seen.emplace(info.st_dev, info.st_ino).second) continue;
    // The version's directory handle may be a bare path, which no flush takes.
    int fd = ::openat(r->directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) continue;
    flight->directories.push_back(fd);
    if (flight->systems.count(info.st_dev) != 0) continue;
    FlushInFlight::System& system = flight->systems[info.st_dev];
    auto kept = state.fileSystemHandles.find(info.st_dev);
    const bool reports = kept != state.fileSystemHandles.end() && FileSystemFlushReports();
    if (reports) system.first = kept->second.firstCovered;
    // Its own copy of the handle, so that nothing closes it under the flush.
    int handle = ::fcntl(reports ? kept->second.fd : fd, F_DUPFD_CLOEXEC, 3);
    if (handle < 0) {
      system.first = INT_MAX;
      continue;
    }
    auto flush = [handle] {
      bool clean = ::syncfs(handle) == 0;
      ::close(handle);
      return clean;
    };
    try {
      system.flush = std::async(std::launch::async, flush);
    } catch (const std::system_error&) {
      // No thread to be had (a limit on them): the flush is made here and now.
      system.flush = std::async(std::launch::deferred, flush);
    }
  }
  return PendingFlush{std::move(flight)};
}

std::vector<std::uint16_t> CommitFiles(std::vector<DosFile>& files, PendingFlush begun) {
  std::vector<std::uint16_t> results(files.size(), 0);
  if (!begun.inFlight || begun.inFlight->deviceOf.size() != files.size()) begun = BeginFlush(files);
  FlushInFlight& flight = *begun.inFlight;
  for (auto& [device, system] : flight.systems) {
    bool clean = system.flush.valid() && system.flush.get();
    if (!clean) system.first = INT_MAX;
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    DosFile& file = files[i];
    Replacement* r = ReplacementOf(file);
    if (r == nullptr || r->inPlace || IsOpen(file)) {
      CommitFile(file, true);
      results[i] = TakeIoResult();
      continue;
    }
    bool covered = false;
    if (flight.deviceOf[i]) {
      auto system = flight.systems.find(*flight.deviceOf[i]);
      covered = system != flight.systems.end() && file.replacement >= system->second.first;
    }
    if (covered && !r->failed) {
      NoteFlushedWithFileSystem(*r, i + 1 == files.size());
    } else if (!r->failed && r->unnamed) {
      // After the file system's flush this writes nothing more, but it reports a failure the
      // host met in writing this version.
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
  for (int fd : flight.directories) {
    int ignored = ::fsync(fd);
    (void)ignored;
  }
  return results;
}

void DiscardFile(DosFile& file) {
  CloseQuietly(file);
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

}  // namespace veldor::pc
