// Whole-program tests of the set-up codes: the settings file found or missing, the question, the
// settings menu with its editors and saves, and the story header prompt, each run checked on its
// screens and on the bytes it leaves in the output and settings files.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "support/test_support.h"

namespace veldor::test {
namespace {

using namespace std::string_literals;

const std::string kStory = "One line\r\nnext line\r\n\r\nPara two.\r\n";
// A settings record: indent 5, paragraph "#", heading "[" and "]", end of text 1Ah.
const std::string kSettings = "\x05\x01#..\x01[..]\x1A" + std::string(8, '\0');
// A record whose slack and reserved bytes show whether a save kept them.
const std::string kMarkedSettings = "\x02\x01*YZ\x01<WV>!RESERVED";

using test::HostFileFor;

class SetupRun : public testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir / "STORY.TXT", kStory);
    std::filesystem::create_directory(dir / "empty");
  }

  // The program on STORY.TXT -> STORY.OUT in the test directory, with a PATH that holds no
  // settings file unless the test gives one.
  RunResult Run(const std::string& keys, const std::string& path = "", long sizeLimit = -1) {
    RunOptions options;
    options.args = {"STORY.TXT", "STORY.OUT"};
    options.cwd = dir.path();
    options.keys = keys;
    options.env["PATH"] = path.empty() ? dir / "empty" : path;
    options.fileSizeLimit = sizeLimit;
    return RunVeldor(options);
  }

  std::string Output() const { return ReadFile(HostFileFor(dir.path(), "STORY.OUT")); }
  std::string Settings() const { return ReadFile(HostFileFor(dir.path(), "VELDOR.INI")); }
  bool Exists(const std::string& name) const {
    std::filesystem::path path(name);
    std::string parent = path.has_parent_path() ? dir / path.parent_path().string() : dir.path();
    return FileExistsOnHost(HostFileFor(parent, path.filename().string()));
  }

  TempDir dir;
};

// Index of the first snapshot showing `text`, -1 when none does.
int FirstShowing(const RunResult& run, const std::string& text, int from = 0) {
  for (int i = from; i < static_cast<int>(run.snapshots.size()); ++i)
    if (run.snapshots[static_cast<std::size_t>(i)].Shows(text)) return i;
  return -1;
}

const Snapshot& ShotShowing(const RunResult& run, const std::string& text, int from = 0) {
  int i = FirstShowing(run, text, from);
  if (i < 0) throw std::runtime_error("no snapshot shows: " + text);
  return run.snapshots[static_cast<std::size_t>(i)];
}

// The glyph of column x (1-based) in row y of a snapshot, as UTF-8.
std::string Glyph(const Snapshot& shot, int x, int y) {
  const std::string& row = shot.rows.at(static_cast<std::size_t>(y - 1));
  int column = 0;
  for (std::size_t i = 0; i < row.size();) {
    std::size_t length = pc::NextUtf8(std::string_view(row).substr(i)).length;
    if (++column == x) return row.substr(i, length);
    i += length;
  }
  return " ";
}

std::string Glyphs(const Snapshot& shot, int x, int y, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += Glyph(shot, x + i, y);
  return text;
}

