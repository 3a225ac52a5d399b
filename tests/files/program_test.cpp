// Whole-program runs of the file prompts and the file list: drive C: at a temporary directory,
// C:\DOCS current, no settings file on the PATH (its DISK ERROR box is closed with Enter).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace veldor::test {
namespace {

const std::string kStory = "First line\r\nof the story.\r\n";
// After the output prompt: close the settings file's error box, answer the set-up question with
// no, skip the story header, and end the run.
const std::string kAfterPrompts = "<Enter>n<Enter><Enter>";

class FilesProgram : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(dir / "DOCS");
    std::filesystem::create_directory(dir / "EMPTY");
    WriteFile(dir / "DOCS/STORY.TXT", kStory);
    WriteFile(dir / "DOCS/NOTES", "x");
  }

  RunResult Run(const std::string& keys, const std::vector<std::string>& args = {}) {
    RunOptions options;
    options.args = args;
    options.cwd = dir / "DOCS";
    options.keys = keys;
    options.env["VELDOR_ROOT"] = dir.path();
    options.env["PATH"] = dir / "EMPTY";
    return RunVeldor(options);
  }

  const Snapshot* Showing(const RunResult& run, const std::string& text) const {
    for (const Snapshot& shot : run.snapshots)
      if (shot.Shows(text)) return &shot;
    return nullptr;
  }

  TempDir dir;
};

TEST_F(FilesProgram, TypedNamesWithTheDefaultOutput) {
  RunResult run = Run("story.txt<Enter><Enter>" + kAfterPrompts);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Snapshot* prompt = Showing(run, "Please enter Output file");
  ASSERT_NE(prompt, nullptr);
  EXPECT_TRUE(prompt->Shows("Press Enter to write to C:\\DOCS\\STORY.OUT. To quit, press Esc."));
  EXPECT_TRUE(prompt->Shows("Reading STORY.TXT"));
  EXPECT_NE(Showing(run, "Writing C:\\DOCS\\STORY.OUT"), nullptr);
  std::string output = ReadFile(dir / "DOCS/story.out");
  EXPECT_NE(output.find("First line of the story."), std::string::npos) << output;
}

// Host names that are no DOS names open as typed; their default outputs are made the same way,
// so the run converts into them instead of failing at the create.
TEST_F(FilesProgram, InputsWithBlanksOrLettersBeyondAsciiGetTheirDefaultOutputs) {
  struct Case {
    std::string input, output;
  } cases[] = {
      {"my story.txt", "my story.out"},
      {"\xC3\xA9t\xC3\xA9.txt", "\xC3\xA9t\xC3\xA9.out"},  // été.txt
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    WriteFile(dir / ("DOCS/" + c.input), kStory);
    RunResult run = Run(kAfterPrompts, {c.input});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Showing(run, "File not open"), nullptr);
    EXPECT_TRUE(run.last().Shows("Done!")) << run.last().Text();
    std::string output = ReadFile(dir / ("DOCS/" + c.output));
    EXPECT_NE(output.find("First line of the story."), std::string::npos) << output;
  }
}

TEST_F(FilesProgram, PicksAnInputFromTheList) {
  RunResult run = Run("<Enter><Down><Enter><Enter>" + kAfterPrompts);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Snapshot* list = Showing(run, "C:\\DOCS\\*.*");
  ASSERT_NE(list, nullptr);
  EXPECT_NE(list->Row(6).find("NOTES           "), std::string::npos) << list->Text();
  EXPECT_NE(list->Row(7).find("STORY.TXT       "), std::string::npos);
  EXPECT_NE(list->Row(7).find("      27"), std::string::npos);  // the size, right-aligned
  EXPECT_EQ(list->Attr(29, 6), 0x71);
  EXPECT_NE(Showing(run, "Reading C:\\DOCS\\STORY.TXT"), nullptr);
  EXPECT_NE(Showing(run, "Writing C:\\DOCS\\STORY.OUT"), nullptr);
  EXPECT_NE(ReadFile(dir / "DOCS/story.out").find("First line"), std::string::npos);
}

TEST_F(FilesProgram, EscAtTheInputPromptCreatesNothing) {
  RunResult run = Run("<Esc><Enter>");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(run.lastWait().Shows("Press Enter to go on."));
  EXPECT_EQ(Showing(run, "Please enter Output file"), nullptr);
  EXPECT_FALSE(FileExistsOnHost(dir / "DOCS/story.out"));
}

TEST_F(FilesProgram, MistypedCommandLineInputShowsTheErrorThenThePrompt) {
  RunResult run = Run("<Enter><Esc><Enter>", {"STROY.TXT"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Snapshot* error = Showing(run, "DISK ERROR: File not found");
  ASSERT_NE(error, nullptr);
  EXPECT_FALSE(error->Shows("Please enter Input file"));
  EXPECT_NE(Showing(run, "Please enter Input file"), nullptr);
  EXPECT_FALSE(FileExistsOnHost(dir / "DOCS/stroy.out"));
  EXPECT_FALSE(FileExistsOnHost(dir / "DOCS/story.out"));
}

}  // namespace
}  // namespace veldor::test
