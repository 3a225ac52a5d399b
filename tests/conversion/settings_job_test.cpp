// In-process tests of the set-up operations on a job without file prompts: loading and saving the
// settings file, the code editors reached through the menu, and the menu and loading when memory
// is short.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "conversion/conversion.h"
#include "platform/testing.h"
#include "setup/setup.h"
#include "support/test_support.h"

namespace veldor {
namespace {

using namespace std::string_literals;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

using test::HostFileFor;

// A fresh PC with drive C: at `root`, started as the program starts it.
void Start(std::string_view keys, const std::string& root,
           std::uint32_t heap = pc::DefaultHeapBytes) {
  pc::StartHeadless(keys, pc::Adapter::Colour, heap, root);
  pc::ConsoleStart();
  pc::ResetProgramGlobals();
  InitScreen();
  // The job's destructor closes its two files, so they are opened as the batch converter does.
  WriteFile(root + "/IN.TXT", "");
  pc::AssignFile(InputFile, "IN.TXT");
  pc::OpenFile(InputFile, 1);
  pc::AssignFile(OutputFile, "OUT.TXT");
  pc::CreateFile(OutputFile, 1);
}

SetupCodes Codes(std::uint8_t indent, std::string_view paragraph, std::string_view start,
                 std::uint8_t end, std::uint8_t endOfText) {
  SetupCodes codes;
  codes.IndentSize = indent;
  codes.ParagraphMarker = paragraph;
  codes.HeadingStartMarker = start;
  codes.HeadingEndMarker = end;
  codes.EndOfTextMarker = endOfText;
  return codes;
}

std::string Describe(const SetupCodes& codes) {
  return std::to_string(codes.IndentSize) + " [" + codes.ParagraphMarker.str() + "] [" +
         codes.HeadingStartMarker.str() + "] " + std::to_string(codes.HeadingEndMarker) + " " +
         std::to_string(codes.EndOfTextMarker);
}

TEST(LoadAndSave, FileLengthsGiveTheCodesAndASaveWritesNineteenBytes) {
  struct Case {
    const char* what;
    std::string file;
    std::uint16_t length;
    SetupCodes codes;
    std::string saved;  // the file after a save of the unchanged codes
  };
  const std::string record = "\x05\x01#..\x01[..]\x1Areserved";
  const std::vector<Case> cases{
      {"exactly 19 bytes", record, 19, Codes(5, "#", "[", ']', 0x1A), record},
      {"longer: its first 19 bytes", record + "EXTRA!", 19, Codes(5, "#", "[", ']', 0x1A), record},
      {"short: the codes it does not reach are zero",
       "\x07\x02"
       "AB\x01",
       5, Codes(7, "AB", "", 0, 0),
       "\x07\x02"
       "AB\x01"s +
           std::string(14, '\0')},
      {"empty", "", 0, Codes(0, "", "", 0, 0), std::string(19, '\0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir root;
    WriteFile(root / "VELDOR.INI", c.file);
    // n: keep the codes; then the save: Enter takes the offered name, Y replaces the file.
    Start("n<Enter>Y", root.path());
    CopyFilter job(16, SetupCodes{}, "");
    job.SettingsName = DefaultSettingsName;
    job.LoadSettings();
    EXPECT_EQ(job.SettingsLength, c.length);
    EXPECT_EQ(Describe(job.Codes()), Describe(c.codes));
    job.SaveSettings();
    EXPECT_EQ(pc::KeysLeft(), 0u);
    EXPECT_EQ(StatusCode, StatusOk);
    EXPECT_EQ(ReadFile(HostFileFor(root.path(), "VELDOR.INI")), c.saved);
    EXPECT_FALSE(test::FileExistsOnHost(HostFileFor(root.path(), "VELDOR.$$$")));
  }
}

TEST(LoadAndSave, SaveUnderANewNameCreatesItWithoutAQuestion) {
  TempDir root;
  Start("<Del><Del><Del><Del><Del><Del>NEW<Enter>", root.path());
  CopyFilter job(16, Codes(1, "%", "<", '>', '!'), "");
  job.SettingsName = DefaultSettingsName;
  job.SettingsBuffer = static_cast<std::uint8_t*>(GuardedAlloc(SettingsRecordSize));
  ASSERT_NE(job.SettingsBuffer, nullptr);
  std::fill_n(job.SettingsBuffer, SettingsRecordSize, 0);
  job.SaveSettings();
  EXPECT_EQ(pc::KeysLeft(), 0u);
  EXPECT_FALSE(AbortFlag);
  EXPECT_EQ(ReadFile(HostFileFor(root.path(), "NEW.INI")),
            "\x01\x01%\0\0\x01<\0\0>!"s + std::string(8, '\0'));
  EXPECT_FALSE(test::FileExistsOnHost(HostFileFor(root.path(), "VELDOR.INI")));
  EXPECT_EQ(job.SettingsName.str(), "VELDOR.INI") << "the save must not rename the settings";
}

TEST(LoadAndSave, SaveOntoADirectoryNameCreatesNothingAndReportsFileNotOpen) {
  TempDir root;
  std::filesystem::create_directory(root / "NEW.INI");
  // No key for the error box: the machine stops while the box is on the screen.
  Start("<Del><Del><Del><Del><Del><Del>NEW<Enter>", root.path());
  CopyFilter job(16, Codes(1, "%", "<", '>', '!'), "");
  job.SettingsName = DefaultSettingsName;
  job.SettingsBuffer = static_cast<std::uint8_t*>(GuardedAlloc(SettingsRecordSize));
  ASSERT_NE(job.SettingsBuffer, nullptr);
  EXPECT_THROW(job.SaveSettings(), pc::ProgramExit);
  std::string box;
  for (int y = 9; y <= 13; ++y) box += pc::RowBytes(y);
  EXPECT_NE(box.find("DISK ERROR: File not open"), std::string::npos) << box;
  EXPECT_TRUE(std::filesystem::is_directory(root / "NEW.INI"));
  EXPECT_FALSE(test::FileExistsOnHost(HostFileFor(root.path(), "NEW.$$$")));
}

TEST(LoadAndSave, EscInTheNameFieldTouchesNoFile) {
  TempDir root;
  WriteFile(root / "VELDOR.INI", "old");
  Start("X<Esc>", root.path());
  CopyFilter job(16, Codes(1, "%", "<", '>', '!'), "");
  job.SettingsName = DefaultSettingsName;
  job.SettingsBuffer = static_cast<std::uint8_t*>(GuardedAlloc(SettingsRecordSize));
  job.SaveSettings();
  EXPECT_TRUE(AbortFlag);
  EXPECT_EQ(ReadFile(HostFileFor(root.path(), "VELDOR.INI")), "old");
  EXPECT_FALSE(test::FileExistsOnHost(HostFileFor(root.path(), "XVELDOR.INI")));
}

// The menu and its editors: each script ends in the menu with Q (or Esc), the codes start as
// Codes(4, "*", "<", ']', '!').
TEST(SettingsMenu, EditorsSetTheCodes) {
  struct Case {
    const char* keys;
    SetupCodes codes;
  };
  const std::vector<Case> cases{
      {"D<Enter>E<Enter>Q", Codes(4, "*", "<", ']', '!')},  // empty entry keeps D and E
      {"B<Enter>Q", Codes(4, "", "<", ']', '!')},           // empty entry empties B
      {"cabcd<Enter>Q", Codes(4, "*", "ABC", ']', '!')},    // lower-case letter, 3 kept
      {"D#97<Enter>Q", Codes(4, "*", "<", 'a', '!')},       // a code gives lower case
      {"E#0<Esc>Q", Codes(4, "*", "<", ']', '#')},          // Esc: taken as typed
      {"A12<Esc>Q", Codes(12, "*", "<", ']', '!')},         // Esc: limits not checked
      {"A<Esc><Esc>", Codes(0, "*", "<", ']', '!')},        // Esc on an empty field: 0
      {"A0<Enter>Q", Codes(0, "*", "<", ']', '!')},
      {"A-1<Enter><Enter><Del><Del>7<Enter>Q", Codes(7, "*", "<", ']', '!')},
      {"<Down><Enter>#43<Enter>Q", Codes(4, "+", "<", ']', '!')},  // Enter on the B row
      {"Z<Tab>9Q", Codes(4, "*", "<", ']', '!')},                  // other keys: menu again
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    TempDir root;
    Start(c.keys, root.path());
    CopyFilter job(16, Codes(4, "*", "<", ']', '!'), "");
    job.EditSetupCodes();
    EXPECT_EQ(pc::KeysLeft(), 0u);
    EXPECT_EQ(Describe(job.Codes()), Describe(c.codes));
    // The menu and every editor window are closed again.
    EXPECT_EQ(pc::CharAt(18, 6), ' ');
    EXPECT_EQ(pc::CharAt(12, 8), ' ');
  }
}

TEST(ShortMemory, MenuWindowThatCannotBeOpenedEndsTheMenu) {
  TempDir root;
  WriteFile(root / "VELDOR.INI", std::string(19, '\0'));
  // Room for the buffers, the record and the question window, not for the menu's 44 x 15 cells.
  Start("y", root.path(), 32 + 19 + 1100);
  std::uint8_t attribute = pc::TextAttribute;
  CopyFilter job(16, SetupCodes{}, "");
  job.SettingsName = DefaultSettingsName;
  job.LoadSettings();
  EXPECT_EQ(pc::KeysLeft(), 0u);
  EXPECT_EQ(pc::TextAttribute, attribute);
  EXPECT_EQ(pc::RowBytes(6).find("Select a variable"), std::string::npos);
}

TEST(ShortMemory, NoRoomForTheRecordMeansNoLoadingAndNoQuestion) {
  TempDir root;
  WriteFile(root / "VELDOR.INI", "\x05\x01#..\x01[..]\x1Areserved");
  Start("y", root.path(), 32 + 10);
  CopyFilter job(16, SetupCodes{}, "");
  job.SettingsName = DefaultSettingsName;
  job.LoadSettings();
  EXPECT_EQ(job.SettingsBuffer, nullptr);
  EXPECT_EQ(StatusCode, StatusNoMemory);
  EXPECT_EQ(pc::KeysLeft(), 1u) << "the question was asked";
  EXPECT_EQ(job.IndentSize, 0);
}

}  // namespace
}  // namespace veldor
