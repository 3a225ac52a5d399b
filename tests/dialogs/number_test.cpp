// Number entry tests: the number syntax, the three messages as the error box shows them, the
// retry at the remembered place, Esc in the field or on the box, and the console line end.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dialogs/dialogs.h"
#include "platform/platform.h"
#include "platform/testing.h"
#include "screen/screen.h"
#include "support/cell_checks.h"
#include "support/test_support.h"

namespace veldor {
namespace {

const std::string kNoNumber = "Sorry, you must type numbers. Please try again.";
const std::string kUpper10 = "Sorry, 10 is the upper limit. Please try again.";
const std::string kLower0 = "Sorry, 0 is the lower limit. Please try again.";
const char* const kPrompt = "Enter the number of indent spaces in existing copy: ";

// A fresh headless machine typing `keys` that appends a snapshot of the screen at every wait for
// a key, so a test can read what an error box showed while it waited.
class Machine {
 public:
  explicit Machine(std::string_view keys) {
    std::string error;
    std::optional<std::vector<pc::ScriptKey>> parsed = pc::ParseKeyScript(keys, &error);
    EXPECT_TRUE(parsed.has_value()) << error;
    pc::MachineConfig config;
    if (parsed) config.keys = *parsed;
    config.screenLog = dir_ / "screen.log";
    EXPECT_TRUE(pc::StartMachine(config, &error)) << error;
    pc::ConsoleStart();
    pc::ResetProgramGlobals();
    InitScreen();
  }

  std::vector<test::Snapshot> Waits() const {
    std::vector<test::Snapshot> waits;
    for (test::Snapshot& shot : test::ParseSnapshots(test::ReadFile(dir_ / "screen.log"))) {
      if (shot.header.rfind("@wait", 0) == 0) waits.push_back(std::move(shot));
    }
    return waits;
  }

  // The messages of the error boxes the user was shown, in order: the middle row of the box
  // without the blanks and double lines around it.
  std::vector<std::string> Messages() const {
    std::vector<std::string> messages;
    for (const test::Snapshot& shot : Waits()) {
      if (shot.Row(10).find("Error!") == std::string::npos) continue;
      std::string row = shot.Row(11);
      const std::string bar = "\xE2\x95\x91";  // the double vertical line
      auto frameOrBlankAtFront = [&] {
        if (row.rfind(" ", 0) == 0) return std::size_t{1};
        return row.rfind(bar, 0) == 0 ? bar.size() : 0;
      };
      auto frameOrBlankAtBack = [&] {
        if (!row.empty() && row.back() == ' ') return std::size_t{1};
        const bool isBar =
            row.size() >= bar.size() && row.compare(row.size() - bar.size(), bar.size(), bar) == 0;
        return isBar ? bar.size() : 0;
      };
      while (std::size_t n = frameOrBlankAtFront()) row.erase(0, n);
      while (std::size_t n = frameOrBlankAtBack()) row.erase(row.size() - n);
      messages.push_back(row);
    }
    return messages;
  }

