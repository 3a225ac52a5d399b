// Prompted entry tests: character-code expansion, the text field's geometry and results on the
// emulated screen, and yes/no questions with the hidden cursor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialogs/dialogs.h"
#include "platform/platform.h"
#include "platform/testing.h"
#include "screen/screen.h"
#include "support/cell_checks.h"

namespace veldor {
namespace {

using test::Cells;

TEST(ExpandCharCodes, ReplacesCodesUntilTheFirstUnusableHash) {
  struct Case {
    std::string text, expected;
  };
  const std::vector<Case> cases{
      {"#65#66", "AB"},
      {"#65B", "AB"},
      {"#065", "A"},
      {"#0", std::string(1, '\0')},
      {"#256", std::string(1, '\0')},
      {"#321", "A"},
      {"#300", ","},
      {"#A#65", "#A#65"},  // a "#" without digits ends the expansion
      {"AB#", "AB#"},      // also at the very end
      {"#35#65", "##65"},  // the produced "#" is examined again and ends it
      {"#97", "a"},        // produced characters keep their case
      {"#13", "\r"},
      {"#65#66#67", "ABC"},
      {"#65 #66", "A B"},
      {"#999", "\xE7"},         // 999 mod 256 = 231
      {"#2147483647", "\xFF"},  // 2^31 - 1 is the largest code
      {"#2147483648", "#2147483648"},
      {"#65#99999999999#66", "A#99999999999#66"},  // later codes stay as typed
      {"#00000000000065", "A"},                    // leading zeros do not count towards the limit
      {"X#65Y#66Z", "XAYBZ"},
      {"", ""},
      {"NO CODES", "NO CODES"},
  };
  for (const Case& c : cases) {
    String255 text(c.text);
    ExpandCharCodes(text);
    EXPECT_EQ(text.str(), c.expected) << "text: " << c.text;
  }
}

// A text window like the set-up code editors': frame columns 12..62, rows 8..14, text area
// columns 14..61 from row 10. "Name:" takes columns 14..18, so the field begins at column 20.
void OpenNameWindow(TextWindow& w) {
  OpenTextWindow(w, 12, 8, 63, 15, 2, 0x1F);
  WriteText(w, "Name:");
}

TEST(EnterText, ResultsAfterEnterEscAndRefusal) {
  const std::string tooLong = "#65" + std::string(18, 'q');  // 21 characters: field of 20 left
  struct Case {
    std::string initial, keys, expected;
    bool abort;
    int status;
  };
  const std::vector<Case> cases{
      {"", "ab#65<Enter>", "ABA", false, 0},
      {"", "<Enter>", "", false, 0},
      {"", "#13<Enter>", "\r", false, 0},
      {"", "#65<Esc>", "#65", true, 2},  // no expansion after Esc
      {"", "x#6<BS>5<Esc>", "X#5", true, 2},
      {"AB", "C<Enter>", "CAB", false, 0},  // the cursor starts on the initial text
      {"AB", "<Enter>", "AB", false, 0},
      {"#66", "<Enter>", "B", false, 0},
      {tooLong, "<Enter>", tooLong, false, 1},  // refused: returned unchanged, unexpanded
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.initial + " | " + c.keys);
    test::StartScreen(c.keys);
    TextWindow w;
    OpenNameWindow(w);
    const String255 result = EnterText(w, c.initial);
    EXPECT_EQ(result.str(), c.expected);
    EXPECT_EQ(AbortFlag, c.abort);
    EXPECT_EQ(StatusCode, c.status);
    EXPECT_EQ(w.WriteRow, 10);
    EXPECT_EQ(w.WriteColumn, 20 + static_cast<int>(c.initial.size()));
  }
}

TEST(EnterText, FieldStartsOneColumnAfterTheTextInTheWindowAttribute) {
  test::StartScreen("ab#65<Enter>");
  TextWindow w;
  OpenNameWindow(w);
  EnterText(w, "");
  EXPECT_EQ(Cells(18, 10, 7), ": AB#65");  // the typed text as shown, before expansion
  for (int x = 20; x <= 24; ++x) EXPECT_EQ(pc::AttrAt(x, 10), 0x71) << x;
}

TEST(EnterText, InitialTextIsShownAndShortensTheField) {
  struct Case {
    std::string initial;
    std::size_t longest;  // 41 columns (20..60) less the initial text's length
  };
  for (const Case& c : std::vector<Case>{{"", 41}, {"AB", 39}, {"ABCDE", 36}}) {
    SCOPED_TRACE(c.initial);
    test::StartScreen(std::string(50, 'X') + "<Enter>");
    TextWindow w;
    OpenNameWindow(w);
    const String255 result = EnterText(w, c.initial);
    EXPECT_EQ(result.length(), c.longest);
    EXPECT_EQ(result.str(), std::string(c.longest - c.initial.size(), 'X') + c.initial);
    EXPECT_EQ(Cells(20, 10, static_cast<int>(c.longest)), result.str());
    EXPECT_EQ(pc::CharAt(20 + static_cast<int>(c.longest), 10), ' ');
  }
}

// An initial text that wraps onto the next row is longer than what is left of the field there,
// also when its start lies so far back that the field's column would fall left of column 1.
TEST(EnterText, WrappedInitialTextIsRefusedAsTooLong) {
  test::StartScreen("<Enter>");
  TextWindow w;
  OpenNameWindow(w);
  const std::string initial = "#65" + std::string(57, 'q');  // columns 20..61, then 20..37
  const String255 result = EnterText(w, initial);
  EXPECT_EQ(result.str(), initial);  // unchanged and unexpanded
  EXPECT_EQ(StatusCode, 1);
  EXPECT_FALSE(AbortFlag);
  EXPECT_EQ(pc::KeysLeft(), 1u);  // no key was read
  EXPECT_EQ(w.WriteRow, 11);
  EXPECT_EQ(w.WriteColumn, 38);
  EXPECT_EQ(Cells(20, 10, 3), "#65");
}

TEST(EnterText, InitialTextIsShownInTheFieldWithTheCursorOnItsStart) {
  test::StartScreen("z<Enter>");
  TextWindow w;
  OpenNameWindow(w);
  EXPECT_EQ(EnterText(w, "VELDOR.INI").str(), "ZVELDOR.INI");
  EXPECT_EQ(Cells(19, 10, 12), " ZVELDOR.INI");
  EXPECT_EQ(pc::AttrAt(20, 10), 0x71);
  EXPECT_EQ(pc::AttrAt(30, 10), 0x71);
}

TEST(AskYesNo, TrueExactlyForY) {
  struct Case {
    const char* keys;
    bool answer, abort, extended;
  };
  const std::vector<Case> cases{
      {"Y", true, false, false},
      {"y", true, false, false},
      {"N", false, false, false},
      {"n", false, false, false},
      {"<Enter>", false, false, false},
      {"<Esc>", false, true, false},
      {"<Up>", false, false, true},
      {"1", false, false, false},
      // Extended keys whose scan codes are the codes of Y and y: Shift+F6 and Alt+2.
      {"<x00:59>", false, false, true},
      {"<x00:79>", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    test::StartScreen(c.keys);
    const pc::BiosCursor shape = pc::BiosReadCursor();
    TextWindow w;
    OpenTextWindow(w, 12, 11, 69, 17, 2, 0x1F);
    EXPECT_EQ(AskYesNo(w, "Change the codes? "), c.answer);
    EXPECT_EQ(AbortFlag, c.abort);
    EXPECT_EQ(ExtendedKey, c.extended);
    EXPECT_TRUE(pc::CursorVisible());
    EXPECT_EQ(pc::BiosReadCursor().startLine, shape.startLine);
    EXPECT_EQ(pc::BiosReadCursor().endLine, shape.endLine);
    CloseWindow(w);
  }
}

TEST(AskYesNo, QuestionIsWrittenAndCursorHiddenWhileItWaits) {
  test::StartScreen();
  TextWindow w;
  OpenTextWindow(w, 12, 11, 69, 17, 2, 0x1F);
  EXPECT_THROW(AskYesNo(w, "Change the codes? "), pc::ProgramExit);
  EXPECT_EQ(Cells(14, 13, 17), "Change the codes?");
  EXPECT_EQ(pc::AttrAt(14, 13), 0x71);
  EXPECT_FALSE(pc::CursorVisible());
}

}  // namespace
}  // namespace veldor