TEST_F(SetupRun, NoSettingsFileShowsTheErrorThenTheQuestionThenTheHeaderWindow) {
  RunResult run =
      Run("<Enter>n"
          "desk11,exampl,xxx<Enter>"
          "<Enter>");
  ASSERT_EQ(run.exitCode, 0) << run.last().Text();

  int error = FirstShowing(run, "DISK ERROR: File not found");
  int question = FirstShowing(run, "Do you want to change the current set-up");
  int header = FirstShowing(run, "Please enter your HRX desk, slug, and initials.");
  ASSERT_GE(error, 0);
  EXPECT_LT(error, question);
  EXPECT_LT(question, header);
  EXPECT_FALSE(run.snapshots[static_cast<std::size_t>(error)].Shows("Do you want"));
  EXPECT_FALSE(run.snapshots[static_cast<std::size_t>(question)].Shows("DISK ERROR"));

  // The question: a text window from column 12, row 11, painted in the highlight of DialogAttr,
  // its footer in DialogAttr itself.
  const Snapshot& ask = run.snapshots[static_cast<std::size_t>(question)];
  EXPECT_EQ(Glyph(ask, 12, 11), "╔");
  EXPECT_EQ(Glyph(ask, 68, 16), "╝");
  EXPECT_EQ(ask.Attr(20, 13), 0x71);
  EXPECT_NE(ask.Row(16).find("Esc to exit"), std::string::npos) << ask.Text();
  EXPECT_EQ(Glyphs(ask, 14, 13, 21), "Do you want to change");

  // The header window: frame columns 12..68, rows 8..18, texts from column 14, row 10; the field
  // on row 16 from column 15.
  const Snapshot* typedShot = nullptr;
  for (const Snapshot& shot : run.snapshots)
    if (Glyphs(shot, 15, 16, 17) == "DESK11,EXAMPL,XXX") typedShot = &shot;
  ASSERT_NE(typedShot, nullptr) << "the typed header is not in the field on row 16";
  const Snapshot& typed = *typedShot;
  EXPECT_EQ(Glyph(typed, 12, 8), "╔");
  EXPECT_EQ(Glyph(typed, 68, 18), "╝");
  EXPECT_EQ(Glyphs(typed, 14, 10, 47), "Please enter your HRX desk, slug, and initials.");
  EXPECT_EQ(Glyphs(typed, 14, 11, 47), "Desk and slug are limited to 6 characters each.");
  EXPECT_EQ(Glyphs(typed, 14, 12, 10), "Separate t");
  EXPECT_EQ(Glyphs(typed, 14, 14, 26), "Example: DESK11,EXAMPL,XXX");
  EXPECT_EQ(Glyphs(typed, 15, 16, 17), "DESK11,EXAMPL,XXX");
  EXPECT_NE(typed.Row(18).find("Esc to quit program, Enter to skip step"), std::string::npos);

  // Codes at their zero values: no heading markers, zero bytes after the header and the text.
  EXPECT_EQ(Output(), "DESK11,EXAMPL,XXX\0One line next line Para two. \0"s);
  EXPECT_TRUE(run.last().Shows("Done!"));
  EXPECT_FALSE(Exists("VELDOR.INI"));
}

TEST_F(SetupRun, SettingsFileInTheCurrentDirectoryGivesTheCodes) {
  WriteFile(dir / "VELDOR.INI", kSettings);
  RunResult run =
      Run("n"
          "desk11,exampl,xxx<Enter>"
          "<Enter>");
  ASSERT_EQ(run.exitCode, 0) << run.last().Text();
  EXPECT_EQ(FirstShowing(run, "DISK ERROR"), -1);
  EXPECT_EQ(Output(), "[DESK11,EXAMPL,XXX]One line next line# Para two. \x1A");
}

TEST_F(SetupRun, SettingsFileFoundAlongThePathIsReadAndSavedUnderItsFullName) {
  std::filesystem::create_directory(dir / "conf");
  WriteFile(dir / "conf/VELDOR.INI", kMarkedSettings);
  // Indent 3 through editor A, then F: the save offers the full name of the file found. A name
  // that long does not leave room to edit it in the field, so the save goes on at once to the
  // overwrite question, answered with Y.
  RunResult run =
      Run("y"
          "A3<Enter>"
          "F"
          "Y"
          "Q"
          "<Enter>"
          "<Enter>",
          dir / "conf");
  ASSERT_EQ(run.exitCode, 0) << run.last().Text();
  EXPECT_EQ(FirstShowing(run, "DISK ERROR"), -1);
  const Snapshot& offer = ShotShowing(run, "already exists.");
  EXPECT_TRUE(offer.Shows("return to accept:  C:\\")) << offer.Text();
  EXPECT_TRUE(offer.Shows("\\CONF\\VELDOR.INI")) << offer.Text();
  // The codes were read from the file found along the PATH (shown in the menu) ...
  EXPECT_GE(FirstShowing(run, " B. Paragraph marker in new copy:   *"), 0);
  // ... and the save replaced that file, keeping its slack and reserved bytes.
  EXPECT_EQ(ReadFile(HostFileFor(dir / "conf", "VELDOR.INI")), "\x03\x01*YZ\x01<WV>!RESERVED");
  EXPECT_FALSE(Exists("VELDOR.INI"));
  EXPECT_FALSE(Exists("conf/VELDOR.$$$"));
  EXPECT_EQ(Output(), "One line next line* Para two. !");
}

