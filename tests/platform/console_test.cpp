// Tests of the console: window rules, the writer (wrap, scroll, controls), clear, go-to, the
// line reader and Ctrl+Break.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/internal.h"
#include "platform/platform.h"
#include "platform/testing.h"

namespace veldor::pc {
namespace {

// The characters of a screen rectangle, one string per row.
std::vector<std::string> Area(int left, int top, int right, int bottom) {
  // Columns and rows count from 1 and both ends belong to the area: columns 3 to 7 become
  // substr(2, 5).
  std::vector<std::string> rows;
  for (int y = top; y <= bottom; ++y)
    rows.push_back(RowBytes(y).substr(left - 1, right - left + 1));
  return rows;
}

// Returns the code carried by ProgramExit, or -1 if the action came back normally. Other
// exceptions pass through and fail the test.
int ExitCodeOf(auto&& action) {
  try {
    action();
  } catch (const ProgramExit& exit) {
    return exit.code;
  }
  return -1;
}

TEST(Console, StartTakesTheAttributeUnderTheCursorWithoutBlink) {
  StartHeadless();
  // A smaller window is set first, so that the full-screen window checked below can only come from
  // ConsoleStart.
  SetWindow(10, 10, 20, 20);
  BiosSetCursorPosition(2, 3);
  // A row takes 160 bytes, two for each cell, with the attribute in the second. Row 2, column 3,
  // both from 0, gives offset 327. 9Eh has the blink bit 80h set; without it 1Eh remains.
  VideoMemory(ColourSegment)[2 * 160 + 3 * 2 + 1] = 0x9E;
  ConsoleStart();
  EXPECT_EQ(TextAttribute, 0x1E);
  ConsoleWindow window = CurrentWindow();
  EXPECT_EQ(window.left, 1);
  EXPECT_EQ(window.top, 1);
  EXPECT_EQ(window.right, 80);
  EXPECT_EQ(window.bottom, 25);
  LowVideo();
  // LowVideo drops the intensity bit 08h: 1Eh becomes 16h.
  EXPECT_EQ(TextAttribute, 0x16);
}

TEST(Console, WriterWrapsScrollsAndObeysControlsInsideTheWindow) {
  // A 5 x 3 window at columns 3-7, rows 2-4; the screen around it must stay untouched.
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> rows;
    int column, row;  // cursor afterwards, relative to the window
  };
  // The scroll comes as soon as the last cell is filled, not with the next character: 15 letters
  // fill the window, row abcde is lost at once and the cursor waits at column 1 of a blank row 3.
  // With 26 letters this happens after 15, 20 and 25, and z lands on the new row.
  const Case cases[] = {
      {"plain", "abc", {"abc  ", "     ", "     "}, 4, 1},
      {"fills a row and wraps", "abcde", {"abcde", "     ", "     "}, 1, 2},
      {"wraps on", "abcdefg", {"abcde", "fg   ", "     "}, 3, 2},
      {"last cell scrolls", "abcdefghijklmno", {"fghij", "klmno", "     "}, 1, 3},
      {"scrolls on", "abcdefghijklmnopqrstuvwxyz", {"pqrst", "uvwxy", "z    "}, 2, 3},
      {"CR to the left edge", "abc\rX", {"Xbc  ", "     ", "     "}, 2, 1},
      {"LF keeps the column", "ab\nc", {"ab   ", "  c  ", "     "}, 4, 2},
      {"CR LF", "ab\r\ncd", {"ab   ", "cd   ", "     "}, 3, 2},
      {"LF at the bottom scrolls", "a\n\n\nb", {"     ", "     ", " b   "}, 3, 3},
      {"BS moves left without erasing", "abc\b\bX", {"aXc  ", "     ", "     "}, 3, 1},
      {"BS stops at the left edge", "a\b\b\bX", {"X    ", "     ", "     "}, 2, 1},
      {"BS ends at the left edge", "ab\b\b\b", {"ab   ", "     ", "     "}, 1, 1},
      {"BS stays in its row", "abcdef\b\bX", {"abcde", "X    ", "     "}, 2, 2},
      {"BEL stores nothing", "a\ab", {"ab   ", "     ", "     "}, 3, 1},
      {"other bytes are characters",
       std::string("\x00\x1b\x7f\xff", 4),
       {std::string("\x00\x1b\x7f\xff ", 5), "     ", "     "},
       5,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartHeadless();
    ConsoleStart();
    // Differs from the 07h of the untouched screen, so even a blank written outside the window
    // would show in the attribute check.
    TextAttribute = 0x1E;
    SetWindow(3, 2, 7, 4);
    Write(c.text);
    EXPECT_EQ(Area(3, 2, 7, 4), c.rows);
    EXPECT_EQ(WhereColumn(), c.column);
    EXPECT_EQ(WhereRow(), c.row);
    // Nothing outside the window is touched.
    for (int y = 1; y <= 5; ++y)
      for (int x = 1; x <= 9; ++x)
        if (x < 3 || x > 7 || y < 2 || y > 4) {
          EXPECT_EQ(CharAt(x, y), ' ') << x << "," << y;
          EXPECT_EQ(AttrAt(x, y), 0x07) << x << "," << y;
        }
  }
}

TEST(Console, WritesAndScrolledRowsTakeTheTextAttribute) {
  StartHeadless();
  ConsoleStart();
  SetWindow(1, 1, 80, 2);
  TextAttribute = 0x4F;
  Write("x");
  EXPECT_EQ(AttrAt(1, 1), 0x4F);
  TextAttribute = 0x2A;
  // The first line feed moves from row 1 to row 2, the second scrolls. The row with the x leaves
  // the window, and only the row that comes in takes 2Ah.
  Write("\n\n");
  EXPECT_EQ(AttrAt(1, 1), 0x07) << "the old row 2 moved up";
  EXPECT_EQ(AttrAt(80, 2), 0x2A) << "the new row is blank in the current attribute";
  EXPECT_EQ(AttrAt(1, 3), 0x07) << "below the window";
}

TEST(Console, BelSoundsATone) {
  StartHeadless();
  ConsoleStart();
  Write("\a\a");
  EXPECT_EQ(Counters().tones, 2u);
  EXPECT_GT(Counters().lastToneHertz, 0u);
  EXPECT_GT(Counters().waitedMilliseconds, 0u);
}

TEST(Console, NumbersAndLineEnds) {
  StartHeadless();
  ConsoleStart();
  WriteNumber(-1234);
  WriteChar(' ');
  WriteNumber(0);
  EndLine();
  // Does not fit a signed 16-bit number, where it would come out as -1.
  WriteNumber(65535);
  EXPECT_EQ(RowBytes(1).substr(0, 8), "-1234 0 ");
  EXPECT_EQ(RowBytes(2).substr(0, 6), "65535 ");
}

TEST(Console, SetWindowIgnoresInvalidRectangles) {
  struct Case {
    int x1, y1, x2, y2;
    bool valid;
  };
  const Case cases[] = {
      {1, 1, 80, 25, true},  {5, 5, 5, 5, true},    {10, 3, 70, 20, true},
      {0, 1, 80, 25, false}, {1, 0, 80, 25, false}, {1, 1, 81, 25, false},
      {1, 1, 80, 26, false}, {6, 5, 5, 5, false},   {5, 6, 5, 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2);
    StartHeadless();
    ConsoleStart();
    SetWindow(2, 2, 60, 20);
    // Puts the cursor away from the window's corner, so that an ignored call can be told from one
    // that moves it there.
    GoTo(4, 4);
    SetWindow(c.x1, c.y1, c.x2, c.y2);
    ConsoleWindow w = CurrentWindow();
    BiosCursor cursor = BiosReadCursor();
    if (c.valid) {
      EXPECT_EQ(w.left, c.x1);
      EXPECT_EQ(w.top, c.y1);
      EXPECT_EQ(w.right, c.x2);
      EXPECT_EQ(w.bottom, c.y2);
      // A window that is taken also sends the cursor to its top left cell. The BIOS position
      // counts from 0, the window from 1.
      EXPECT_EQ(cursor.column + 1, c.x1);
      EXPECT_EQ(cursor.row + 1, c.y1);
    } else {
      EXPECT_EQ(w.left, 2);
      EXPECT_EQ(w.top, 2);
      EXPECT_EQ(w.right, 60);
      EXPECT_EQ(w.bottom, 20);
      EXPECT_EQ(WhereColumn(), 4);
      EXPECT_EQ(WhereRow(), 4);
    }
  }
}

TEST(Console, GoToIsRelativeAndIgnoresPlacesOutsideTheWindow) {
  struct Case {
    int x, y;
    bool taken;
  };
  // Window 11-20 x 6-10: 10 columns, 5 rows.
  const Case cases[] = {{1, 1, true},   {10, 5, true}, {0, 1, false}, {1, 0, false},
                        {11, 1, false}, {1, 6, false}, {-3, 2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    StartHeadless();
    ConsoleStart();
    SetWindow(11, 6, 20, 10);
    // A place known to be inside the window; a call that is ignored must leave the cursor here.
    GoTo(3, 2);
    GoTo(c.x, c.y);
    EXPECT_EQ(WhereColumn(), c.taken ? c.x : 3);
    EXPECT_EQ(WhereRow(), c.taken ? c.y : 2);
    if (c.taken) {
      // Column 11 of the screen is 10 for the BIOS, so x = 10 gives 19, the last column of the
      // window.
      EXPECT_EQ(BiosReadCursor().column, 10 + c.x - 1);
      EXPECT_EQ(BiosReadCursor().row, 5 + c.y - 1);
    }
  }
}

TEST(Console, ClearWindowBlanksOnlyTheWindow) {
  StartHeadless();
  ConsoleStart();
  // Fills all 80 x 25 cells. The last one scrolls the screen, which leaves row 25 blank but the
  // rows checked below full.
  Write(std::string(2000, '#'));
  SetWindow(3, 3, 6, 4);
  TextAttribute = 0x30;
  GoTo(2, 2);
  ClearWindow();
  EXPECT_EQ(WhereColumn(), 1);
  EXPECT_EQ(WhereRow(), 1);
  // Takes one cell more on each side than the window, to show that the border of # survives.
  EXPECT_EQ(Area(2, 2, 7, 5), (std::vector<std::string>{"######", "#    #", "#    #", "######"}));
  EXPECT_EQ(AttrAt(3, 3), 0x30);
  EXPECT_EQ(AttrAt(6, 4), 0x30);
  EXPECT_EQ(AttrAt(7, 4), 0x07);
}

TEST(Console, ReadLineEditsAndEchoes) {
  struct Case {
    const char* name;
    const char* keys;
    std::string line;
    std::string echo;  // what row 1 shows after the prompt
  };
  const Case cases[] = {
      {"typed", "abc<Enter>", "abc", "abc"},
      {"empty", "<Enter>", "", ""},
      {"Backspace", "abcd<BS><BS>x<Enter>", "abx", "abx"},
      {"Backspace on empty", "<BS><BS>a<Enter>", "a", "a"},
      {"Esc clears the line", "hello<Esc>bye<Enter>", "bye", "bye"},
      {"keys without meaning", "a<Up><F1><Tab><x01>b<Enter>", "ab", "ab"},
      {"code page bytes", "é<x81>│<Enter>", "\x82\x81\xb3", "\x82\x81\xb3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartHeadless(c.keys);
    ConsoleStart();
    Write("> ");
    EXPECT_EQ(ReadLine(), c.line);
    std::string row = RowBytes(1);
    EXPECT_EQ(row.substr(2, c.echo.size()), c.echo);
    // Characters taken back must also vanish from the screen: after abcd, two Backspaces and x, no
    // d may be left behind.
    EXPECT_EQ(row.find_first_not_of(' ', 2 + c.echo.size()), std::string::npos) << row;
    EXPECT_EQ(WhereColumn(), 1) << "Enter ends the line";
    EXPECT_EQ(WhereRow(), 2);
  }
}

TEST(Console, ReadLineKeepsAtMost126Characters) {
  // Of the 130 keys the last four are dropped. Backspace then removes the 126th character, not a
  // dropped one, and z takes its place.
  StartHeadless(std::string(130, 'k') + "<BS>z<Enter>");
  ConsoleStart();
  std::string line = ReadLine();
  EXPECT_EQ(line, std::string(125, 'k') + "z");
  // The echo wrapped onto row 2; it shows exactly the line.
  EXPECT_EQ(RowBytes(1), std::string(80, 'k'));
  // There is no prompt, so 80 of the 125 k stand on row 1 and 45 on row 2, followed by z and a
  // blank.
  EXPECT_EQ(RowBytes(2).substr(0, 47), std::string(45, 'k') + "z ");
  EXPECT_EQ(WhereRow(), 3);
}

TEST(Console, BackspaceAndEscTakeBackAWrappedEcho) {
  // After the prompt 78 w fit on row 1 and four go to row 2. Esc has to erase back across the row
  // end, which a Backspace sent through Write does not do.
  StartHeadless(std::string(82, 'w') + "<BS><BS><BS>v<Esc>ok<Enter>");
  ConsoleStart();
  Write("? ");
  EXPECT_EQ(ReadLine(), "ok");
  EXPECT_EQ(RowBytes(1).substr(0, 4), "? ok");
  EXPECT_EQ(RowBytes(1).find_first_not_of(' ', 4), std::string::npos);
  EXPECT_EQ(RowBytes(2), std::string(80, ' '));
}

TEST(Console, CtrlBreakWritesCaretCAndEndsWith255) {
  StartHeadless("ab<C-Break>");
  ConsoleStart();
  Write("Name: ");
  // ReadLine leaves by an exception, after the ^C and the line end are on the screen, so both can
  // be checked afterwards.
  EXPECT_EQ(ExitCodeOf([] { ReadLine(); }), 255);
  EXPECT_EQ(RowBytes(1).substr(0, 11), "Name: ab^C ");
  EXPECT_EQ(WhereColumn(), 1);
  EXPECT_EQ(WhereRow(), 2);
}

TEST(Console, UsedUpScriptEndsAReadLikeCtrlBreak) {
  // There is no Enter in the script. The read must end by itself once the keys run out, or a
  // faulty test would hang.
  StartHeadless("x");
  ConsoleStart();
  EXPECT_EQ(ExitCodeOf([] { ReadLine(); }), 255);
  EXPECT_EQ(RowBytes(1).substr(0, 4), "x^C ");
}

TEST(Console, PostedCtrlBreakIsActedOnAtTheNextConsoleUse) {
  struct Case {
    const char* name;
    void (*use)();
  };
  const Case cases[] = {
      {"write", [] { Write("text"); }},
      {"write char", [] { WriteChar('t'); }},
      {"end line", [] { EndLine(); }},
      {"read", [] { ReadLine(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartHeadless("abc<Enter>");
    ConsoleStart();
    // Only leaves a mark; the exit comes from the next call that reads or writes.
    PostCtrlBreak();
    GoTo(1, 1);  // not a read or write
    EXPECT_EQ(ExitCodeOf(c.use), 255);
    // The break is acted on before the call does its own work, so neither its text nor an echo
    // appears.
    EXPECT_EQ(RowBytes(1).substr(0, 3), "^C ");
    EXPECT_EQ(KeysLeft(), 4u) << "no key was taken";
  }
  StartHeadless();
  ConsoleStart();
  PostCtrlBreak();
  // Starting the machine again must drop the mark, or a break left by one test would end the next.
  // The -1 means that Write returned normally.
  StartHeadless();
  ConsoleStart();
  EXPECT_EQ(ExitCodeOf([] { Write("fresh"); }), -1) << "a new machine has no break pending";
}

}  // namespace
}  // namespace veldor::pc
