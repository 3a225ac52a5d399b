// Tests of the error box, the beep, the key reader, the closing wait for Enter and LastPos.
#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "platform/testing.h"
#include "screen/screen.h"
#include "support/cell_checks.h"

namespace veldor {
namespace {

using test::RowShows;

std::string Repeat(const char* glyph, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += glyph;
  return s;
}

// The tests look at the box while it waits for its key: a used-up key script ends the program at
// that wait, so the box is left on the screen to be inspected.

// The box from column `left`, `width` wide: frame, "Error!", the message and "(Press any key)"
// centred inside, all in 70h; nothing outside it touched.
void ExpectErrorBox(const std::string& shown, int left, int width,
                    const test::ScreenImage& before) {
  int inner = width - 2;
  auto centred = [inner](const std::string& text) {
    int excess = inner - static_cast<int>(text.size());
    return std::string(excess / 2, ' ') + text + std::string(excess - excess / 2, ' ');
  };
  test::ExpectRows({{left, 9, "╔" + Repeat("═", inner) + "╗", 0x70},
                    {left, 10, "║" + centred("Error!") + "║", 0x70},
                    {left, 11, "║" + centred(shown) + "║", 0x70},
                    {left, 12, "║" + centred("(Press any key)") + "║", 0x70},
                    {left, 13, "╚" + Repeat("═", inner) + "╝", 0x70}});
  for (auto [x, y] : test::ChangedCells(before)) {
    if (y == 1 && x <= 2) continue;  // the "^C" of the ended program, at the console cursor
    EXPECT_TRUE(x >= left && x < left + width && y >= 9 && y <= 13) << x << "," << y;
  }
}

// Marks the screen, puts the console cursor at the top left and shows the box; the used-up key
// script ends the program at the box's key. Returns the screen as it was before.
test::ScreenImage StopAtTheBoxKey(const std::string& message, pc::Adapter adapter) {
  test::StartScreen("", adapter);
  pc::GoTo(1, 1);
  test::MarkScreen();
  test::ScreenImage before = test::TakeScreen();
  EXPECT_THROW(ShowError(message), pc::ProgramExit);
  return before;
}

TEST(ShowError, BoxForTheNumberMessage) {
  const std::string message = "Sorry, you must type numbers. Please try again.";
  ASSERT_EQ(message.size(), 47u);
  test::ScreenImage before = StopAtTheBoxKey(message, pc::Adapter::Colour);
  // Columns 15 to 67; "Error!" with 22 blanks before it and 23 after it inside the frame.
  EXPECT_TRUE(
      RowShows(15, 10, "║" + std::string(22, ' ') + "Error!" + std::string(23, ' ') + "║", 0x70));
  EXPECT_TRUE(RowShows(15, 11, "║  " + message + "  ║", 0x70));
  ExpectErrorBox(message, 15, 53, before);
}

TEST(ShowError, Geometry) {
  struct Case {
    const char* name;
    std::string message;
    int left, width;
  };
  const std::string eighty = std::string(40, 'x') + std::string(40, 'y');
  const Case cases[] = {
      {"80 characters show their first 74", eighty, 1, 80},
      {"74 characters", eighty.substr(0, 74), 1, 80},
      {"15 characters", "File not found!", 31, 21},
      {"14 characters", "Access denied!", 31, 20},
      {"13 characters", "Access denied", 32, 19},
      {"short", "Bad", 37, 19},
      {"empty", "", 38, 19},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScreenImage before = StopAtTheBoxKey(c.message, pc::Adapter::Colour);
    ExpectErrorBox(c.message.substr(0, 74), c.left, c.width, before);
  }
}

TEST(ShowError, BeepsThenGivesBackTheScreen) {
  struct Case {
    std::string key;
    bool abort, extended;
  };
  for (const Case& c : {Case{"<Esc>", true, false}, Case{"<Up>", false, true},
                        Case{"<Enter>", false, false}, Case{"x", false, false}}) {
    SCOPED_TRACE(c.key);
    test::StartScreen(c.key);
    test::MarkScreen();
    pc::GoTo(7, 4);
    pc::TextAttribute = 0x2A;
    test::ScreenImage before = test::TakeScreen();
    pc::MachineCounters counters = pc::Counters();
    AbortFlag = !c.abort;
    ExtendedKey = !c.extended;
    StatusCode = 55;
    ShowError("Sorry, you must type numbers. Please try again.");
    EXPECT_EQ(AbortFlag, c.abort);
    EXPECT_EQ(ExtendedKey, c.extended);
    EXPECT_EQ(StatusCode, 0);
    EXPECT_TRUE(test::ChangedCells(before).empty());
    EXPECT_EQ(pc::WhereColumn(), 7);
    EXPECT_EQ(pc::WhereRow(), 4);
    EXPECT_EQ(pc::TextAttribute, 0x2A);
    EXPECT_EQ(pc::Counters().tones, counters.tones + 1);
    EXPECT_EQ(pc::Counters().lastToneHertz, 440u);
    EXPECT_EQ(pc::Counters().waitedMilliseconds, counters.waitedMilliseconds + 100);
    EXPECT_EQ(pc::KeysLeft(), 0u);
  }
}

TEST(ShowError, SameBoxOnMono) {
  test::ScreenImage before = StopAtTheBoxKey("File not found!", pc::Adapter::Mono);
  ExpectErrorBox("File not found!", 31, 21, before);
}

TEST(GetKey, CodesAndFlags) {
  struct Case {
    std::string key;
    std::uint8_t code;
    bool extended, abort;
  };
  const Case cases[] = {
      {"<xE0:48>", 0x48, true, false}, {"<x00:48>", 0x48, true, false},
      {"<Down>", 0x50, true, false},   {"<F1>", 0x3B, true, false},
      {"<Esc>", 0x1B, false, true},    {"a", 'a', false, false},
      {"<Enter>", 0x0D, false, false}, {"<x84>", 0x84, false, false},
      {"<xE0>", 0xE0, false, false},   {"α", 0xE0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    test::StartScreen(c.key);
    ExtendedKey = !c.extended;
    AbortFlag = !c.abort;
    StatusCode = 55;
    EXPECT_EQ(GetKey(), c.code);
    EXPECT_EQ(ExtendedKey, c.extended);
    EXPECT_EQ(AbortFlag, c.abort);
    EXPECT_EQ(StatusCode, 55);
  }
}

TEST(WaitForEnter, WritesItsLineAndReadsALine) {
  test::StartScreen("ok<Enter>x");
  pc::GoTo(1, 5);
  WaitForEnter();
  EXPECT_TRUE(RowShows(1, 5, "Press Enter to go on.ok"));
  EXPECT_EQ(pc::KeysLeft(), 1u);
}

TEST(LastPos, FindsTheLastOccurrence) {
  struct Case {
    std::string text;
    char ch;
    int pos;
  };
  const Case cases[] = {
      {"C:\\A\\B\\*.*", '\\', 7}, {"", '\\', 0}, {"NAME.TXT", '\\', 0}, {"\\", '\\', 1},
      {"abca", 'a', 4},
  };
  for (const Case& c : cases) EXPECT_EQ(LastPos(c.text, c.ch), c.pos) << c.text;
}

}  // namespace
}  // namespace veldor