TEST_F(SetupRun, EditorsChangeTheCodesAndASaveIsReadBackByTheNextRun) {
  WriteFile(dir / "VELDOR.INI", kMarkedSettings);
  RunResult first =
      Run("y"
          "bABCD<Enter>"    // B keeps the first 3 characters
          "C#13#10<Enter>"  // C: CR and LF
          "DXYZ<Enter>"     // D keeps the first character
          "E#0<Enter>"      // E: a zero byte
          "A11<Enter>"
          "<Enter>"              // 11 is refused ...
          "<Del><Del>10<Enter>"  // ... 10 accepted
          "F<Enter>Y"            // save over the file read at start
          "Q"
          "<Enter>"
          "<Enter>");
  ASSERT_EQ(first.exitCode, 0) << first.last().Text();
  EXPECT_GE(FirstShowing(first, "Sorry, 10 is the upper limit. Please try again."), 0);
  const Snapshot& menu = ShotShowing(first, " A. Size of indent in old copy:     10");
  EXPECT_TRUE(menu.Shows(" B. Paragraph marker in new copy:   ABC")) << menu.Text();
  EXPECT_TRUE(menu.Shows(" D. Marker at end of HRX heading:   X")) << menu.Text();
  EXPECT_EQ(Settings(),
            "\x0A\x03"
            "ABC\x02\r\nVX\0RESERVED"s);
  EXPECT_FALSE(Exists("VELDOR.$$$"));
  // No header: no heading at all; the paragraph marker ABC; a zero byte at the end.
  EXPECT_EQ(Output(), "One line next lineABC Para two. \0"s);

  std::filesystem::remove(HostFileFor(dir.path(), "STORY.OUT"));
  RunResult second =
      Run("y"
          "<Esc>"
          "<Enter>"
          "<Enter>");
  ASSERT_EQ(second.exitCode, 0) << second.last().Text();
  const Snapshot& again = ShotShowing(second, "Select a variable, press Enter.");
  EXPECT_TRUE(again.Shows(" A. Size of indent in old copy:     10")) << again.Text();
  EXPECT_TRUE(again.Shows(" B. Paragraph marker in new copy:   ABC")) << again.Text();
  EXPECT_EQ(Output(), "One line next lineABC Para two. \0"s);
  EXPECT_EQ(Settings(),
            "\x0A\x03"
            "ABC\x02\r\nVX\0RESERVED"s)
      << "Esc in the menu saved";
}

TEST_F(SetupRun, OverwriteQuestionAnsweredNoLeavesTheFileThenYesReplacesIt) {
  WriteFile(dir / "VELDOR.INI", kMarkedSettings);
  RunResult run =
      Run("y"
          "A4<Enter>"
          "F<Enter>n"
          "Q"
          "<Enter>"
          "<Enter>");
  ASSERT_EQ(run.exitCode, 0) << run.last().Text();
  const Snapshot& ask = ShotShowing(run, "already exists.");
  EXPECT_TRUE(ask.Shows("VELDOR.INI already exists.")) << ask.Text();
  EXPECT_EQ(Settings(), kMarkedSettings);
  // The menu came back after the declined save; the new indent is used in this run.
  EXPECT_GE(FirstShowing(run, "Select a variable", FirstShowing(run, "already exists.")), 0);
  EXPECT_EQ(Output(), "One line next line* Para two. !");

  std::filesystem::remove(HostFileFor(dir.path(), "STORY.OUT"));
  run =
      Run("y"
          "A4<Enter>"
          "F<Enter>Y"
          "Q"
          "<Enter>"
          "<Enter>");
  ASSERT_EQ(run.exitCode, 0) << run.last().Text();
  EXPECT_EQ(Settings(), "\x04\x01*YZ\x01<WV>!RESERVED");
}

TEST_F(SetupRun, SaveOntoAFullDiskKeepsTheOldFile) {
  WriteFile(dir / "VELDOR.INI", kMarkedSettings);
  // Files may not grow beyond 10 bytes: the 19-byte record cannot be written. After Y, the
  // <Enter> closes the error box, Q leaves the menu and Esc the header prompt.
  RunResult run =
      Run("y"
          "A4<Enter>"
          "F<Enter>Y"
          "<Enter>"
          "Q"
          "<Esc>"
          "<Enter>",
          "", 10);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_GE(FirstShowing(run, "DISK ERROR: Write error (disk full?)"), 0);
  EXPECT_EQ(Settings(), kMarkedSettings);
  auto files = std::distance(std::filesystem::directory_iterator(dir.path()),
                             std::filesystem::directory_iterator{});
  EXPECT_EQ(files, 4) << "STORY.TXT, STORY.OUT, VELDOR.INI and the empty PATH directory only";
}

TEST_F(SetupRun, SaveThatCannotCreateItsFileReportsFileNotOpen) {
  WriteFile(dir / "VELDOR.INI", kMarkedSettings);
  WriteFile(dir / "STORY.OUT", "an older output");
  // The save is asked to go over the run's own output, which is open for the story: that file
  // cannot be replaced, so the record has no file to go to.
  RunResult run =
      Run("Y"  // replace the older output
          "y"
          "A4<Enter>"
          "F"
          "<Del><Del><Del><Del><Del><Del><Del><Del><Del><Del>"  // VELDOR.INI out of the field,
          "<BS><BS><BS><BS><BS><BS><BS><BS><BS><BS>"            // wherever the cursor starts
          "STORY.OUT<Enter>Y"
          "<Enter>"
          "Q"
          "<Enter>"
          "<Enter>");
  ASSERT_EQ(run.exitCode, 0) << run.last().Text();
  int error = FirstShowing(run, "DISK ERROR: ");
  ASSERT_GE(error, 0);
  EXPECT_TRUE(run.snapshots[static_cast<std::size_t>(error)].Shows("DISK ERROR: File not open"))
      << run.snapshots[static_cast<std::size_t>(error)].Text();
  EXPECT_EQ(FirstShowing(run, "DISK ERROR: ", error + 1), -1) << "more than one error box";
  EXPECT_EQ(Settings(), kMarkedSettings);
  EXPECT_NE(Output(), "an older output");
  EXPECT_GT(Output().size(), 19u) << "the story, not a record, is in the output";
}

