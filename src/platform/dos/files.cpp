// DOS file services on the host: open, create, block read and write, close, size and erase of
// untyped files, and file identity, with the pending I/O result that every failure leaves behind.
// New versions of whole files are in versions.cpp.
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

std::uint32_t RecordBytes(const DosFile& file) {
  return file.recordSize == 0 ? 1u : file.recordSize;
}

// An existing object that cannot be opened for writing as a file: a directory or a read-only
// file. Both are refused with 5.
bool Unwritable(const std::string& hostPath) {
  struct stat info {};
  if (!dos::StatInRoot(hostPath, info)) return false;
  return S_ISDIR(info.st_mode) || (dos::AttributesOf(hostPath, "", info) & AttrReadOnly) != 0;
}

}  // namespace

namespace dos {

void Fail(std::uint16_t result) {
  State().pendingResult = result;
}

bool IsOpen(const DosFile& file) {
  return file.handle >= 0 && State().openHandles.count(file.handle) != 0;
}

bool BlankName(std::string_view name) {
  return name.find_first_not_of(' ') == std::string_view::npos;
}

// The host path a file of this name is written to: the existing object, or a new entry under the
// lower-cased created form of the name in the located directory. 0 or the DOS result that
// refuses it.
// A host name is created as it is spelled. `lookAtExisting`: an existing object is refused here
// when it cannot be written; a caller that looks at it through its directory's handle passes
// false and refuses it itself.
std::uint16_t TargetPath(const Location& where, bool exact, std::string& target,
                         bool lookAtExisting) {
  if (where.error != 0) return where.error;
  if (where.root) return dos_error::AccessDenied;
  if (!where.host.empty()) {
    if (lookAtExisting && Unwritable(where.host)) return dos_error::AccessDenied;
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

void TakeHandle(DosFile& file, int fd, std::uint16_t recordSize, const struct stat* info) {
  OpenIdentity identity;
  if (info != nullptr) identity = {true, info->st_dev, info->st_ino};
  State().openHandles[fd] = identity;
  file.handle = fd;
  file.recordSize = recordSize;
  file.unreadBytes = -1;
}

}  // namespace dos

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

void dos::GiveBack(DosState& state) {
  for (const auto& [fd, identity] : state.openHandles) ::close(fd);
  state.openHandles.clear();
  for (auto& [id, r] : state.replacements) {
    if (!r.scratch.empty()) ::unlinkat(r.directory, r.scratch.c_str(), 0);
    if (r.keptHandle >= 0) ::close(r.keptHandle);
    if (r.directory >= 0 && !r.borrowedDirectory) ::close(r.directory);
  }
  state.replacements.clear();
  for (auto& [host, fd] : state.directoryHandles) ::close(fd);
  state.directoryHandles.clear();
  for (auto& [device, handle] : state.fileSystemHandles) ::close(handle.fd);
  for (auto& [name, target] : state.moveTargets) ::close(target.fd);
  state.moveTargets.clear();
  state.fileSystemHandles.clear();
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
  file.name = dos::WorkingDirectory();
  if (file.name != "/") file.name += '/';
  file.name += hostName;
}

namespace {

// True when no new version in the making holds `directory` as its borrowed directory handle.
bool HandleIdle(int directory) {
  for (const auto& [id, r] : State().replacements)
    if (r.borrowedDirectory && r.directory == directory) return false;
  return true;
}

// A trusting batch's open of a story by its host name, from a handle on its directory opened
// afresh from the root: the open itself tells whether the directory and the file are there, so
// nothing is looked at by path first. The handle then becomes the kept handle of that directory,
// where the story's output is made beside it: a directory renamed or replaced since an earlier
// story cannot send this story's output anywhere but beside the story just read. A last part
// that is a link is opened by its whole name, which follows it only inside the root. -1 with the
// DOS result in *result; -2 for a name this path does not take (the caller walks it as usual).
int OpenStoryBeside(const std::string& hostName, int mode, std::uint16_t* result) {
  std::size_t slash = hostName.rfind('/');
  if (slash == std::string::npos) return -2;
  std::string last = hostName.substr(slash + 1);
  if (last.empty() || last == "." || last == "..") return -2;
  std::string directoryHost = DirectoryPart(hostName);
  int directory = dos::OpenInRoot(directoryHost, O_PATH | O_DIRECTORY);
  if (directory < 0) {
    *result =
        errno == EMFILE || errno == ENFILE ? dos_error::TooManyOpenFiles : dos_error::PathNotFound;
    return -1;
  }
  int fd = ::openat(directory, last.c_str(), mode | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == EWOULDBLOCK && (mode & O_NONBLOCK) != 0)
    fd = ::openat(directory, last.c_str(), (mode & ~O_NONBLOCK) | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == ELOOP) fd = dos::OpenInRoot(hostName, mode);
  int failure = errno;
  dos::DosState& state = State();
  auto kept = state.directoryHandles.find(directoryHost);
  if (kept == state.directoryHandles.end()) {
    state.directoryHandles[directoryHost] = directory;
  } else if (HandleIdle(kept->second)) {
    ::close(kept->second);
    kept->second = directory;
  } else {
    ::close(directory);
  }
  if (fd < 0) *result = dos::HostErrorResult(failure);
  return fd;
}

}  // namespace

// Opening a file that is open closes it first, as reopening a file variable does on DOS.
void OpenFile(DosFile& file, std::uint16_t recordSize, Access access) {
  CloseQuietly(file);
  if (BlankName(file.name)) return Fail(dos_error::FileNotFound);
  const bool reading = access == Access::Read || access == Access::ReadRegular;
  int mode = reading ? O_RDONLY : access == Access::Write ? O_WRONLY : O_RDWR;
  if (access == Access::ReadRegular) mode |= O_NONBLOCK;
  mode |= O_LARGEFILE | O_NOCTTY;
  int fd = -2;
  if (reading && file.hostName && State().trustListings) {
    std::uint16_t result = 0;
    fd = OpenStoryBeside(file.name, mode, &result);
    if (fd == -1) return Fail(result);
  }
  if (fd == -2) {
    dos::Location where = dos::LocateFile(file);
    if (where.error != 0) return Fail(where.error);
    if (where.host.empty()) return Fail(dos_error::FileNotFound);
    // Access modes that write refuse a read-only file; every mode refuses a directory, which a
    // read-only open learns from the object it opened.
    if (!reading && Unwritable(where.host)) return Fail(dos_error::AccessDenied);
    fd = dos::OpenInRoot(where.host, mode);
    // A regular file that another holds a lease on (a file server's client has it open): a
    // non-blocking open only starts the lease's break; the open waits for it, as any read does.
    if (fd < 0 && errno == EWOULDBLOCK && access == Access::ReadRegular)
      fd = dos::OpenInRoot(where.host, mode & ~O_NONBLOCK);
    if (fd < 0) return Fail(dos::HostErrorResult(errno));
  }
  std::int64_t unread = -1;
  struct stat info {};
  if (reading) {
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
  TakeHandle(file, fd, recordSize, reading ? &info : nullptr);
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
    // A regular file that ends before its size at the open was cut short meanwhile: what is read
    // of it is not the whole file, and no end of file to take as one.
    if (n < 0 || (n == 0 && file.unreadBytes > 0)) failed = true;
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
  if (n < 0 || (n == 0 && file.unreadBytes > 0)) return Fail(dos_error::ReadError);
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

void TruncateFile(DosFile& file, std::int64_t size) {
  if (!IsOpen(file)) return Fail(dos_error::FileNotOpen);
  const off_t bytes = static_cast<off_t>(size * RecordBytes(file));
  if (size < 0 || ::ftruncate(file.handle, bytes) != 0 ||
      ::lseek(file.handle, bytes, SEEK_SET) != bytes)
    Fail(dos_error::WriteError);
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
// File identity
// =============================================================================================

namespace {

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

// Where a file variable's name leads; an error for a blank name.
dos::Location LocateNamed(const DosFile& file) {
  if (!BlankName(file.name)) return dos::LocateFile(file);
  dos::Location nowhere;
  nowhere.error = dos_error::FileNotFound;
  return nowhere;
}

// The status of the host object a location leads to, as the walk found it where it looked, else
// looked up now. False when there is none.
bool StatusAt(const dos::Location& where, struct stat& info) {
  if (where.error != 0 || where.host.empty()) return false;
  if (where.hostKnown) {
    info = where.hostInfo;
    return true;
  }
  return dos::StatInRoot(where.host, info);
}

// The key parts of the file the symbolic link `where` found leads to inside the root, as a new
// version written through the link would replace or create it (so a link to a file not made yet
// has the key of that file); false when it is no link (or one that leads out of the root).
bool LinkTargetParts(const dos::Location& where, std::string& directory, std::string& name) {
  struct stat info {};
  if ((where.hostKnown && !where.hostLink) || dos::ListedRegular(where)) return false;
  const std::string& host = where.host;
  if (!where.hostKnown && (::lstat(host.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)))
    return false;
  if (!dos::ResolvedEntry(host, info, name)) return false;
  directory = std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
  return true;
}

// The identity of the real directory a name leads to and the host name there (FileKey); the
// name is the existing entry's, or the one a file created under the name would get. With
// `followLink`, those of the file an existing link leads to; without, a host name is its own name
// there whether the entry exists or not, so only its directory is looked at.
bool KeyParts(const DosFile& file, std::string& directory, std::string& name,
              bool followLink = false) {
  if (BlankName(file.name)) return false;
  dos::Location where = followLink ? dos::LocateFile(file) : dos::LocateDirectoryOf(file);
  if (where.error != 0 || where.root) return false;
  if (followLink && !where.host.empty() && LinkTargetParts(where, directory, name)) return true;
  // A link that leads to no file yet is found by no name, but a new version written under the
  // name follows it all the same (unless a trusted listing says there is no entry): its key is
  // that of the file the version would create.
  if (followLink && where.host.empty() && !State().trustListings) {
    std::string target;
    struct stat entry {
    }, real{};
    if (dos::TargetPath(where, file.hostName, target, false) == 0 &&
        ::lstat(target.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode) &&
        dos::ResolvedEntry(target, real, name)) {
      directory = std::to_string(real.st_dev) + ":" + std::to_string(real.st_ino);
      return true;
    }
  }
  struct stat info {};
  if (where.directoryKnown)
    info = where.directoryInfo;
  else if (!dos::StatInRoot(where.directory, info))
    return false;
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

}  // namespace

FileKind KindOf(const DosFile& file) {
  dos::Location where = LocateNamed(file);
  if (where.error == 0 && where.hostListedRegular) return FileKind::Regular;
  struct stat info {};
  if (!StatusAt(where, info)) return FileKind::None;
  if (S_ISREG(info.st_mode)) return FileKind::Regular;
  return S_ISDIR(info.st_mode) ? FileKind::Directory : FileKind::Other;
}

std::optional<FileStamp> StampOf(const DosFile& file) {
  // Looked at now: a stamp tells whether the file changed since it was last looked at.
  if (file.hostName) {
    if (BlankName(file.name)) return std::nullopt;
    dos::Location where = dos::LocateHostNow(file.name);
    if (where.error != 0 || !where.hostKnown) return std::nullopt;
    return dos::StampOfStatus(where.hostInfo);
  }
  std::string host = HostObject(file);
  struct stat info {};
  if (host.empty() || !dos::StatInRoot(host, info)) return std::nullopt;
  return dos::StampOfStatus(info);
}

namespace {
constexpr std::size_t LongestTag = 4096;
}  // namespace

std::optional<std::string> StoryTagOf(const DosFile& file) {
  std::string host = HostObject(file);
  if (host.empty()) return "";
  // Reached beneath the root, as every file is, and through a last link to the file it leads to:
  // the one a new version written under the name replaces, and tags. An O_PATH handle needs no
  // right to read the file.
  int handle = dos::OpenInRoot(host, O_PATH | O_CLOEXEC);
  if (handle < 0) return "";
  std::string tag(LongestTag, '\0');
  ssize_t length =
      ::getxattr(dos::HandleLink(handle).c_str(), dos::StoryTagAttribute, tag.data(), tag.size());
  const int error = errno;
  ::close(handle);
  // Only a file system that keeps no such attributes leaves it untold; a tag this user may not
  // read is no sign that the file is any story's.
  if (length < 0) return error == ENOTSUP ? std::nullopt : std::optional<std::string>("");
  tag.resize(static_cast<std::size_t>(length));
  return tag;
}

void TagNewVersion(DosFile& file, std::string_view story) {
  if (file.replacement == 0 || file.handle < 0 || story.empty() || story.size() > LongestTag)
    return;
  int ignored = ::fsetxattr(file.handle, dos::StoryTagAttribute, story.data(), story.size(), 0);
  (void)ignored;
}

FileStamp dos::StampOfStatus(const struct stat& info) {
  FileStamp stamp;
  stamp.device = static_cast<std::uint64_t>(info.st_dev);
  stamp.inode = static_cast<std::uint64_t>(info.st_ino);
  stamp.size = static_cast<std::int64_t>(info.st_size);
  stamp.changedSeconds = static_cast<std::int64_t>(info.st_ctim.tv_sec);
  stamp.changedNanoseconds = static_cast<std::int64_t>(info.st_ctim.tv_nsec);
  return stamp;
}

// Both names are found before either is looked at: a name that leads nowhere (an output not made
// yet) settles it.
bool SameFile(const DosFile& a, const DosFile& b) {
  dos::Location first = LocateNamed(a);
  if (first.error != 0 || first.host.empty()) return false;
  dos::Location second = LocateNamed(b);
  struct stat one {
  }, other{};
  return StatusAt(second, other) && StatusAt(first, one) && one.st_dev == other.st_dev &&
         one.st_ino == other.st_ino;
}

std::string FileKey(const DosFile& file) {
  std::string directory, name;
  if (!KeyParts(file, directory, name, true)) return "";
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
