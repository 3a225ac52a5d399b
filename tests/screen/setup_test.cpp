// Tests of screen setup: adapter detection, the cursor shape, the guarded heap request and the
// two cell stores.
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/testing.h"
#include "screen/screen.h"
#include "support/cell_checks.h"

namespace veldor {
namespace {

using test::StartScreen;

// Exercises the lowest layer of the screen code on a simulated machine: start-up globals, cursor
// shape, heap requests and single-cell stores. Tests start a machine for a chosen adapter and
// memory size, call one screen function, then compare globals, cursor state, machine counters or
// video bytes with the expected values. Refused heap requests must leave free memory unchanged,
// and refused stores must leave video memory unchanged.
TEST(InitScreen, PicksSegmentAndAttributesByAdapter) {
  struct Case {
    pc::Adapter adapter;
    std::uint16_t segment;
    std::uint8_t dialog, menu;
  };
  for (Case c : {Case{pc::Adapter::Colour, 0xB800, 0x1F, 0x38},
                 Case{pc::Adapter::Mono, 0xB000, 0x07, 0x07}}) {
    pc::StartHeadless("", c.adapter);
    pc::ConsoleStart();
    // A value InitScreen must overwrite; a leftover 0 would let the status check pass by accident.
    StatusCode = 99;
    InitScreen();
    SCOPED_TRACE(c.segment);
    EXPECT_EQ(VideoSegment, c.segment);
    EXPECT_EQ(DialogAttr, c.dialog);
    EXPECT_EQ(MenuAttr, c.menu);
    EXPECT_EQ(StatusCode, 0);
    pc::BiosCursor cursor = pc::BiosReadCursor();
    // The shape packs the start line into the high byte and the end line into the low byte, so 20h
    // and 20h read back as 2020h.
    EXPECT_EQ(SavedCursorShape, (cursor.startLine << 8) | cursor.endLine);
  }
}

TEST(CursorShape, HideThenRestoreGivesBackTheStartShape) {
  for (pc::Adapter adapter : {pc::Adapter::Colour, pc::Adapter::Mono}) {
    StartScreen("", adapter);
    std::uint16_t start = GetCursorShape();
    SetCursorShape(0x20, 0x20);
    EXPECT_EQ(GetCursorShape(), 0x2020);
    EXPECT_FALSE(pc::CursorVisible());
    RestoreCursorShape();
    EXPECT_EQ(GetCursorShape(), start);
    EXPECT_TRUE(pc::CursorVisible());
  }
}

TEST(GuardedAlloc, GrantsOnlyWhenFreeMemoryIsLarger) {
  StartScreen("", pc::Adapter::Colour, 20000);
  std::uint32_t free = pc::MemAvail();
  ASSERT_GT(free, 1u);

  StatusCode = 0;
  // A request equal to the free memory is refused; one byte less is granted.
  EXPECT_EQ(GuardedAlloc(static_cast<std::int32_t>(free)), nullptr);
  EXPECT_EQ(StatusCode, StatusNoMemory);
  EXPECT_EQ(pc::MemAvail(), free);

  void* block = GuardedAlloc(static_cast<std::int32_t>(free - 1));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(StatusCode, StatusOk);
  EXPECT_LT(pc::MemAvail(), free);

  // The size must match the one requested for the free count to return exactly to its start.
  GuardedFree(block, static_cast<std::int32_t>(free - 1));
  EXPECT_EQ(pc::MemAvail(), free);
}

// A request a 16-bit count cannot describe would otherwise get a block of its low 16 bits only.
TEST(GuardedAlloc, RefusesSizesBeyondSixteenBitsAndNegativeOnes) {
  StartScreen();
  std::uint32_t free = pc::MemAvail();
  // With more than 70000 bytes free, the refusals below cannot come from a lack of memory. The low
  // 16 bits of 70000 are 4464, and those of -1 are 65535, a size that is granted further down.
  ASSERT_GT(free, 70000u);
  for (std::int32_t size : {70000, 65536, -1}) {
    StatusCode = 0;
    EXPECT_EQ(GuardedAlloc(size), nullptr) << size;
    EXPECT_EQ(StatusCode, StatusNoMemory) << size;
  }
  EXPECT_EQ(pc::MemAvail(), free);
  void* block = GuardedAlloc(65535);
  EXPECT_NE(block, nullptr);
  EXPECT_EQ(StatusCode, StatusOk);
}

TEST(PutCell, StoresAndMovesOnButNeverOutsideTheScreen) {
  StartScreen();
  test::ScreenImage before = test::TakeScreen();
  std::uint16_t offset = CellOffset(80, 25);
  PutCell(offset, MakeCell('Z', 0x4E));
  // Cell 80,25 starts at byte 3998, so the offset moves on to 4000, the size of the screen in
  // bytes.
  EXPECT_EQ(offset, 4000);
  EXPECT_EQ(pc::CharAt(80, 25), 'Z');
  EXPECT_EQ(pc::AttrAt(80, 25), 0x4E);

  // Past the end, and the last odd byte whose cell would straddle the end, store nothing.
  std::uint8_t* video = pc::VideoMemory(VideoSegment);
  for (std::uint16_t start : {4000, 3999, 0xFFFE}) {
    offset = start;
    PutCell(offset, MakeCell('Q', 0x11));
    // The offset advances even when nothing is stored, modulo 65536: FFFEh becomes 0.
    EXPECT_EQ(offset, static_cast<std::uint16_t>(start + 2));
  }
  // Byte 3999 is the last cell's attribute; half a store at offset 3999 would overwrite it.
  EXPECT_EQ(video[3999], 0x4E);
  auto changed = test::ChangedCells(before);
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0], std::make_pair(80, 25));
}

TEST(PutCellSynced, WaitsForRetraceOnlyOnColour) {
  StartScreen("", pc::Adapter::Mono);
  pc::MachineCounters before = pc::Counters();
  std::uint16_t offset = CellOffset(3, 4);
  PutCellSynced(offset, MakeCell('m', 0x07));
  EXPECT_EQ(pc::Counters().statusPortReads, before.statusPortReads);
  EXPECT_EQ(pc::Counters().interruptDisables, before.interruptDisables);
  EXPECT_TRUE(pc::InterruptsEnabled());
  EXPECT_EQ(pc::CharAt(3, 4), 'm');
  EXPECT_EQ(offset, CellOffset(4, 4));

  StartScreen("", pc::Adapter::Colour);
  before = pc::Counters();
  offset = CellOffset(3, 4);
  PutCellSynced(offset, MakeCell('c', 0x1F));
  EXPECT_GT(pc::Counters().statusPortReads, before.statusPortReads);
  EXPECT_EQ(pc::Counters().interruptDisables, before.interruptDisables + 1);
  // On colour the store returns with interrupts still off, so the caller has to enable them
  // afterwards.
  EXPECT_FALSE(pc::InterruptsEnabled());
  EXPECT_EQ(pc::CharAt(3, 4), 'c');
  EXPECT_EQ(pc::AttrAt(3, 4), 0x1F);
}

}  // namespace
}  // namespace veldor
