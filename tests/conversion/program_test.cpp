// Whole-program tests: veldor run headless on a story named on the command line, converting it,
// failing to read or write it, or short of memory; the output bytes, the screen and exit code.
#include <gtest/gtest.h>

#include <string>

#include "conversion/conversion_support.h"
#include "platform/testing.h"

namespace veldor::test {
namespace {

const SetupCodes Stored = MakeCodes(5, "<P>", "[", ']', '|');
// The answer to the set-up question, the story header, and the closing Enter.
const std::string NoChangeHeaderAndEnter = "ndesk11,exampl,xxx<Enter><Enter>";

class Program : public ::testing::Test {
 protected:
  void SetUp() override { WriteFile(dir / "VELDOR.INI", Record(Stored)); }

  RunResult Run(std::vector<std::string> args, const std::string& keys,
                std::map<std::string, std::string> env = {}, long fileSizeLimit = -1) {
    RunOptions options;
    options.args = std::move(args);
    options.keys = keys;
    options.cwd = dir.path();
    options.env = std::move(env);
    options.fileSizeLimit = fileSizeLimit;
    return RunVeldor(options);
  }

  // The run's last screen ends with "Done!" at column 37, an empty line and the closing prompt.
  static void ExpectDoneAndClosingPrompt(const RunResult& result) {
    ASSERT_FALSE(result.snapshots.empty());
    const Snapshot& screen = result.lastWait();
    int done = 0;
    for (int y = 1; y <= 25; ++y)
      if (screen.Row(y).find("Done!") != std::string::npos) done = y;
    ASSERT_GT(done, 0) << screen.Text();
    ASSERT_LE(done, 23) << screen.Text();
    EXPECT_EQ(screen.Row(done), std::string(36, ' ') + "Done!") << screen.Text();
    EXPECT_EQ(screen.Row(done + 1), "") << screen.Text();
    EXPECT_EQ(screen.Row(done + 2), "Press Enter to go on.") << screen.Text();
    EXPECT_EQ(result.exitCode, 0);
  }

  TempDir dir;
};

std::string Story() {
  std::string story = "     \"Quote\" - first para\r\nline two = x\r\n\r\n#Second para\r\n";
  while (story.size() < 200000) story += "Words of a line, with -- and == in it\r\n";
  return story;
}

TEST_F(Program, ConvertsTheFileNamedOnTheCommandLine) {
  WriteFile(dir / "story.txt", Story());
  RunResult result = Run({"story.txt", "story.out"}, NoChangeHeaderAndEnter);
  EXPECT_EQ(ReadFile(dir / "story.out"), ReferenceConvert(Story(), Stored, "DESK11,EXAMPL,XXX"));
  ExpectDoneAndClosingPrompt(result);
}

TEST_F(Program, InputOrOutputErrorsAreReportedAndTheRunStillEnds) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string keys;
    std::string message;
  };
  WriteFile(dir / "story.txt", Story());
  for (const Case& c : {
           // Replacing /dev/full is confirmed with y; the error box takes one key.
           Case{"full disk",
                {"story.txt", "/dev/full"},
                "yndesk<Enter><Enter><Enter>",
                "DISK ERROR: Write error (disk full?)"},
           // The host refuses to read this file at offset 0, though it opens.
           Case{"input that cannot be read",
                {"/proc/self/mem", "mem.out"},
                "ndesk<Enter><Enter><Enter>",
                "DISK ERROR: Read error"},
       }) {
    RunResult result = Run(c.args, c.keys);
    EXPECT_TRUE(AnyScreenShows(result, c.message)) << c.name << "\n" << result.lastWait().Text();
    ExpectDoneAndClosingPrompt(result);
  }
  EXPECT_EQ(ReadFile(dir / "mem.out"), "") << "the block that failed to read is not converted";
}

