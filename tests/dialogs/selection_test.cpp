// Selection window tests on the emulated screen: the bar over the inside rows, the two key loops
// (Enter, Up/Down, Esc, plain and extended keys), the hidden cursor and the refused window.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "dialogs/dialogs.h"
#include "platform/platform.h"
#include "platform/testing.h"
#include "screen/screen.h"
#include "support/cell_checks.h"

namespace veldor {
namespace {

// A menu with frame columns 20..39 and rows 5..10: inside columns 21..38, rows 6..9.
void OpenMenu(SelectionWindow& w, const std::vector<std::string>& items) {
  // The right and bottom arguments lie one past the frame, so 20..40 by 5..11 gives 20 x 6 cells,
  // 18 x 4 of them inside.
  OpenSelection(w, 20, 5, 40, 11, 0x38, 1);
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Line ends go between items, not after the last one: with four items a final line end on
    // inside row 4 would scroll the first item out of the window.
    if (i > 0) pc::EndLine();
    pc::Write(items[i]);
  }
}

// The leading blank puts each letter in inside column 2, the cell that SelectLetter(w, 2) reads.
// Three items in four inside rows leave row 4 blank, and the bar can still reach it.
const std::vector<std::string> kItems{" A. First", " B. Second", " c. lower"};

// Every inside cell of `row` is in the highlight attribute and every other cell of the window
// in the window's attribute.
void ExpectBarOn(int row) {
  // The loops cover the frame too, so a bar that spilled onto column 20 or 39 would fail. Rows
  // start at 5, so row 0 matches nothing and asks for a window without a bar.
  for (int y = 5; y <= 10; ++y) {
    for (int x = 20; x <= 39; ++x) {
      const bool bar = y == row && x >= 21 && x <= 38;
      EXPECT_EQ(pc::AttrAt(x, y), bar ? 0x03 : 0x38) << "cell " << x << "," << y;
    }
  }
}

// BarRow counts inside rows from 1, so screen row 7 is BarRow 7 - 5 = 2. Its range is the inside
// height, not the number of items.
TEST(SelectionWindow, BarMovesOverEveryInsideRowAndStopsAtBothEnds) {
  test::StartScreen();
  SelectionWindow w;
  OpenMenu(w, kItems);
  ShowBar(w);
  ExpectBarOn(6);
  BarUp(w);
  EXPECT_EQ(w.BarRow, 1);
  ExpectBarOn(6);
  for (int row = 7; row <= 9; ++row) {
    BarDown(w);
    EXPECT_EQ(w.BarRow, row - 5);
    ExpectBarOn(row);
  }
  BarDown(w);
  EXPECT_EQ(w.BarRow, 4);
  ExpectBarOn(9);
  for (int row = 8; row >= 6; --row) {
    BarUp(w);
    ExpectBarOn(row);
  }
  HideBar(w);
  ExpectBarOn(0);
  EXPECT_EQ(pc::CharAt(22, 6), 'A');  // the bar never touches the characters
  CloseSelection(w);
}

// Up leaves BarRow at 1, the five Downs give 2, 3, 4, 4, 4, and the last Up gives 3. Enter
// therefore reads C3, on screen row 5 + 3 = 8.
TEST(SelectionWindow, KeyLoopMovesBarAndStopsAtBothEnds) {
  test::StartScreen("<Up><Down><Down><Down><Down><Down><Up><Enter>");
  SelectionWindow w;
  OpenMenu(w, {"A1", "B2", "C3", "D4"});
  const CountedString<80> t = ReadSelection(w, 2);
  EXPECT_EQ(t, "C3");
  EXPECT_EQ(w.BarRow, 3);
  ExpectBarOn(8);  // still shown after Enter
  EXPECT_EQ(pc::KeysLeft(), 0u);
  CloseSelection(w);
}

TEST(SelectionWindow, EnterTakesTheFirstNCellsOfTheBarRow) {
  struct Case {
    int n;
    std::string expected;
  };
  // The text comes from the screen cells, not from the item strings. " A. First" has 9 characters,
  // so 13 cells add 4 blanks, and 19 cells take the 18 inside cells plus the frame cell in column
  // 39.
  const std::vector<Case> cases{
      {1, " "},
      {2, " A"},
      {13, " A. First    "},                             // trailing blanks included
      {19, " A. First" + std::string(9, ' ') + "\xB3"},  // through the right frame cell
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    test::StartScreen("<Enter>");
    SelectionWindow w;
    OpenMenu(w, kItems);
    EXPECT_EQ(ReadSelection(w, static_cast<std::uint8_t>(c.n)).str(), c.expected);
    EXPECT_FALSE(AbortFlag);
    CloseSelection(w);
  }
}

TEST(SelectionWindow, ReadSelectionEndsOnOtherKeysWithTheirCode) {
  struct Case {
    const char* keys;
    std::uint8_t code;
    bool extended;
  };
  // An extended key returns its scan code, which can equal a plain character: 0x49 is PgUp here
  // but also the letter I, and ExtendedKey tells the two apart. In the last case the loop uses up
  // Down and ends on Backspace.
  const std::vector<Case> cases{
      {"<PgUp>", 0x49, true}, {"<PgDn>", 0x51, true}, {"<F2>", 0x3C, true},
      {"<F1>", 0x3B, true},   {"<Left>", 0x4B, true}, {"<Right>", 0x4D, true},
      {"<Home>", 0x47, true}, {"<End>", 0x4F, true},  {"<xE0:49>", 0x49, true},
      {"x", 'x', false},      {"<Tab>", 0x09, false}, {"<Down><BS>", 0x08, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    test::StartScreen(c.keys);
    SelectionWindow w;
    OpenMenu(w, kItems);
    const CountedString<80> t = ReadSelection(w, 2);
    ASSERT_EQ(t.length(), 1u);
    EXPECT_EQ(t[0], c.code);
    EXPECT_EQ(ExtendedKey, c.extended);
    EXPECT_FALSE(AbortFlag);
    CloseSelection(w);
  }
}

TEST(SelectionWindow, EscEndsBothLoopsWithAbortFlag) {
  test::StartScreen("<Down><Esc><Esc>");
  SelectionWindow w;
  OpenMenu(w, kItems);
  ReadSelection(w, 2);
  EXPECT_TRUE(AbortFlag);
  EXPECT_EQ(w.BarRow, 2);
  // The flag is cleared by hand so that the next check proves SelectLetter set it, not the Esc
  // that ended ReadSelection.
  AbortFlag = false;
  SelectLetter(w, 2);
  EXPECT_TRUE(AbortFlag);
  EXPECT_EQ(pc::KeysLeft(), 0u);
  CloseSelection(w);
}

TEST(SelectionWindow, SelectLetterReturnsUpperCasedLetterOrKey) {
  struct Case {
    const char* keys;
    char expected;
  };
  // On Enter the result is cell 2 of the bar row, otherwise the typed character; a to z are
  // upper-cased in both. The last case skips extended keys until a plain key arrives, where
  // ReadSelection would return on the first of them.
  const std::vector<Case> cases{
      {"<Enter>", 'A'},
      {"<Down><Enter>", 'B'},
      {"<Down><Down><Enter>", 'C'},        // the row shows a lower-case c
      {"<Down><Down><Down><Enter>", ' '},  // a blank row
      {"c", 'C'},
      {"Z", 'Z'},
      {"3", '3'},
      {".", '.'},
      {"<BS>", '\x08'},
      {"<Tab>", '\x09'},
      {"<x84>", '\x84'},  // not a to z: unchanged
      {"<Left><Right><PgUp><PgDn><Home><End><F1><F10><Del>b", 'B'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    test::StartScreen(c.keys);
    SelectionWindow w;
    OpenMenu(w, kItems);
    EXPECT_EQ(SelectLetter(w, 2), c.expected);
    EXPECT_FALSE(AbortFlag);
    EXPECT_FALSE(ExtendedKey);
    EXPECT_EQ(pc::KeysLeft(), 0u);
    CloseSelection(w);
  }
}

TEST(SelectionWindow, IgnoredExtendedKeysLeaveTheBar) {
  test::StartScreen("<Down><PgDn><End><F2>x");
  SelectionWindow w;
  OpenMenu(w, kItems);
  EXPECT_EQ(SelectLetter(w, 2), 'X');
  EXPECT_EQ(w.BarRow, 2);
  ExpectBarOn(7);
  CloseSelection(w);
}

TEST(SelectionWindow, CursorHiddenWhileOpenAndEverythingGivenBackAtClose) {
  test::StartScreen("<Enter>");
  for (int y = 1; y <= 25; ++y) {
    std::uint16_t offset = CellOffset(1, y);
    for (int x = 1; x <= 80; ++x) {
      PutCell(offset, MakeCell(static_cast<std::uint8_t>('0' + (x + y) % 10), 0x1E));
    }
  }
  pc::TextAttribute = 0x1E;
  pc::GoTo(3, 22);
  // Row 5 crosses the top frame line and row 8 the inside, so both kinds of covered cell are
  // compared.
  const std::string row5 = pc::RowBytes(5), row8 = pc::RowBytes(8);
  const pc::BiosCursor before = pc::BiosReadCursor();
  ASSERT_TRUE(pc::CursorVisible());

  SelectionWindow w;
  OpenMenu(w, kItems);
  EXPECT_FALSE(pc::CursorVisible());
  SetTitle(w, "Menu");
  SelectLetter(w, 2);
  EXPECT_FALSE(pc::CursorVisible());
  CloseSelection(w);

  const pc::BiosCursor after = pc::BiosReadCursor();
  EXPECT_TRUE(pc::CursorVisible());
  EXPECT_EQ(after.startLine, before.startLine);
  EXPECT_EQ(after.endLine, before.endLine);
  EXPECT_EQ(after.row, 21);
  EXPECT_EQ(after.column, 2);
  EXPECT_EQ(pc::RowBytes(5), row5);
  EXPECT_EQ(pc::RowBytes(8), row8);
  EXPECT_EQ(pc::AttrAt(25, 8), 0x1E);
  EXPECT_EQ(pc::TextAttribute, 0x1E);
}

// A DialogWindow draws its frame even without a save buffer; a selection window without one draws
// nothing and leaves the cursor visible.
TEST(SelectionWindow, RefusedSaveBufferOpensNothingAndLoopsReturnAtOnce) {
  test::StartScreen("x<Enter>", pc::Adapter::Colour,
                    64);  // the window asks for 20 x 6 x 2 = 240 bytes
  pc::TextAttribute = 0x07;
  pc::GoTo(9, 2);
  const std::string row5 = pc::RowBytes(5);
  SelectionWindow w;
  OpenSelection(w, 20, 5, 40, 11, 0x38, 1);
  EXPECT_EQ(StatusCode, StatusNoMemory);
  EXPECT_EQ(pc::RowBytes(5), row5);  // no frame
  EXPECT_TRUE(pc::CursorVisible());
  EXPECT_EQ(pc::CurrentWindow().left, 1);

  ReadSelection(w, 2);
  SelectLetter(w, 2);
  EXPECT_EQ(pc::KeysLeft(), 2u);       // no key was read
  EXPECT_EQ(pc::AttrAt(21, 6), 0x07);  // and no bar drawn

  // Closing is still allowed after a refused opening and must leave attribute and cursor as they
  // were; GoTo(9, 2) counts from 1, so the BIOS reports column 8, row 1.
  CloseSelection(w);
  EXPECT_TRUE(pc::CursorVisible());
  EXPECT_EQ(pc::TextAttribute, 0x07);
  EXPECT_EQ(pc::BiosReadCursor().column, 8);
  EXPECT_EQ(pc::BiosReadCursor().row, 1);
}

}  // namespace
}  // namespace veldor