 private:
  test::TempDir dir_;
};

using test::Cells;

// The indent-size dialog: frame columns 12..62, rows 8..13, inside rows 9..12, text area columns
// 14..61 from row 10. The prompt wraps after "existing"; "copy:" and two blanks take columns
// 15..21 of row 11, so the field begins at column 22 of row 11.
void OpenIndentWindow(TextWindow& w, std::uint8_t bottom = 14) {
  OpenTextWindow(w, 12, 8, 63, bottom, 2, 0x1F);
}
constexpr int kFieldColumn = 22, kFieldRow = 11;

TEST(ParseNumber, Syntax) {
  struct Case {
    const char* text;
    std::optional<std::int32_t> value;
  };
  const std::vector<Case> cases{
      {"12", 12},
      {"007", 7},
      {"+7", 7},
      {"-1", -1},
      {"   7", 7},
      {"7 ", std::nullopt},
      {"1 2", std::nullopt},
      {"$A", 10},
      {"$a", 10},
      {"-$A", -10},
      {"$FFFFFFFF", -1},
      {"$7FFFFFFF", 2147483647},
      {"$80000000", -2147483647 - 1},
      {"$100000000", std::nullopt},
      {"$0000000001", 1},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"65541", 65541},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"$", std::nullopt},
      {"-$", std::nullopt},
      {"$G", std::nullopt},
      {"x", std::nullopt},
      {"+-1", std::nullopt},
      {"$ A", std::nullopt},
      {"- 1", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseNumber(c.text), c.value) << '"' << c.text << '"';
}

struct EntryCase {
  std::string typed;
  std::string message;  // empty: accepted
  std::uint16_t value;  // accepted value, or the result after Esc on the box
};

TEST(EnterNumber, EntriesWithLimitsZeroAndTen) {
  const std::vector<EntryCase> cases{
      {"12", kUpper10, 12},
      {"x", kNoNumber, 0},
      {"-1", kLower0, 65535},
      {" 7", "", 7},
      {"7 ", kNoNumber, 0},
      {"$a", "", 10},
      {"007", "", 7},
      {"+7", "", 7},
      {"65541", kUpper10, 5},  // its low 16 bits would pass, its value does not
      {"", kNoNumber, 0},
      {"0", "", 0},
      {"10", "", 10},
      {"11", kUpper10, 11},
      {"$FFFFFFFF", kLower0, 65535},
      {"2147483648", kNoNumber, 0},
      {"-", kNoNumber, 0},
  };
  for (const EntryCase& c : cases) {
    SCOPED_TRACE("typed \"" + c.typed + "\"");
    // A rejected entry's box is closed with Esc, which gives up with the field's number
    // reduced to 16 bits.
    Machine machine(c.typed + (c.message.empty() ? "<Enter>" : "<Enter><Esc>"));
    TextWindow w;
    OpenIndentWindow(w);
    EXPECT_EQ(EnterNumber(w, kPrompt, "", 10, 0), c.value);
    EXPECT_EQ(AbortFlag, !c.message.empty());
    const std::vector<std::string> expected =
        c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message};
    EXPECT_EQ(machine.Messages(), expected);
    EXPECT_EQ(pc::Counters().tones, expected.size());
    EXPECT_EQ(pc::KeysLeft(), 0u);
  }
}

TEST(EnterNumber, LowerAboveUpperAcceptsNothingUntilEsc) {
  Machine machine("4<Enter><Enter><Del>2<Enter><Enter><Del>5<Enter>x<Del>9<Enter><Esc>");
  TextWindow w;
  OpenIndentWindow(w);
  EXPECT_EQ(EnterNumber(w, kPrompt, "", 3, 5), 9);
  EXPECT_TRUE(AbortFlag);
  const std::string upper = "Sorry, 3 is the upper limit. Please try again.";
  const std::string lower = "Sorry, 5 is the lower limit. Please try again.";
  EXPECT_EQ(machine.Messages(), (std::vector<std::string>{upper, lower, upper, upper}));
}

TEST(EnterNumber, RetryRewritesPromptInPlaceWithTheRejectedText) {
  Machine machine("12<Enter><Enter>9<Esc>");
  TextWindow w;
  OpenIndentWindow(w);
  EXPECT_EQ(EnterNumber(w, kPrompt, "", 10, 0), 912);  // 9 went in before the 1
  EXPECT_TRUE(AbortFlag);
  EXPECT_EQ(Cells(15, 10, 45), "Enter the number of indent spaces in existing");
  EXPECT_EQ(Cells(15, 11, 10), "copy:  912");
  EXPECT_EQ(pc::AttrAt(kFieldColumn, kFieldRow), 0x71);
  EXPECT_EQ(Cells(13, 12, 49), std::string(49, ' '));  // the prompt is shown once

  // The first wait after the box: the field holds 12 with the cursor on its first character.
  const std::vector<test::Snapshot> waits = machine.Waits();
  std::size_t box = 0;
  while (box < waits.size() && !waits[box].Shows("Error!")) ++box;
  ASSERT_LT(box + 1, waits.size());
  const test::Snapshot& retry = waits[box + 1];
  EXPECT_NE(retry.Row(11).find("copy:  12"), std::string::npos) << retry.Text();
  EXPECT_EQ(retry.cursorX, kFieldColumn);
  EXPECT_EQ(retry.cursorY, kFieldRow);
}