// A write that stops half-way leaves the blocks written before it in the file.
TEST_F(Program, OutputOfEarlierBlocksStaysAfterAFailedWrite) {
  WriteFile(dir / "story.txt", Story());
  const long limit = 100000;
  RunResult result = Run({"story.txt", "story.out"}, "ndesk<Enter><Enter><Enter>", {}, limit);
  std::string expected = ReferenceConvert(Story(), Stored, "DESK");
  EXPECT_EQ(ReadFile(dir / "story.out"), expected.substr(0, limit));
  EXPECT_TRUE(AnyScreenShows(result, "DISK ERROR: Write error (disk full?)"));
  ExpectDoneAndClosingPrompt(result);
}

// With half of this heap for each buffer, the second buffer is refused: no file is asked for
// or touched, and the run ends with a message instead of "Done!".
TEST_F(Program, MemoryShortEndsTheRunWithAMessage) {
  WriteFile(dir / "story.txt", Story());
  RunResult result =
      Run({"story.txt", "story.out"}, "n<Enter><Enter>", {{"VELDOR_HEAP", "100000"}});
  const Snapshot& screen = result.lastWait();
  EXPECT_TRUE(screen.Shows("Not enough memory to convert the story.")) << screen.Text();
  EXPECT_FALSE(screen.Shows("Done!")) << screen.Text();
  EXPECT_TRUE(screen.Shows("Press Enter to go on.")) << screen.Text();
  EXPECT_FALSE(FileExistsOnHost(dir / "story.out"));
  EXPECT_EQ(result.exitCode, 0);
}

// The banner: stars, the title (its first 80 characters) centred over the row in the text
// attribute with brighter blanks on both sides, stars, and the cursor below them.
TEST(Banner, TitleIsCutTo80AndCentredBetweenRowsOfStars) {
  struct Case {
    std::string title, row;
  };
  const std::string eighty = "E" + std::string(78, 'x') + "e";
  for (const Case& c : {Case{"Title", std::string(37, ' ') + "Title" + std::string(38, ' ')},
                        Case{eighty, eighty}, Case{eighty + "beyond", eighty}}) {
    SCOPED_TRACE(c.title);
    pc::StartHeadless();
    pc::ConsoleStart();
    InitScreen();
    pc::TextAttribute = 0x1F;
    ShowBanner(c.title);
    EXPECT_EQ(pc::RowBytes(1), std::string(80, '*'));
    EXPECT_EQ(pc::RowBytes(2), c.row);
    EXPECT_EQ(pc::RowBytes(3), std::string(80, '*'));
    for (int x = 1; x <= 80; ++x)
      EXPECT_EQ(pc::AttrAt(x, 2), c.row[static_cast<std::size_t>(x - 1)] == ' ' ? 0x1F : 0x17)
          << "column " << x;
    EXPECT_EQ(pc::AttrAt(1, 1), 0x17) << "the stars are in low video";
    EXPECT_EQ(pc::WhereRow(), 4);
    EXPECT_EQ(pc::WhereColumn(), 1);
  }
}

TEST_F(Program, HelpAndVersionNeedNoMachine) {
  RunOptions options;
  options.args = {"--version"};
  RunResult version = RunVeldor(options);
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, std::string("veldor ") + VELDOR_VERSION + "\n");
  options.args = {"--help"};
  RunResult help = RunVeldor(options);
  EXPECT_EQ(help.exitCode, 0);
  for (const char* variable :
       {"VELDOR_KEYS", "VELDOR_SCREEN", "VELDOR_ADAPTER", "VELDOR_HEAP", "VELDOR_ROOT"})
    EXPECT_NE(help.out.find(variable), std::string::npos) << variable;
}

TEST_F(Program, BadEmulationSettingIsRefusedWithExitCode2) {
  RunResult result = Run({"story.txt"}, "", {{"VELDOR_ADAPTER", "plasma"}});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_NE(result.err.find("VELDOR_ADAPTER"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace veldor::test
