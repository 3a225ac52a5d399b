// Screen setup and the lowest-level screen and memory services: adapter detection, the cursor
// shape, the guarded heap request and the two ways of storing one cell in video memory.
#include "platform/platform.h"
#include "screen/screen.h"

namespace veldor {

namespace {

// Bits 4-5 of the equipment word: the initial video mode; 11b is 80 x 25 monochrome.
constexpr std::uint16_t EquipmentVideoBits = 0x30;
// Bit 0 of the colour status register: set while a retrace is in progress.
constexpr std::uint8_t RetraceBit = 0x01;
// Requests are 16-bit byte counts: the largest block one request can describe.
constexpr std::int32_t LargestRequest = 0xFFFF;

void StoreCell(std::uint16_t offset, std::uint16_t cell) {
  std::uint8_t* video = pc::VideoMemory(VideoSegment);
  video[offset] = static_cast<std::uint8_t>(cell & 0xFF);
  video[offset + 1] = static_cast<std::uint8_t>(cell >> 8);
}

bool OnScreen(std::uint16_t offset) {
  return offset <= pc::VideoBytes - 2;
}

}  // namespace

void InitScreen() {
  if ((pc::EquipmentWord() & EquipmentVideoBits) == EquipmentVideoBits) {
    VideoSegment = pc::MonoSegment;
    DialogAttr = 0x07;
    MenuAttr = 0x07;
  } else {
    VideoSegment = pc::ColourSegment;
    DialogAttr = 0x1F;
    MenuAttr = 0x38;
  }
  SavedCursorShape = GetCursorShape();
  StatusCode = StatusOk;
}

std::uint16_t GetCursorShape() {
  pc::BiosCursor cursor = pc::BiosReadCursor();
  return static_cast<std::uint16_t>((cursor.startLine << 8) | cursor.endLine);
}

void SetCursorShape(std::uint8_t start, std::uint8_t end) {
  pc::BiosSetCursorShape(start, end);
}

void RestoreCursorShape() {
  SetCursorShape(static_cast<std::uint8_t>(SavedCursorShape >> 8),
                 static_cast<std::uint8_t>(SavedCursorShape & 0xFF));
}

// The guard compares with all free memory together; a request that passes it but finds no single
// block large enough is refused the same way. A negative size or one beyond what a 16-bit count
// can describe is refused too: taking only its low 16 bits would hand back a block smaller than
// the caller was told it got.
void* GuardedAlloc(std::int32_t size) {
  if (size < 0 || size > LargestRequest || pc::MemAvail() <= static_cast<std::uint32_t>(size)) {
    StatusCode = StatusNoMemory;
    return nullptr;
  }
  void* block = pc::HeapGet(static_cast<std::uint32_t>(size));
  if (block == nullptr && size > 0) {
    StatusCode = StatusNoMemory;
    return nullptr;
  }
  StatusCode = StatusOk;
  return block;
}

void GuardedFree(void* block, std::int32_t size) {
  if (block == nullptr || size < 0 || size > LargestRequest) return;
  pc::HeapFree(block, static_cast<std::uint32_t>(size));
}

void PutCell(std::uint16_t& offset, std::uint16_t cell) {
  if (OnScreen(offset)) StoreCell(offset, cell);
  offset = static_cast<std::uint16_t>(offset + 2);
}

// On colour the store waits for the start of a retrace so that it does not show as snow; the
// wait for the retrace to begin runs with interrupts off, and they stay off for the caller to
// enable once it has written all its cells.
void PutCellSynced(std::uint16_t& offset, std::uint16_t cell) {
  if (VideoSegment != pc::MonoSegment) {
    while ((pc::InPort(pc::StatusPort) & RetraceBit) != 0) {
    }
    pc::DisableInterrupts();
    while ((pc::InPort(pc::StatusPort) & RetraceBit) == 0) {
    }
  }
  PutCell(offset, cell);
}

}  // namespace veldor
