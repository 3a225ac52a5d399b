// Tests of the frame drawer, the region copies and the attribute painter, cell by cell.
#include <gtest/gtest.h>

#include <vector>

#include "platform/platform.h"
#include "platform/testing.h"
#include "screen/screen.h"
#include "support/cell_checks.h"

namespace veldor {
namespace {

using test::RowShows;

class Frames : public ::testing::Test {
 protected:
  void SetUp() override {
    test::StartScreen();
    test::MarkScreen();
    before_ = test::TakeScreen();
  }
  std::vector<std::pair<int, int>> Changed() const { return test::ChangedCells(before_); }
  test::ScreenImage before_{};
};

TEST_F(Frames, DoubleFrameExample) {
  DrawFrame('D', 'D', 3, 2, 6, 4, 0x70);
  EXPECT_EQ(StatusCode, 0);
  test::ExpectRows({{3, 2, "╔════╗", 0x70},
                    {3, 3, "║", 0x70},
                    {8, 3, "║", 0x70},
                    {3, 4, "║", 0x70},
                    {8, 4, "║", 0x70},
                    {3, 5, "╚════╝", 0x70}});
  // Only the frame's own 16 cells changed: the inside and everything around it are untouched.
  EXPECT_EQ(Changed().size(), 16u);
  for (auto [x, y] : Changed()) {
    EXPECT_TRUE((y == 2 || y == 5 || x == 3 || x == 8) && x >= 3 && x <= 8 && y >= 2 && y <= 5)
        << x << "," << y;
  }
}

TEST_F(Frames, StyleCombinations) {
  struct Case {
    char horizontal, vertical;
    const char* top;
    const char* side;
    const char* bottom;
  };
  const Case cases[] = {
      {'d', 'd', "╔═╗", "║", "╚═╝"}, {'S', 'S', "┌─┐", "│", "└─┘"}, {'s', 'x', "┌─┐", "│", "└─┘"},
      {'D', 'S', "╒═╕", "│", "╘═╛"}, {'S', 'D', "╓─╖", "║", "╙─╜"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((std::string{c.horizontal, c.vertical}));
    DrawFrame(c.horizontal, c.vertical, 10, 5, 3, 3, 0x1F);
    EXPECT_EQ(StatusCode, 0);
    test::ExpectRows({{10, 5, c.top, 0x1F},
                      {10, 6, c.side, 0x1F},
                      {12, 6, c.side, 0x1F},
                      {10, 7, c.bottom, 0x1F}});
  }
}

TEST_F(Frames, SmallestFrameIsFourCorners) {
  DrawFrame('S', 'S', 1, 1, 2, 2, 0x07);
  EXPECT_EQ(StatusCode, 0);
  test::ExpectRows({{1, 1, "┌┐", 0x07}, {1, 2, "└┘", 0x07}});
  EXPECT_EQ(Changed().size(), 4u);
}

TEST_F(Frames, RefusedArgumentsDrawNothing) {
  struct Case {
    std::uint8_t left, top, width, height, status;
  };
  const Case cases[] = {
      {5, 0, 10, 5, 1}, {5, 26, 10, 5, 1}, {0, 5, 10, 5, 2}, {81, 5, 10, 5, 2},
      {5, 5, 1, 5, 3},  {5, 5, 81, 5, 3},  {5, 0, 1, 1, 1},  {0, 5, 0, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "left " << +c.left << " top " << +c.top << " width "
                                    << +c.width << " height " << +c.height);
    DrawFrame('D', 'D', c.left, c.top, c.width, c.height, 0x70);
    EXPECT_EQ(StatusCode, c.status);
    EXPECT_TRUE(Changed().empty());
  }
}

TEST_F(Frames, RefusedHeightLeavesTheTwoTopCorners) {
  for (std::uint8_t height : {1, 26}) {
    SetUp();
    DrawFrame('D', 'D', 5, 7, 10, height, 0x70);
    EXPECT_EQ(StatusCode, 4);
    EXPECT_TRUE(RowShows(5, 7, "╔", 0x70));
    EXPECT_TRUE(RowShows(14, 7, "╗", 0x70));
    EXPECT_EQ(Changed().size(), 2u);
  }
}

// No caller draws a frame that leaves the screen; one that does is cut at the screen's edge
// instead of running on into the next row.
TEST_F(Frames, FramePastTheScreenEdgeIsClipped) {
  DrawFrame('S', 'S', 78, 24, 6, 4, 0x07);
  EXPECT_EQ(StatusCode, 0);
  EXPECT_TRUE(RowShows(78, 24, "┌──", 0x07));
  EXPECT_TRUE(RowShows(78, 25, "│", 0x07));
  for (auto [x, y] : Changed()) EXPECT_TRUE(x >= 78 && y >= 24) << x << "," << y;
  EXPECT_EQ(Changed().size(), 4u);
}

TEST_F(Frames, SaveClearRestoreGivesBackTheScreen) {
  std::vector<std::uint8_t> buffer(RegionBytes(6, 3));
  SaveAndClearRegion(buffer, 20, 10, 6, 3, 0x4F);
  for (int y = 10; y <= 12; ++y) EXPECT_TRUE(RowShows(20, y, "      ", 0x4F));
  EXPECT_EQ(Changed().size(), 18u);
  // The buffer holds the saved cells row by row, character then attribute.
  EXPECT_EQ(buffer[0], before_[CellOffset(20, 10)]);
  EXPECT_EQ(buffer[1], before_[CellOffset(20, 10) + 1]);
  EXPECT_EQ(buffer[2 * 6], before_[CellOffset(20, 11)]);
  EXPECT_EQ(buffer[buffer.size() - 1], before_[CellOffset(25, 12) + 1]);

  DrawFrame('D', 'D', 20, 10, 6, 3, 0x4F);
  RestoreRegion(buffer, 20, 10, 6, 3);
  EXPECT_TRUE(Changed().empty());
}

TEST_F(Frames, SaveLeavesTheScreenAndRestoreWritesBothBytes) {
  std::vector<std::uint8_t> buffer(RegionBytes(80, 1));
  SaveRegion(buffer, 1, 25, 80, 1);
  EXPECT_TRUE(Changed().empty());
  PaintAttribute(1, 25, 80, 0x70);
  SaveAndClearRegion({}, 1, 1, 1, 1, 0);  // an empty buffer saves and blanks nothing
  std::uint8_t* video = pc::VideoMemory(VideoSegment);
  video[CellOffset(40, 25)] = '#';
  RestoreRegion(buffer, 1, 25, 80, 1);
  EXPECT_TRUE(Changed().empty());
}

// Arguments no caller passes: nothing is written outside the screen or the buffer.
TEST_F(Frames, RegionCopiesStayInsideScreenAndBuffer) {
  // A buffer of 4 cells for a 3 x 3 rectangle: only the first 4 cells are saved and blanked.
  std::vector<std::uint8_t> storage(RegionBytes(3, 3) + 2, 0xAA);
  RegionBuffer small(storage.data(), RegionBytes(2, 2));
  SaveAndClearRegion(small, 10, 10, 3, 3, 0x07);
  EXPECT_EQ(Changed().size(), 4u);
  EXPECT_TRUE(RowShows(10, 10, "   ", 0x07));
  EXPECT_TRUE(RowShows(10, 11, " ", 0x07));
  for (std::size_t i = small.size(); i < storage.size(); ++i) EXPECT_EQ(storage[i], 0xAA) << i;

  // A rectangle reaching past column 80 and row 25 touches only the cells on the screen.
  SetUp();
  std::vector<std::uint8_t> big(RegionBytes(10, 10));
  SaveAndClearRegion(big, 75, 20, 10, 10, 0x07);
  for (auto [x, y] : Changed()) EXPECT_TRUE(x >= 75 && y >= 20) << x << "," << y;
  EXPECT_EQ(Changed().size(), 6u * 6u);
  RestoreRegion(big, 75, 20, 10, 10);
  EXPECT_TRUE(Changed().empty());

  // Zero width or height does nothing.
  SaveAndClearRegion(big, 5, 5, 0, 3, 0x07);
  SaveAndClearRegion(big, 5, 5, 3, 0, 0x07);
  EXPECT_TRUE(Changed().empty());
}

TEST_F(Frames, PaintAttributeRunsOnToTheNextRow) {
  PaintAttribute(78, 2, 5, 0x4F);
  for (auto [x, y] : std::vector<std::pair<int, int>>{{78, 2}, {79, 2}, {80, 2}, {1, 3}, {2, 3}}) {
    EXPECT_EQ(pc::AttrAt(x, y), 0x4F) << x << "," << y;
    EXPECT_EQ(pc::CharAt(x, y), before_[CellOffset(x, y)]) << x << "," << y;
  }
  EXPECT_EQ(Changed().size(), 5u);
}

TEST_F(Frames, PaintAttributeStopsAtTheLastCellAndZeroPaintsNothing) {
  PaintAttribute(10, 10, 0, 0x4F);
  EXPECT_TRUE(Changed().empty());
  PaintAttribute(0, 10, 5, 0x4F);
  PaintAttribute(10, 26, 5, 0x4F);
  EXPECT_TRUE(Changed().empty());

  // 255 cells asked for from column 79 of row 25: the two cells of the screen are painted.
  PaintAttribute(79, 25, 255, 0x4F);
  EXPECT_EQ(Changed().size(), 2u);
  EXPECT_EQ(pc::AttrAt(80, 25), 0x4F);
}

}  // namespace
}  // namespace veldor