TEST_F(SetupRun, MenuShowsAgainAfterEnterOnANonItemRowAndEscInAnEditorKeepsTheText) {
  RunResult run =
      Run("<Enter>y"
          "<Up><Enter>"          // the empty row above item A
          "<Up><Up><Up><Enter>"  // the first title row
          "b#65<Esc>"            // Esc: taken as typed, no code expanded
          "<Esc>"
          "<Enter>"
          "<Enter>");
  ASSERT_EQ(run.exitCode, 0) << run.last().Text();

  // The menu: frame columns 18..61, rows 6..20, title and footer on the frame, the eleven lines
  // from row 7, the bar on row 10 (item A) in the highlight of MenuAttr.
  const Snapshot& menu = ShotShowing(run, "Select a variable, press Enter.");
  EXPECT_EQ(Glyph(menu, 18, 6), "┌");
  EXPECT_EQ(Glyph(menu, 61, 20), "┘");
  EXPECT_EQ(Glyphs(menu, 23, 6, 31), "Select a variable, press Enter.");
  EXPECT_EQ(Glyphs(menu, 26, 20, 26), "Keys: ↑,↓,◄┘, Letters, Esc");
  // Each line from the inside's first column; the zero-valued markers D and E are not compared.
  const std::vector<std::string> lines{
      " These are the current settings for",
      " setup codes for your transmission.",
      "",
      " A. Size of indent in old copy:     0",
      " B. Paragraph marker in new copy:   ",
      " C. Marker at start of HRX heading: ",
      " D. Marker at end of HRX heading:   ",
      " E. Marker at end of text:          ",
      "",
      " F. Save any changes on disk.",
      " Q. Quit this menu & resume program.",
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    int row = 7 + static_cast<int>(i);
    EXPECT_EQ(Glyphs(menu, 19, row, static_cast<int>(lines[i].size())), lines[i]) << "row " << row;
  }
  EXPECT_EQ(menu.Attr(19, 10), 0x03);
  EXPECT_EQ(menu.Attr(19, 11), 0x38);

  // Each Enter on a row without an item builds the menu anew, with the bar back on item A: so
  // the menu waits with the bar on row 10 for the first <Up> of both runs of <Up> and for the b.
  int fresh = 0;
  for (const Snapshot& shot : run.snapshots) {
    std::string token = shot.header.substr(shot.header.rfind(' ') + 1);
    if ((token == "<Up>" || token == "b") && shot.Shows("Select a variable, press Enter.") &&
        shot.Attr(19, 10) == 0x03)
      ++fresh;
  }
  EXPECT_EQ(fresh, 3);
  EXPECT_EQ(Output(), "One line next line#65 Para two. \0"s);
}

TEST_F(SetupRun, HeaderIsUpperCasedWithCodesExpandedAndCutToTheField) {
  WriteFile(dir / "VELDOR.INI", kSettings);
  // 3 + 49 characters fill the 52-column field; the further bbb is refused.
  RunResult run =
      Run("n"
          "#91" +
          std::string(49, 'a') +
          "bbb<Enter>"
          "<Enter>");
  ASSERT_EQ(run.exitCode, 0) << run.last().Text();
  EXPECT_EQ(Output(), "[[" + std::string(49, 'A') + "]One line next line# Para two. \x1A");
}

TEST_F(SetupRun, EscAtTheHeaderPromptLeavesTheOutputFileEmpty) {
  WriteFile(dir / "VELDOR.INI", kSettings);
  RunResult run =
      Run("n"
          "desk<Esc>"
          "<Enter>");
  ASSERT_EQ(run.exitCode, 0) << run.last().Text();
  EXPECT_TRUE(Exists("STORY.OUT"));
  EXPECT_EQ(Output(), "");
  EXPECT_FALSE(run.last().Shows("Done!")) << run.last().Text();
  EXPECT_TRUE(run.last().Shows("Press Enter to go on.")) << run.last().Text();
}

}  // namespace
}  // namespace veldor::test
