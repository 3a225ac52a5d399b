// DOS file services on the host: open, create, block read and write, close, size, replace and
// erase of untyped files, with the pending I/O result that every failure leaves behind.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <set>

#include "platform/dos_host.h"
#include "platform/internal.h"

#ifndef O_LARGEFILE
#define O_LARGEFILE 0
#endif

static_assert(sizeof(off_t) == 8, "files are used with 64-bit offsets");

namespace veldor::pc {

int DosResult = 0;

namespace {

// The pending I/O result: a failure sets it, a success leaves it, TakeIoResult clears it.
std::uint16_t pendingResult = 0;
// Host handles opened through these services. A file variable whose handle is not among them is
// not open, whatever its handle field says (a copy of a closed file, a stale variable).
std::set<int> openHandles;

void Fail(std::uint16_t result) {
  pendingResult = result;
}

bool IsOpen(const DosFile& file) {
  return file.handle >= 0 && openHandles.count(file.handle) != 0;
}

std::uint32_t RecordBytes(const DosFile& file) {
  return file.recordSize == 0 ? 1u : file.recordSize;
}

bool BlankName(std::string_view name) {
  return name.find_first_not_of(' ') == std::string_view::npos;
}

// DOS result for a host error of open, create, rename or unlink. ENOSPC and EDQUOT (no room for
// the new entry) give 101 like a full disk on write; errors with no DOS counterpart give 5.
std::uint16_t OpenResult(int error) {
  switch (error) {
    case ENOENT:
      return dos::FileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return dos::PathNotFound;
    case EMFILE:
    case ENFILE:
      return dos::TooManyOpenFiles;
    case EXDEV:
      return dos::NotSameDevice;
    case ENOSPC:
    case EDQUOT:
      return dos::WriteError;
    default:
      return dos::AccessDenied;
  }
}

bool IsDirectory(const std::string& hostPath) {
  struct stat info {};
  return ::stat(hostPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// An existing object that cannot be opened for writing as a file: a directory or a read-only
// file. Both are refused with 5.
bool Unwritable(const std::string& hostPath) {
  struct stat info {};
  if (::stat(hostPath.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) || (dos::AttributesOf(hostPath, "", info) & AttrReadOnly) != 0;
}

// The host path a file of this name is written to: the existing object, or a new entry under the
// lower-cased DOS name in the located directory. 0 or the DOS result that refuses it.
std::uint16_t TargetPath(const dos::Location& where, std::string& target) {
  if (where.error != 0) return where.error;
  if (where.root) return dos::AccessDenied;
  if (!where.host.empty()) {
    if (Unwritable(where.host)) return dos::AccessDenied;
    target = where.host;
    return 0;
  }
  std::optional<std::string> form = dos::DosForm(where.last);
  if (!form) return dos::PathNotFound;
  target = dos::JoinHost(where.directory, dos::Lower(*form));
  return 0;
}

void CloseQuietly(DosFile& file) {
  if (IsOpen(file)) {
    openHandles.erase(file.handle);
    ::close(file.handle);
  }
  file.handle = -1;
}

void TakeHandle(DosFile& file, int fd, std::uint16_t recordSize) {
  openHandles.insert(fd);
  file.handle = fd;
  file.recordSize = recordSize;
}

}  // namespace

void ResetDos() {
  for (int fd : openHandles) ::close(fd);
  openHandles.clear();
  pendingResult = 0;
  DosResult = 0;
  dos::ForgetRoot();
  dos::ResetListings();
}

std::uint16_t TakeIoResult() {
  std::uint16_t result = pendingResult;
  pendingResult = 0;
  return result;
}

void AssignFile(DosFile& file, std::string_view name) {
  file.name = std::string(name.substr(0, dos::NameLimit));
}

// Opening a file that is open closes it first, as reopening a file variable does on DOS.
void OpenFile(DosFile& file, std::uint16_t recordSize) {
  CloseQuietly(file);
  if (BlankName(file.name)) return Fail(dos::FileNotFound);
  dos::Location where = dos::Locate(file.name);
  if (where.error != 0) return Fail(where.error);
  if (where.host.empty()) return Fail(dos::FileNotFound);
  // Access mode 2 asks for writing too, which a read-only file refuses; so does a directory.
  if (Unwritable(where.host)) return Fail(dos::AccessDenied);
  int fd = ::open(where.host.c_str(), O_RDWR | O_CLOEXEC | O_LARGEFILE | O_NOCTTY);
  if (fd < 0) return Fail(OpenResult(errno));
  TakeHandle(file, fd, recordSize);
}

void CreateFile(DosFile& file, std::uint16_t recordSize) {
  CloseQuietly(file);
  if (BlankName(file.name)) return Fail(dos::PathNotFound);
  dos::Location where = dos::Locate(file.name);
  std::string target;
  if (std::uint16_t refused = TargetPath(where, target)) return Fail(refused);
  int fd =
      ::open(target.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_LARGEFILE | O_NOCTTY, 0666);
  if (fd < 0) return Fail(errno == ENOENT ? dos::PathNotFound : OpenResult(errno));
  if (where.host.empty()) dos::NoteCreated(where.directory, target.substr(target.rfind('/') + 1));
  TakeHandle(file, fd, recordSize);
}

// A host read error gives 100 whether a count is asked for or not.
void ReadBlock(DosFile& file, void* buffer, std::uint32_t count, std::uint32_t* done) {
  if (done != nullptr) *done = 0;
  if (!IsOpen(file)) return Fail(dos::FileNotOpen);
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
  }
  if (done != nullptr) *done = static_cast<std::uint32_t>(got / RecordBytes(file));
  if (failed || (done == nullptr && got < wanted)) Fail(dos::ReadError);
}

// A full disk (ENOSPC, EDQUOT, or the host's file size limit) only shortens the write, as on DOS:
// with a count that is no error, without one it gives 101. Other host errors always give 101.
void WriteBlock(DosFile& file, const void* buffer, std::uint32_t count, std::uint32_t* done) {
  if (done != nullptr) *done = 0;
  if (!IsOpen(file)) return Fail(dos::FileNotOpen);
  std::uint64_t wanted = std::uint64_t{count} * RecordBytes(file);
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
  if (failed || (done == nullptr && put < wanted)) Fail(dos::WriteError);
}

// The file is closed even when the host reports an error; that error (data that could not be
// written out) gives 101.
void AttachStandardFile(DosFile& file, int which) {
  CloseQuietly(file);
  file.name = "CON";
  int fd = ::fcntl(which, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) return Fail(dos::InvalidHandle);
  TakeHandle(file, fd, 1);
}

void CloseFile(DosFile& file) {
  if (!IsOpen(file)) return Fail(dos::FileNotOpen);
  int fd = file.handle;
  openHandles.erase(fd);
  file.handle = -1;
  if (::close(fd) != 0 && errno != EINTR) Fail(dos::WriteError);
}

std::int64_t FileSize(DosFile& file) {
  if (!IsOpen(file)) {
    Fail(dos::FileNotOpen);
    return 0;
  }
  struct stat info {};
  if (::fstat(file.handle, &info) != 0) {
    Fail(dos::ReadError);
    return 0;
  }
  return static_cast<std::int64_t>(info.st_size) / RecordBytes(file);
}

// One host rename, so the old file stays whole until the new one is in its place. A read-only
// or directory target is refused.
void ReplaceFile(DosFile& from, std::string_view to) {
  dos::Location source = dos::Locate(from.name);
  if (source.error != 0) return Fail(source.error);
  if (source.host.empty() || source.root) return Fail(dos::FileNotFound);
  if (IsDirectory(source.host)) return Fail(dos::AccessDenied);
  std::string target;
  dos::Location destination = dos::Locate(to);
  if (std::uint16_t refused = TargetPath(destination, target)) return Fail(refused);
  if (target == source.host) return;
  dos::ForgetListing(source.directory);
  dos::ForgetListing(destination.directory);
  if (::rename(source.host.c_str(), target.c_str()) != 0) Fail(OpenResult(errno));
}

// A read-only file is not erased, as on DOS.
void EraseFile(DosFile& file) {
  dos::Location where = dos::Locate(file.name);
  if (where.error != 0) return Fail(where.error);
  if (where.host.empty()) return Fail(dos::FileNotFound);
  if (where.root || Unwritable(where.host)) return Fail(dos::AccessDenied);
  dos::ForgetListing(where.directory);
  if (::unlink(where.host.c_str()) != 0) Fail(OpenResult(errno));
}

}  // namespace veldor::pc
