// FileFilter, the generic conversion job: its two buffers, the file prompts that open its two
// files, the block loop that moves the input through memory, and the closing of both files.
#include <algorithm>
#include <cstring>

#include "conversion/conversion.h"

namespace veldor {

namespace {

constexpr std::uint32_t LargestBuffer = 65535;

// Both buffers, or none worth using: a buffer of 0 bytes could never hold a byte of output, so it
// counts as memory refused, like a request the heap cannot grant.
void TakeBuffers(FileFilter& job, std::uint16_t size) {
  job.BufferSize = size;
  if (size == 0) {
    StatusCode = StatusNoMemory;
    return;
  }
  job.InBuffer = static_cast<std::uint8_t*>(GuardedAlloc(size));
  job.OutBuffer = static_cast<std::uint8_t*>(GuardedAlloc(size));
}

}  // namespace

FileFilter::FileFilter() {
  TakeBuffers(*this, static_cast<std::uint16_t>(std::min(pc::MaxAvail() / 2, LargestBuffer)));
  if (StatusCode == StatusNoMemory) return;
  ClearNames(InputName, OutputName);
  AskInputFile(InputName, InputFile);
  if (!AbortFlag) AskOutputFile(InputName, OutputName, OutputFile);
}

FileFilter::FileFilter(std::uint16_t bufferSize) {
  TakeBuffers(*this, bufferSize);
}

// Both files are closed and checked, the second even when the first close failed; then both
// buffers go back to the heap.
FileFilter::~FileFilter() noexcept(false) {
  if (!FilesClosed) CloseFiles();
  if (InBuffer != nullptr) GuardedFree(InBuffer, BufferSize);
  if (OutBuffer != nullptr) GuardedFree(OutBuffer, BufferSize);
  InBuffer = nullptr;
  OutBuffer = nullptr;
}

// Counts positions start to limit - 1: the byte at the limit may lie beyond the buffer (a full
// block ends there), so it is never read.
std::uint16_t FileFilter::CountRun(const std::uint8_t* buffer, std::uint16_t start,
                                   std::uint16_t limit, std::uint8_t ch) {
  return veldor::CountRun(buffer, start, limit, ch);
}

void FileFilter::ReadInput(std::uint8_t* into, std::uint16_t room, std::uint32_t* got) {
  pc::ReadBlock(InputFile, into, room, got);
}

void FileFilter::CloseFiles() {
  pc::CloseFile(OutputFile);
  CheckIoResult();
  pc::CloseFile(InputFile);
  CheckIoResult();
  FilesClosed = true;
}

// The block loop. Each round reads behind the carried tail, converts, writes what Convert
// produced and carries what it left unconsumed. The loop goes on until the input has ended, all
// of it was consumed and Convert holds no more output, or until an error has been reported.
// While Convert runs, InBuffer is zero behind the data and OutBuffer is zero throughout; both are
// kept so by clearing only the bytes that were used, not whole buffers. Both are all zero when
// the loop starts: the heap hands out zeroed blocks, and every run leaves them so.
void FileFilter::Run() {
  InPos = 0;
  ReadRoom = BufferSize;
  InputEnded = false;
  OutputHeld = false;
  FilesClosed = false;
  std::uint16_t used = 0;  // InBuffer bytes that may be non-zero
  // However the loop ends (an error return, or an exception from the error box's Ctrl+Break),
  // OutBuffer has been cleared after its last write; InBuffer is cleared here.
  struct ClearOnExit {
    FileFilter& job;
    const std::uint16_t& used;
    ~ClearOnExit() { std::memset(job.InBuffer, 0, used); }
  } clearOnExit{*this, used};

  for (;;) {
    OutPos = 0;
    InCount = 0;
    std::uint32_t got = 0;
    // Once a read came back short there is nothing more to read; a full tail leaves no room.
    if (!InputEnded && ReadRoom > 0) {
      ReadInput(InBuffer + InPos, ReadRoom, &got);
      if (got < ReadRoom) InputEnded = true;
    }
    CheckIoResult();
    std::uint16_t carried = InPos;
    InCount = static_cast<std::uint16_t>(carried + got);
    InPos = 0;
    if (used > InCount) std::memset(InBuffer + InCount, 0, used - InCount);
    used = InCount;
    if (StatusCode != StatusOk) return;

    Convert();
    if (OutPos > 0) pc::WriteBlock(OutputFile, OutBuffer, OutPos);
    CheckIoResult();
    std::memset(OutBuffer, 0, OutPos);
    if (StatusCode != StatusOk) return;

    bool consumedNothing = InPos == 0 && InCount > 0 && OutPos == 0;
    if (InPos < InCount) {
      std::uint16_t tail = static_cast<std::uint16_t>(InCount - InPos);
      std::memmove(InBuffer, InBuffer + InPos, tail);
      InPos = tail;
      ReadRoom = static_cast<std::uint16_t>(BufferSize - tail);
    } else {
      InPos = 0;
      ReadRoom = BufferSize;
    }
    if (InputEnded && !OutputHeld && (InPos == 0 || consumedNothing)) return;
  }
}

}  // namespace veldor
