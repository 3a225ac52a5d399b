// Tests of the line editor: keys, refusals, case modes, exit keys, the early returns, and which
// cells each edit rewrites.
#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "platform/testing.h"
#include "screen/screen.h"
#include "support/cell_checks.h"

namespace veldor {
namespace {

using test::RowShows;

constexpr std::uint8_t FieldColumn = 5;
constexpr std::uint8_t FieldRow = 3;
constexpr std::uint8_t EditAttr = 0x1F;
constexpr std::uint8_t ShownAttr = 0x07;  // the caller's own drawing of the field

// Starts a machine typing `keys` and writes `text` and blanks into the field, as callers do.
void StartField(const std::string& keys, const std::string& text, int width) {
  test::StartScreen(keys);
  std::uint8_t* video = pc::VideoMemory(VideoSegment);
  for (int i = 0; i < width; ++i) {
    std::uint16_t at = CellOffset(FieldColumn + i, FieldRow);
    video[at] = i < static_cast<int>(text.size()) ? static_cast<std::uint8_t>(text[i]) : ' ';
    video[at + 1] = ShownAttr;
  }
}

int CursorIndex() {
  return pc::BiosReadCursor().column + 1 - FieldColumn + 1;
}

struct EditCase {
  const char* name;
  std::string initial;
  int width;
  int startPos;
  std::string keys;
  std::string text;  // the text handed back
  int status;
  int cursor;  // index of the character under the cursor at the end
  char caseMode = 'N';
  std::uint8_t exitKey = 27;
  std::uint8_t exitPlain = 1;
};

const EditCase EditCases[] = {
    // The word keys on "pqr stu" and "pq  rs".
    {"ctrl-left from t", "pqr stu", 10, 6, "<C-Left><Enter>", "pqr stu", 0, 5},
    {"ctrl-left from s", "pqr stu", 10, 5, "<C-Left><Enter>", "pqr stu", 0, 1},
    {"ctrl-left twice from the end", "pqr stu", 10, 8, "<C-Left><C-Left><Enter>", "pqr stu", 0, 1},
    {"ctrl-right from p", "pqr stu", 10, 1, "<C-Right><Enter>", "pqr stu", 0, 4},
    {"ctrl-right from the blank", "pqr stu", 10, 4, "<C-Right><Enter>", "pqr stu", 0, 8},
    {"ctrl-right past a double blank", "pq  rs", 10, 3, "<C-Right><Enter>", "pq  rs", 0, 7},
    {"ctrl-right on a full field", "abcdefghij", 10, 1, "<C-Right><Enter>", "abcdefghij", 0, 10},
    {"ctrl-right from the last cell refused", "abc defghi", 10, 10, "<C-Right><Enter>",
     "abc defghi", 0, 10},
    // Cursor keys.
    {"right then insert", "abc", 10, 1, "<Right><Right>X<Enter>", "abXc", 0, 4},
    {"left on the first cell refused", "abc", 10, 1, "<Left>X<Enter>", "Xabc", 0, 2},
    {"left then insert", "abc", 10, 4, "<Left>X<Enter>", "abXc", 0, 4},
    {"right after the text refused", "abc", 10, 4, "<Right>X<Enter>", "abcX", 0, 5},
    {"right stops on the last character", "abcdefghij", 10, 1,
     "<Right><Right><Right><Right><Right><Right><Right><Right><Right><Right><Right><Enter>",
     "abcdefghij", 0, 10},
    // Empty text: every movement and deletion is refused; typing starts at the first cell.
    {"empty text refuses all", "", 10, 1, "<Left><Right><C-Left><C-Right><Del><BS><Enter>", "", 0,
     1},
    {"empty text takes a character", "", 10, 1, "a<Enter>", "a", 0, 2},
    // Insertion limits.
    {"codes 7Fh to FFh are typed, alpha too", "", 10, 1, "<x7F>α<xE0><xE1><xFE><Enter>",
     "\x7F\xE0\xE0\xE1\xFE", 0, 6},
    {"full text refuses typing", "abcdefghij", 10, 3, "xy<x84><Enter>", "abcdefghij", 0, 3},
    {"insert on the last cell", "abcdefghi", 10, 10, "z<Enter>", "abcdefghiz", 0, 10},
    {"insert on the last cell mid-text", "abcdefghi", 10, 9, "z<Enter>", "abcdefghzi", 0, 10},
    // Deletion.
    {"del in the middle", "abcd", 10, 2, "<Del><Enter>", "acd", 0, 2},
    {"del after the text refused", "abc", 10, 4, "<Del><Enter>", "abc", 0, 4},
    {"backspace at the end", "abc", 10, 4, "<BS><Enter>", "ab", 0, 3},
    {"backspace in the middle", "abcd", 10, 3, "<BS><Enter>", "acd", 0, 2},
    {"backspace on the first cell refused", "abc", 10, 1, "<BS><Enter>", "abc", 0, 1},
    {"backspace on a full field's last cell", "abcdefghij", 10, 10, "<BS><Enter>", "abcdefghj", 0,
     9},
    // Keys that do nothing.
    {"ignored keys", "abc", 10, 2,
     "<Tab><Home><End><Ins><Up><Down><PgUp><PgDn><F1><F10><x01><x1A><Enter>", "abc", 0, 2},
    // A start beyond the text is taken as just after it.
    {"start beyond the text", "abc", 10, 200, "X<Enter>", "abcX", 0, 5},
    // Case modes.
    {"upper case", "", 10, 1, "a<x84>b1<Enter>",
     "A\x84"
     "B1",
     0, 5, 'U'},
    {"upper case small u", "", 10, 1, "ab<Enter>", "AB", 0, 3, 'u'},
    {"lower case", "", 10, 1, "AbC<x8E><Enter>", "abc\x8E", 0, 5, 'L'},
    {"no conversion", "", 10, 1, "aB<Enter>", "aB", 0, 3, 'x'},
    // Exit keys: the edits made so far stay.
    {"esc after edits", "abc", 10, 4, "de<Esc>", "abcde", 2, 6},
    {"exit char before case conversion", "", 10, 1, "aQq", "AQ", 2, 3, 'U', 'q', 1},
    {"extended exit key", "", 10, 1, "a<Esc>b<F1>", "ab", 2, 3, 'N', 0x3B, 0},
    {"extended exit key code typed as a plain key", "", 10, 1, ";<F1>", ";", 2, 2, 'N', 0x3B, 0},
    {"no exit key", "", 10, 1, "a<Esc>b<Enter>", "ab", 0, 3, 'N', 0, 1},
    {"plain exit key code as an extended key", "", 10, 1, "<Ins>aR", "a", 2, 2, 'N', 0x52, 1},
};

TEST(EditLine, Keys) {
  for (const EditCase& c : EditCases) {
    SCOPED_TRACE(c.name);
    StartField(c.keys, c.initial, c.width);
    String255 text(c.initial);
    StatusCode = 77;
    EditLine(text, FieldColumn, FieldRow, EditAttr, static_cast<std::uint8_t>(c.width),
             static_cast<std::uint8_t>(c.startPos), c.exitKey, c.exitPlain, c.caseMode);
    EXPECT_EQ(text.str(), c.text);
    EXPECT_EQ(StatusCode, c.status);
    EXPECT_EQ(CursorIndex(), c.cursor);
    EXPECT_EQ(pc::BiosReadCursor().row, FieldRow - 1);
    EXPECT_EQ(pc::KeysLeft(), 0u);
    // The field shows the text handed back, blanks after it.
    std::string shown = c.text + std::string(c.width - c.text.size(), ' ');
    EXPECT_TRUE(RowShows(FieldColumn, FieldRow, pc::Cp437ToUtf8(shown)));
    EXPECT_FALSE(AbortFlag);
  }
}

// Only the cells from the changed index on are rewritten, plus one blank after a deletion.
TEST(EditLine, RedrawsFromTheChangedIndexOnly) {
  struct Case {
    const char* name;
    std::string keys;
    int startPos;
    std::string attrs;  // per field cell: 'o' left as drawn, 'w' written by the editor
  };
  const Case cases[] = {
      {"insert", "X<Enter>", 3, "oowwwwwooo"},
      {"del", "<Del><Enter>", 2, "owwwwwoooo"},
      {"backspace at the end", "<BS><Enter>", 7, "ooooowoooo"},
      {"movement writes nothing", "<Left><C-Left><Right><C-Right><Enter>", 4, "oooooooooo"},
      {"refused keys write nothing", "<Tab><Up><Home><Enter>", 4, "oooooooooo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartField(c.keys, "abcdef", 10);
    String255 text = "abcdef";
    EditLine(text, FieldColumn, FieldRow, EditAttr, 10, static_cast<std::uint8_t>(c.startPos), 27,
             1, 'N');
    std::string attrs;
    for (int i = 0; i < 10; ++i) {
      attrs += pc::AttrAt(FieldColumn + i, FieldRow) == EditAttr ? 'w' : 'o';
    }
    EXPECT_EQ(attrs, c.attrs) << test::DescribeRow(FieldRow);
  }
}

TEST(EditLine, EarlyReturnsReadNoKeyAndDrawNothing) {
  struct Case {
    const char* name;
    std::string initial;
    std::uint8_t column, row, width, startPos;
    int status;
  };
  const Case cases[] = {
      {"row 0", "abc", 5, 0, 10, 1, 0},
      {"column 0", "abc", 0, 3, 10, 1, 0},
      {"width 0", "", 5, 3, 0, 1, 0},
      {"text one longer than the field", "abcdefghijk", 5, 3, 10, 1, 1},
      {"start after a full field", "abcdefghij", 5, 3, 10, 11, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::StartScreen("x<Enter>");
    test::MarkScreen();
    test::ScreenImage before = test::TakeScreen();
    pc::BiosCursor cursor = pc::BiosReadCursor();
    String255 text(c.initial);
    StatusCode = 77;
    EditLine(text, c.column, c.row, EditAttr, c.width, c.startPos, 27, 1, 'U');
    EXPECT_EQ(StatusCode, c.status);
    EXPECT_EQ(text.str(), c.initial);
    EXPECT_EQ(pc::KeysLeft(), 2u);
    EXPECT_TRUE(test::ChangedCells(before).empty());
    EXPECT_EQ(pc::BiosReadCursor().row, cursor.row);
    EXPECT_EQ(pc::BiosReadCursor().column, cursor.column);
  }
}

// The initial text is not drawn: cells of the field the editor has not written keep what the
// caller left there, and the editor leaves the flags and the cursor shape alone.
TEST(EditLine, LeavesUnwrittenCellsFlagsAndCursorShape) {
  test::StartScreen("<Esc>");
  test::MarkScreen();
  test::ScreenImage before = test::TakeScreen();
  SetCursorShape(0x20, 0x20);
  AbortFlag = false;
  ExtendedKey = true;
  String255 text = "abc";
  EditLine(text, FieldColumn, FieldRow, EditAttr, 10, 1, 27, 1, 'U');
  EXPECT_EQ(StatusCode, StatusEscape);
  EXPECT_TRUE(test::ChangedCells(before).empty());
  EXPECT_FALSE(AbortFlag);
  EXPECT_TRUE(ExtendedKey);
  EXPECT_EQ(GetCursorShape(), 0x2020);
}

TEST(EditLine, WaitsForKeysUntilEnterOrExit) {
  test::StartScreen("abc");
  String255 text;
  EXPECT_THROW(EditLine(text, FieldColumn, FieldRow, EditAttr, 10, 1, 27, 1, 'N'), pc::ProgramExit);
  EXPECT_EQ(text.str(), "abc");
}

}  // namespace
}  // namespace veldor
