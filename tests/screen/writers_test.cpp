// Tests of the centred and word-wrapped writers: cells, attributes and the position handed back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/testing.h"
#include "screen/screen.h"
#include "support/cell_checks.h"

namespace veldor {
namespace {

using test::RowShows;

// Runs the centred and word-wrapped writers on a marked screen and checks the result cell by cell.
// SetUp starts a colour machine and keeps a snapshot in before_; the Changed helpers compare the
// live screen with it, so stray writes show up as well as missing ones. Loops call SetUp again to
// discard the previous case's cells, and Start switches to the mono adapter. WriteCentred reports
// through StatusCode, while WriteWrapped hands back its end position through the column and row
// passed to it.
class Writers : public ::testing::Test {
 protected:
  void SetUp() override { Start(pc::Adapter::Colour); }
  void Start(pc::Adapter adapter) {
    test::StartScreen("", adapter);
    test::MarkScreen();
    // The snapshot has to follow the marking, or the marks themselves would count as changes.
    before_ = test::TakeScreen();
  }
  std::vector<std::pair<int, int>> Changed() const { return test::ChangedCells(before_); }
  // Cells that changed outside columns first..last of rows top..bottom.
  int ChangedOutside(int first, int last, int top, int bottom) const {
    int n = 0;
    for (auto [x, y] : Changed()) n += (x < first || x > last || y < top || y > bottom) ? 1 : 0;
    return n;
  }
  test::ScreenImage before_{};
};

// ---------------------------------------------------------------------------------------------
// WriteCentred
// ---------------------------------------------------------------------------------------------

TEST_F(Writers, CentredPadsWithTheExtraBlankOnTheRight) {
  struct Case {
    std::string text;
    int width;
    int leftPad, rightPad;
  };
  // Left padding is the spare width halved and rounded down: "abc" in 10 leaves 7 blanks, 3 on the
  // left and 4 on the right, so the text starts in column 14.
  const Case cases[] = {{"abc", 10, 3, 4}, {"abcd", 10, 3, 3}, {"ab", 3, 0, 1}, {"", 5, 2, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SetUp();
    StatusCode = 9;
    WriteCentred(c.text, 11, 4, static_cast<std::uint8_t>(c.width), 0x1E, 0x4F);
    EXPECT_EQ(StatusCode, 0);
    EXPECT_TRUE(RowShows(11, 4, std::string(c.leftPad, ' '), 0x1E));
    EXPECT_TRUE(RowShows(11 + c.leftPad, 4, c.text, 0x4F));
    EXPECT_TRUE(RowShows(11 + c.leftPad + static_cast<int>(c.text.size()), 4,
                         std::string(c.rightPad, ' '), 0x1E));
    EXPECT_EQ(ChangedOutside(11, 10 + c.width, 4, 4), 0);
    // Padding counts as written too, so exactly as many cells change as the field is wide.
    EXPECT_EQ(Changed().size(), static_cast<std::size_t>(c.width));
  }
}

TEST_F(Writers, CentredTextLongerThanItsFieldIsWrittenWhole) {
  WriteCentred("abcdefghijkl", 11, 4, 10, 0x1E, 0x4F);
  // Status 1 reports text longer than its field, but the width does not cut it: all 12 characters
  // go to columns 11 to 22 without padding.
  EXPECT_EQ(StatusCode, 1);
  EXPECT_TRUE(RowShows(11, 4, "abcdefghijkl", 0x4F));
  EXPECT_EQ(Changed().size(), 12u);
}

TEST_F(Writers, CentredNeverWritesPastTheLastCell) {
  // Past column 80 of row 24 the text runs on to row 25; past the last cell it is cut.
  WriteCentred("abcdef", 78, 24, 6, 0x07, 0x70);
  EXPECT_TRUE(RowShows(78, 24, "abc", 0x70));
  EXPECT_TRUE(RowShows(1, 25, "def", 0x70));
  SetUp();
  WriteCentred("abcdef", 78, 25, 2, 0x07, 0x70);
  EXPECT_EQ(StatusCode, 1);
  EXPECT_TRUE(RowShows(78, 25, "abc", 0x70));
  EXPECT_EQ(Changed().size(), 3u);
  // The first byte of video memory shows that the cut text did not wrap round to the top of the
  // screen.
  EXPECT_EQ(pc::VideoMemory(VideoSegment)[0], before_[0]);
  // A field starting off the screen writes nothing.
  SetUp();
  WriteCentred("abc", 0, 5, 10, 0x07, 0x70);
  WriteCentred("abc", 5, 0, 10, 0x07, 0x70);
  WriteCentred("abc", 81, 5, 10, 0x07, 0x70);
  EXPECT_TRUE(Changed().empty());
}

// ---------------------------------------------------------------------------------------------
// WriteWrapped
// ---------------------------------------------------------------------------------------------

struct WrapCase {
  const char* name;
  std::string text;
  // The start position may lie inside the area; left and right are both inclusive, and later lines
  // begin at left.
  int column, row, left, right;
  std::vector<std::string> lines;  // from row `row` on, columns left..right ("" to skip a check)
  // Where the next character would go: a line filled exactly gives the left column of the next
  // row, which can be row 26.
  int endColumn, endRow;
};

// A word that does not fit the rest of a line moves down whole if the area can hold it: "abcdefgh"
// from column 5 has 6 cells left, so these are blanked and it starts on row 3. A word of 20
// letters in a 10-wide area is split 10 and 10 instead. Text left over after row 25 is dropped,
// and the position then depends on the right edge: 11,25 for right column 10, but 1,26 for right
// column 80.
const WrapCase WrapCases[] = {
    {"words", "Hello wonderful world", 1, 2, 1, 10, {"Hello     ", "wonderful ", "world"}, 6, 4},
    {"long word split",
     "Supercalifragilistic is long",
     1,
     2,
     1,
     10,
     {"Supercalif", "ragilistic", "is long"},
     8,
     4},
    {"first word moved whole",
     "abcdefgh xyz",
     5,
     2,
     1,
     10,
     {"~~~~      ", "abcdefgh  ", "xyz"},
     4,
     4},
    {"one blank dropped", " one", 1, 2, 1, 10, {"one"}, 4, 2},
    {"two blanks dropped", "  two", 1, 2, 1, 10, {"two"}, 4, 2},
    {"three blanks kept", "   three", 1, 2, 1, 10, {"   three"}, 9, 2},
    {"blank after a full line dropped", "abcdefghij klm", 1, 2, 1, 10, {"abcdefghij", "klm"}, 4, 3},
    {"blank in the right column", "abcdefghi jkl", 1, 2, 1, 10, {"abcdefghi ", "jkl"}, 4, 3},
    {"exactly full line", "abcdefghij", 1, 2, 1, 10, {"abcdefghij"}, 1, 3},
    {"exactly full last row", "abcdefghij", 1, 25, 1, 10, {"abcdefghij"}, 1, 26},
    {"past the last row", "abcdefghij klmno", 1, 25, 1, 10, {"abcdefghij"}, 11, 25},
    {"past the last row at 80",
     std::string(80, 'x') + " yz",
     1,
     25,
     1,
     80,
     {std::string(80, 'x')},
     1,
     26},
    {"inner area", "to be or not", 21, 7, 21, 26, {"to be ", "or not"}, 21, 9},
    {"cut word moved in an inner area", "ab cd", 23, 7, 21, 26, {"~~ab  ", "cd"}, 23, 8},
};

TEST_F(Writers, WrappedExamples) {
  for (const WrapCase& c : WrapCases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // A "~" in an expected line stands for a cell that must be left as it was.
    std::uint8_t column = static_cast<std::uint8_t>(c.column);
    std::uint8_t row = static_cast<std::uint8_t>(c.row);
    // Column and row are updated by the call, so it gets copies and the case keeps its start
    // position for the checks below.
    WriteWrapped(c.text, column, row, static_cast<std::uint8_t>(c.left),
                 static_cast<std::uint8_t>(c.right), 0x5E);
    EXPECT_EQ(column, c.endColumn);
    EXPECT_EQ(row, c.endRow);
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      const std::string& line = c.lines[i];
      int y = c.row + static_cast<int>(i);
      for (std::size_t k = 0; k < line.size(); ++k) {
        int x = c.left + static_cast<int>(k);
        if (line[k] == '~') {
          EXPECT_EQ(pc::CharAt(x, y), before_[CellOffset(x, y)]) << test::DescribeRow(y);
        } else {
          // Checking one character at a time lets a line mix written cells with "~" cells.
          EXPECT_TRUE(RowShows(x, y, line.substr(k, 1), 0x5E));
        }
      }
    }
    // Nothing outside the text area and the rows written.
    int lastRow = std::min(25, c.row + static_cast<int>(c.lines.size()) - 1);
    EXPECT_EQ(ChangedOutside(c.left, c.right, c.row, lastRow), 0);
  }
}

TEST_F(Writers, WrappedDroppedBlanksOnlyLeaveThePositionAlone) {
  // One or two leading blanks are dropped without moving the position; the table above shows that
  // three are kept.
  for (std::string text : {" ", "  "}) {
    SetUp();
    std::uint8_t column = 3, row = 7;
    WriteWrapped(text, column, row, 3, 20, 0x5E);
    EXPECT_EQ(column, 3);
    EXPECT_EQ(row, 7);
    EXPECT_TRUE(Changed().empty());
  }
}

TEST_F(Writers, WrappedRefusalsChangeNothing) {
  struct Case {
    std::string text;
    std::uint8_t column, row, left, right;
  };
  // Refused are a row or column off the screen, a start outside left..right, an area with left
  // equal to or beyond right, an edge outside 1..80, and empty text.
  const Case cases[] = {
      {"abc", 1, 0, 1, 10}, {"abc", 1, 26, 1, 10}, {"abc", 0, 5, 1, 10},  {"abc", 81, 5, 1, 80},
      {"abc", 5, 5, 5, 5},  {"abc", 2, 5, 3, 10},  {"abc", 11, 5, 3, 10}, {"", 3, 5, 3, 10},
      {"abc", 5, 5, 0, 10}, {"abc", 5, 5, 3, 81},  {"abc", 5, 5, 9, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "column " << +c.column << " row " << +c.row << " left " << +c.left << " right "
                 << +c.right << " text '" << c.text << "'");
    SetUp();
    pc::MachineCounters counters = pc::Counters();
    std::uint8_t column = c.column, row = c.row;
    StatusCode = 42;
    WriteWrapped(c.text, column, row, c.left, c.right, 0x5E);
    EXPECT_EQ(column, c.column);
    EXPECT_EQ(row, c.row);
    // Unlike WriteCentred, a refusal here is not reported: StatusCode keeps whatever it held.
    EXPECT_EQ(StatusCode, 42);
    EXPECT_TRUE(Changed().empty());
    // Equal counters show that the refusal comes before any interrupt switching.
    EXPECT_EQ(pc::Counters().interruptDisables, counters.interruptDisables);
    EXPECT_EQ(pc::Counters().interruptEnables, counters.interruptEnables);
  }
}

TEST_F(Writers, WrappedEnablesInterruptsOnceOnColourOnly) {
  std::uint8_t column = 1, row = 1;
  pc::MachineCounters counters = pc::Counters();
  WriteWrapped("Hello wonderful world", column, row, 1, 10, 0x07);
  EXPECT_TRUE(pc::InterruptsEnabled());
  // Interrupts are enabled once for the whole text, not once per cell, and must be on again when
  // the call returns.
  EXPECT_EQ(pc::Counters().interruptEnables, counters.interruptEnables + 1);
  EXPECT_GT(pc::Counters().interruptDisables, counters.interruptDisables);
  EXPECT_GT(pc::Counters().statusPortReads, counters.statusPortReads);

  Start(pc::Adapter::Mono);
  // The counters are read again after the restart so that the comparison covers the mono call
  // alone.
  counters = pc::Counters();
  // The colour call moved the position to 6,3, so both values are set back before the second run.
  column = 1;
  row = 1;
  WriteWrapped("Hello wonderful world", column, row, 1, 10, 0x07);
  EXPECT_TRUE(RowShows(1, 3, "world", 0x07));
  EXPECT_EQ(pc::Counters().interruptDisables, counters.interruptDisables);
  // Mono needs no retrace wait, so the status port is not read and interrupts are not disabled.
  EXPECT_EQ(pc::Counters().statusPortReads, counters.statusPortReads);
}

}  // namespace
}  // namespace veldor