TEST(EnterNumber, CorrectedEntryIsAccepted) {
  Machine machine("12<Enter>x<Del><Del>5<Enter>");  // x closes the box
  TextWindow w;
  OpenIndentWindow(w);
  EXPECT_EQ(EnterNumber(w, kPrompt, "", 10, 0), 5);
  EXPECT_FALSE(AbortFlag);
  EXPECT_EQ(machine.Messages(), std::vector<std::string>{kUpper10});
  EXPECT_EQ(Cells(15, 11, 8), "copy:  5");
  EXPECT_EQ(pc::CharAt(23, 11), ' ');
}

TEST(EnterNumber, EscInTheFieldEndsWithoutMessage) {
  struct Case {
    const char* keys;
    std::uint16_t value;
  };
  for (const Case& c : std::vector<Case>{{"<Esc>", 0}, {"99<Esc>", 99}, {"X<Esc>", 0}}) {
    SCOPED_TRACE(c.keys);
    Machine machine(c.keys);
    TextWindow w;
    OpenIndentWindow(w);
    EXPECT_EQ(EnterNumber(w, kPrompt, "", 10, 0), c.value);
    EXPECT_TRUE(AbortFlag);
    EXPECT_EQ(pc::Counters().tones, 0u);
  }
}

TEST(EnterNumber, InitialTextAndEmptyPrompt) {
  Machine first("<Enter>");
  TextWindow w;
  OpenIndentWindow(w);
  EXPECT_EQ(EnterNumber(w, kPrompt, "3", 10, 0), 3);
  EXPECT_EQ(Cells(15, 11, 8), "copy:  3");

  Machine second("7<Enter>");  // no prompt: nothing is written, the field starts one column in
  TextWindow bare;
  OpenIndentWindow(bare);
  EXPECT_EQ(EnterNumber(bare, "", "", 10, 0), 7);
  EXPECT_EQ(pc::CharAt(15, 10), '7');
}

TEST(EnterNumber, ConsoleLineEndsBelowTheFieldAfterEveryAttempt) {
  Machine accepted("7<Enter>");
  TextWindow w;
  OpenIndentWindow(w);
  EnterNumber(w, kPrompt, "", 10, 0);
  EXPECT_EQ(pc::WhereColumn(), 1);
  EXPECT_EQ(pc::WhereRow(), kFieldRow - 9 + 2);  // inside rows start at 9

  Machine escaped("5<Esc>");
  TextWindow esc;
  OpenIndentWindow(esc);
  EnterNumber(esc, kPrompt, "", 10, 0);
  EXPECT_EQ(pc::WhereColumn(), 1);
  EXPECT_EQ(pc::WhereRow(), kFieldRow - 9 + 2);
}

TEST(EnterNumber, FieldOnTheLastInsideRowScrollsTheInside) {
  Machine machine("7<Enter>");
  TextWindow w;
  OpenIndentWindow(w, 13);  // inside rows 9..11: the field row 11 is the last
  EXPECT_EQ(EnterNumber(w, kPrompt, "", 10, 0), 7);
  EXPECT_EQ(Cells(15, 9, 5), "Enter");
  EXPECT_EQ(Cells(15, 10, 8), "copy:  7");
  EXPECT_EQ(Cells(13, 11, 49), std::string(49, ' '));
  EXPECT_EQ(pc::CharAt(12, 11), 0xBA);  // the frame is not scrolled
  EXPECT_EQ(pc::WhereRow(), 3);
}

}  // namespace
}  // namespace veldor
