// Dialog window tests on the emulated screen: opening and closing (nested), titles and footers,
// the highlight attribute, the refused save buffer, and the text window's write position.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

#include "dialogs/dialogs.h"
#include "platform/platform.h"
#include "platform/testing.h"
#include "screen/screen.h"
#include "support/cell_checks.h"

namespace veldor {
namespace {

using test::Cells;
using test::ScreenImage;

// The cells that differ, as readable text (empty when the screens are equal).
std::string Differences(const ScreenImage& expected, const ScreenImage& actual) {
  // Each cell is two bytes, character then attribute, and both are compared. At most eight cells
  // are listed, so a scrolled screen still gives a short message; the ninth difference ends the
  // scan.
  std::string out;
  int shown = 0;
  for (int y = 1; y <= 25; ++y) {
    for (int x = 1; x <= 80; ++x) {
      const int i = CellOffset(x, y);
      if (expected[i] == actual[i] && expected[i + 1] == actual[i + 1]) continue;
      if (++shown > 8) return out + " ...";
      char cell[64];
      std::snprintf(cell, sizeof cell, " (%d,%d) %02X/%02X->%02X/%02X", x, y, expected[i],
                    expected[i + 1], actual[i], actual[i + 1]);
      out += cell;
    }
  }
  return out;
}

void ExpectConsoleWindow(int left, int top, int right, int bottom) {
  const pc::ConsoleWindow w = pc::CurrentWindow();
  EXPECT_EQ(w.left, left);
  EXPECT_EQ(w.top, top);
  EXPECT_EQ(w.right, right);
  EXPECT_EQ(w.bottom, bottom);
}

// The console cursor as a full-screen position (BIOS cursor, 1-based).
std::pair<int, int> Cursor() {
  const pc::BiosCursor c = pc::BiosReadCursor();
  return {c.column + 1, c.row + 1};
}

// The low three bits of each half change places: 0xCE has background 4 and text 6 once blink and
// intensity are gone, giving 0x64. The swap cannot be undone, since 0x38 and 0x30 both become
// 0x03.
TEST(HighlightOf, SwapsColoursAndDropsBlinkAndIntensity) {
  const std::array<std::pair<int, int>, 7> cases{{{0x1F, 0x71},
                                                  {0x07, 0x70},
                                                  {0x17, 0x71},
                                                  {0x38, 0x03},
                                                  {0x30, 0x03},
                                                  {0xCE, 0x64},
                                                  {0x70, 0x07}}};
  for (auto [attr, expected] : cases) {
    EXPECT_EQ(HighlightOf(static_cast<std::uint8_t>(attr)), expected) << std::hex << attr;
  }
}

// InitWindow and the Open call are separate steps. The first records cursor and attribute, takes
// the save buffer and already switches TextAttribute to the window's colour; the screen changes
// with the second.
TEST(DialogWindow, InitRemembersStateTakesBufferAndDrawsNothing) {
  test::StartScreen();
  test::MarkScreen();
  pc::TextAttribute = 0x07;
  pc::GoTo(7, 3);
  const ScreenImage before = test::TakeScreen();
  const std::uint32_t freeBefore = pc::MemAvail();

  DialogWindow w;
  InitWindow(w, 18, 6, 62, 21, 0x38);
  EXPECT_EQ(w.Left, 18);
  EXPECT_EQ(w.Top, 6);
  // Right and bottom are exclusive: 62 - 18 = 44 columns and 21 - 6 = 15 rows, so the buffer takes
  // 44 x 15 x 2 = 1320 bytes.
  EXPECT_EQ(w.Width, 44);
  EXPECT_EQ(w.Height, 15);
  EXPECT_EQ(w.Attr, 0x38);
  EXPECT_EQ(w.HighlightAttr, 0x03);
  EXPECT_EQ(w.SavedX, 7);
  EXPECT_EQ(w.SavedY, 3);
  EXPECT_EQ(w.SavedAttr, 0x07);
  EXPECT_EQ(pc::TextAttribute, 0x38);
  EXPECT_EQ(StatusCode, 0);
  EXPECT_NE(w.SaveBuffer, nullptr);
  EXPECT_EQ(freeBefore - pc::MemAvail(), 44u * 15u * 2u);
  EXPECT_EQ(Differences(before, test::TakeScreen()), "");

  OpenSingle(w);
  CloseWindow(w);
  EXPECT_EQ(w.SaveBuffer, nullptr);
  EXPECT_EQ(pc::MemAvail(), freeBefore);
}

TEST(DialogWindow, OpenDrawsBlankFrameAndMakesInsideTheConsole) {
  test::StartScreen();
  test::MarkScreen();
  DialogWindow w;
  InitWindow(w, 3, 2, 9, 6, 0x4E);  // frame columns 3..8, rows 2..5
  OpenDouble(w);
  EXPECT_EQ(StatusCode, 0);
  EXPECT_EQ(Cells(3, 2, 6), "\xC9\xCD\xCD\xCD\xCD\xBB");
  EXPECT_EQ(Cells(3, 3, 6), "\xBA    \xBA");
  EXPECT_EQ(Cells(3, 4, 6), "\xBA    \xBA");
  EXPECT_EQ(Cells(3, 5, 6), "\xC8\xCD\xCD\xCD\xCD\xBC");
  for (int y = 2; y <= 5; ++y) {
    for (int x = 3; x <= 8; ++x) EXPECT_EQ(pc::AttrAt(x, y), 0x4E) << x << "," << y;
  }
  // The inside is the frame less one cell on each side, columns 4..7 and rows 3..4. The cursor
  // starts in its corner, so Write begins at screen cell (4, 3).
  ExpectConsoleWindow(4, 3, 7, 4);
  EXPECT_EQ(Cursor(), std::make_pair(4, 3));
  pc::Write("Hi");
  EXPECT_EQ(Cells(4, 3, 2), "Hi");
  EXPECT_EQ(pc::AttrAt(4, 3), 0x4E);
  CloseWindow(w);

  DialogWindow s;
  InitWindow(s, 3, 2, 9, 6, 0x4E);
  OpenSingle(s);
  EXPECT_EQ(Cells(3, 2, 6), "\xDA\xC4\xC4\xC4\xC4\xBF");
  EXPECT_EQ(Cells(3, 3, 6), "\xB3    \xB3");
  EXPECT_EQ(Cells(3, 5, 6), "\xC0\xC4\xC4\xC4\xC4\xD9");
  CloseWindow(s);
}

// Windows must be closed in reverse order of opening: the inner save buffer holds part of the
// outer window, so giving it back after the outer one was closed would paint that part over the
// restored screen.
TEST(DialogWindow, NestedWindowsGiveBackScreenConsoleAttributeAndCursor) {
  test::StartScreen();
  test::MarkScreen();
  pc::TextAttribute = 0x07;
  pc::GoTo(7, 3);
  const ScreenImage original = test::TakeScreen();

  DialogWindow outer;
  InitWindow(outer, 10, 5, 50, 15, 0x1F);
  OpenDouble(outer);
  pc::Write("abc");  // the cursor now stands at inside column 4, row 1
  const ScreenImage withOuter = test::TakeScreen();

  DialogWindow inner;
  InitWindow(inner, 20, 8, 60, 20, 0x4E);  // overlaps the outer window and the old screen
  // The saved position is relative to the console window current at InitWindow: column 4, row 1 of
  // the outer inside, which is screen cell (14, 6).
  EXPECT_EQ(inner.SavedX, 4);
  EXPECT_EQ(inner.SavedY, 1);
  OpenSingle(inner);
  SetTitle(inner, "Inner");
  pc::Write("inside the inner window");
  CloseWindow(inner);

  EXPECT_EQ(Differences(withOuter, test::TakeScreen()), "");
  ExpectConsoleWindow(1, 1, 80, 25);  // full screen, not the outer window's inside
  EXPECT_EQ(pc::TextAttribute, 0x1F);
  // Text written now would land at screen cell (4, 1), above the outer window, although the outer
  // colour 0x1F is current again.
  EXPECT_EQ(Cursor(), std::make_pair(4, 1));  // remembered coordinates taken as full-screen

  CloseWindow(outer);
  EXPECT_EQ(Differences(original, test::TakeScreen()), "");
  ExpectConsoleWindow(1, 1, 80, 25);
  EXPECT_EQ(pc::TextAttribute, 0x07);
  EXPECT_EQ(Cursor(), std::make_pair(7, 3));
}

struct FrameTextCase {
  const char* name;
  bool footer;
  std::string text;
  int column;         // where the first character lands
  std::string shown;  // what is shown from there
};

TEST(DialogWindow, TitleAndFooterPlacement) {
  // The settings menu's geometry: frame columns 18..61, rows 6..20, so w = 44.
  const std::string w44(44, 'T');
  const std::string longer = std::string(44, 'L') + "OVERFLOW";
  // Text of length n starts at Left + (w - n) div 2 - 1: for 31 characters 18 + 6 - 1 = 23, for 26
  // characters 18 + 9 - 1 = 26. With 43 or 44 characters this gives 17, left of the frame, so the
  // start is held at 18. Longer text keeps its first 44 characters.
  const std::vector<FrameTextCase> cases{
      {"title of 31", false, std::string(31, 'a'), 23, std::string(31, 'a')},
      {"footer of 26", true, std::string(26, 'b'), 26, std::string(26, 'b')},
      {"title of exactly w", false, w44, 18, w44},
      {"title of w - 1", false, std::string(43, 'c'), 18, std::string(43, 'c')},
      {"footer of exactly w", true, w44, 18, w44},
      {"footer of w - 1", true, std::string(43, 'd'), 18, std::string(43, 'd')},
      {"title longer than w", false, longer, 18, std::string(44, 'L')},
      {"footer longer than w", true, longer, 18, std::string(44, 'L')},
      {"title of 200", false, std::string(200, 'e'), 18, std::string(44, 'e')},
  };
  for (const FrameTextCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::StartScreen();
    test::MarkScreen();
    DialogWindow w;
    InitWindow(w, 18, 6, 62, 21, 0x38);
    OpenDouble(w);
    const int row = c.footer ? 20 : 6;
    // The expected screen is the opened window with just the text cells replaced, so a write
    // outside the text's span also fails.
    ScreenImage expected = test::TakeScreen();
    for (std::size_t i = 0; i < c.shown.size(); ++i) {
      expected[CellOffset(c.column + static_cast<int>(i), row)] =
          static_cast<std::uint8_t>(c.shown[i]);
    }
    pc::TextAttribute = 0x4F;  // titles use the current attribute, not the frame's
    for (std::size_t i = 0; i < c.shown.size(); ++i) {
      expected[CellOffset(c.column + static_cast<int>(i), row) + 1] = 0x4F;
    }
    if (c.footer) {
      SetFooter(w, c.text);
    } else {
      SetTitle(w, c.text);
    }
    EXPECT_EQ(Differences(expected, test::TakeScreen()), "");
    ExpectConsoleWindow(19, 7, 60, 19);
    EXPECT_EQ(Cursor(), std::make_pair(19, 7));
  }
}

// An empty text draws nothing but still sends the cursor to the first inside cell. After "moved"
// it would stand at column 24; the call puts it at 19, so "again" overwrites "moved" rather than
// following it.
TEST(DialogWindow, EmptyTitleOrFooterChangesNothing) {
  test::StartScreen();
  test::MarkScreen();
  DialogWindow w;
  InitWindow(w, 18, 6, 62, 21, 0x38);
  OpenDouble(w);
  pc::Write("moved");
  const ScreenImage expected = test::TakeScreen();
  SetTitle(w, "");
  EXPECT_EQ(Differences(expected, test::TakeScreen()), "");
  EXPECT_EQ(Cursor(), std::make_pair(19, 7));
  pc::Write("again");
  const ScreenImage second = test::TakeScreen();
  SetFooter(w, "");
  EXPECT_EQ(Differences(second, test::TakeScreen()), "");
  EXPECT_EQ(Cursor(), std::make_pair(19, 7));
  ExpectConsoleWindow(19, 7, 60, 19);
}

// An ordinary console write into column 80 wraps, and on row 25 the wrap scrolls the screen. Text
// that reaches the corner must avoid this, and comparing the whole screen catches a scroll.
TEST(DialogWindow, TitleAndFooterInColumn80AndRow25NeitherWrapNorScroll) {
  struct Case {
    int x1, y1;
    std::string title, footer;
  };
  const std::vector<Case> cases{
      {41, 16, std::string(40, 'T'), std::string(40, 'F')},  // frame to column 80, row 25
      {1, 1, std::string(80, 'T'), std::string(80, 'F')},    // the whole screen
      {71, 20, "ABCDEFGHIJ", "0123456789"},                  // a narrow frame in the corner
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x1);
    test::StartScreen();
    test::MarkScreen();
    DialogWindow w;
    // 81 and 26 are the exclusive edges, so each frame ends in column 80 and row 25, and each text
    // is exactly as long as its frame is wide.
    InitWindow(w, static_cast<std::uint8_t>(c.x1), static_cast<std::uint8_t>(c.y1), 81, 26, 0x1F);
    OpenSingle(w);
    ScreenImage expected = test::TakeScreen();
    for (std::size_t i = 0; i < c.title.size(); ++i) {
      // Only characters are replaced here: InitWindow left TextAttribute at 0x1F, the frame's own
      // attribute, so the text brings no colour change.
      expected[CellOffset(c.x1 + static_cast<int>(i), c.y1)] =
          static_cast<std::uint8_t>(c.title[i]);
      expected[CellOffset(c.x1 + static_cast<int>(i), 25)] = static_cast<std::uint8_t>(c.footer[i]);
    }
    SetTitle(w, c.title);
    SetFooter(w, c.footer);
    EXPECT_EQ(Differences(expected, test::TakeScreen()), "");
    EXPECT_EQ(Cells(c.x1, 25, static_cast<int>(c.footer.size())), c.footer);
    ExpectConsoleWindow(c.x1 + 1, c.y1 + 1, 79, 24);
    EXPECT_EQ(Cursor(), std::make_pair(c.x1 + 1, c.y1 + 1));
    CloseWindow(w);
  }
}

TEST(DialogWindow, RefusedSaveBufferLeavesFrameOnScreenAfterClose) {
  test::StartScreen("", pc::Adapter::Colour,
                    64);  // less than the 10 x 5 x 2 = 100 bytes the window asks for
  test::MarkScreen();
  pc::TextAttribute = 0x07;
  pc::GoTo(5, 4);
  const ScreenImage original = test::TakeScreen();

  DialogWindow w;
  InitWindow(w, 30, 10, 40, 15, 0x1F);
  EXPECT_EQ(StatusCode, StatusNoMemory);
  EXPECT_EQ(w.SaveBuffer, nullptr);
  // Opening goes ahead without a buffer and sets StatusCode back to 0, so a caller must read the
  // refusal between InitWindow and this call.
  OpenDouble(w);
  EXPECT_EQ(StatusCode, 0);  // the frame was drawn
  const ScreenImage opened = test::TakeScreen();
  // The frame is drawn; the inside keeps the old screen.
  EXPECT_EQ(Cells(30, 10, 10), "\xC9" + std::string(8, '\xCD') + "\xBB");
  // With nothing saved the inside is not blanked, which keeps the covered text there; the cells
  // under the frame itself are overwritten.
  for (int y = 11; y <= 13; ++y) {
    for (int x = 31; x <= 38; ++x) {
      EXPECT_EQ(opened[CellOffset(x, y)], original[CellOffset(x, y)]);
      EXPECT_EQ(opened[CellOffset(x, y) + 1], original[CellOffset(x, y) + 1]);
    }
  }
  ExpectConsoleWindow(31, 11, 38, 13);

  CloseWindow(w);
  EXPECT_EQ(Differences(opened, test::TakeScreen()), "");  // nothing given back: the frame stays
  ExpectConsoleWindow(1, 1, 80, 25);
  // The attribute and cursor are kept in the window's own fields, not in the buffer, so they come
  // back even here.
  EXPECT_EQ(pc::TextAttribute, 0x07);
  EXPECT_EQ(Cursor(), std::make_pair(5, 4));
}

// The window is painted in HighlightOf(0x1F) = 0x71 while 0x1F is the current attribute for the
// footer, which therefore stands out from the frame. The write position starts Margin cells in
// from the frame corner: 12 + 2 = 14 and 11 + 2 = 13.
TEST(TextWindow, PaintsInHighlightWithFooterInGivenAttribute) {
  test::StartScreen();
  test::MarkScreen();
  pc::TextAttribute = 0x07;
  const ScreenImage original = test::TakeScreen();
  TextWindow w;
  OpenTextWindow(w, 12, 11, 69, 17, 2, 0x1F);  // frame columns 12..68, rows 11..16
  EXPECT_EQ(w.Attr, 0x71);
  EXPECT_EQ(w.Margin, 2);
  EXPECT_EQ(w.WriteColumn, 14);
  EXPECT_EQ(w.WriteRow, 13);
  EXPECT_EQ(pc::CharAt(12, 11), 0xC9);
  EXPECT_EQ(pc::AttrAt(12, 11), 0x71);
  EXPECT_EQ(pc::AttrAt(40, 14), 0x71);
  ExpectConsoleWindow(13, 12, 67, 15);
  SetFooter(w, "Footer");
  EXPECT_EQ(Cells(36, 16, 6), "Footer");  // 12 + (57 - 6) div 2 - 1 = 36
  EXPECT_EQ(pc::AttrAt(36, 16), 0x1F);
  EXPECT_EQ(pc::AttrAt(35, 16), 0x71);
  CloseWindow(w);
  EXPECT_EQ(Differences(original, test::TakeScreen()), "");
}

// The write position is kept in full-screen coordinates. NewLine(w, n) sets the column back to 14
// and adds n rows: 13 + 2 = 15.
TEST(TextWindow, WriteTextAndNewLineMoveTheWritePosition) {
  test::StartScreen();
  TextWindow w;
  OpenTextWindow(w, 12, 11, 69, 20, 2, 0x1F);  // text area columns 14..67 from row 13
  WriteText(w, "Hello");
  EXPECT_EQ(Cells(14, 13, 5), "Hello");
  EXPECT_EQ(pc::AttrAt(14, 13), 0x71);
  EXPECT_EQ(w.WriteColumn, 19);
  EXPECT_EQ(w.WriteRow, 13);

  NewLine(w, 2);  // one empty row before the next text
  EXPECT_EQ(w.WriteColumn, 14);
  EXPECT_EQ(w.WriteRow, 15);
  // Filling the last of the 54 columns moves the writer on at once, to column 14 of row 16,
  // instead of waiting for the next character. The following NewLine(w, 2) therefore counts from
  // 16 and reaches row 18.
  const std::string full(54, 'x');  // exactly fills columns 14..67
  WriteText(w, full);
  EXPECT_EQ(Cells(14, 15, 54), full);
  EXPECT_EQ(w.WriteColumn, 14);
  EXPECT_EQ(w.WriteRow, 16);

  NewLine(w, 2);  // the writer already moved on: two rows stay empty
  WriteText(w, "End");
  EXPECT_EQ(Cells(14, 18, 3), "End");
  // The checks span the whole inside width, columns 13..67, so stray text in the left margin would
  // fail too.
  EXPECT_EQ(Cells(13, 14, 55), std::string(55, ' '));
  EXPECT_EQ(Cells(13, 16, 55), std::string(55, ' '));
  EXPECT_EQ(Cells(13, 17, 55), std::string(55, ' '));
  CloseWindow(w);
}

}  // namespace
}  // namespace veldor
