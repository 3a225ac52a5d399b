// Tests of the input and output file prompts, run in-process on a headless machine with drive C:
// at a temporary directory and C:\DOCS current, with command-line arguments and key scripts.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files/files.h"
#include "files_machine.h"
#include "platform/testing.h"
#include "support/test_support.h"

namespace veldor {
namespace {

using test::Trimmed;

// Drives the input prompt and then the output prompt with scripted keys, and checks the screen,
// the chosen names, the open files and the host directory afterwards. Start boots a machine, Run
// calls both prompts on it, and RunThrough also demands that the script was long enough. A script
// that runs dry stops the run with its last box still on the screen, which is how error boxes are
// inspected. Each run gets a new machine, but the host files last for the whole test, so a case
// that creates a file must not leave it in the way of the next.
bool ScreenShows(const std::string& text) {
  for (int y = 1; y <= 25; ++y) {
    // Rows are searched one at a time, so text that wraps onto the next row is not found.
    if (pc::RowBytes(y).find(text) != std::string::npos) return true;
  }
  return false;
}

std::string ScreenText() {
  std::string text;
  for (int y = 1; y <= 25; ++y) text += Trimmed(pc::RowBytes(y)) + "\n";
  return text;
}

// Keeps the names and both file objects as members, so that a test can look at them after the
// prompts have returned or been cut short by ProgramExit.
class PromptTest : public test::HostDirTest {
 protected:
  PromptTest() : HostDirTest("DOCS") {}

  void Start(const std::string& keys, const std::vector<std::string>& args) {
    test::StartFilesMachine(keys, dir_.path(), args);
  }

  // Both prompts as the conversion job runs them. `ended_`: the script ran out on the way.
  void Run(const std::string& keys, const std::vector<std::string>& args = {}) {
    Start(keys, args);
    // Fresh objects, so that isOpen() cannot report a file opened by an earlier run of the same
    // test.
    inputFile_ = {};
    outputFile_ = {};
    ended_ = false;
    try {
      ClearNames(input_, output_);
      AskInputFile(input_, inputFile_);
      // Esc at the input sets AbortFlag and ends the job here. The output prompt needs the
      // finished input name, which gives it the default output and the sameness test.
      if (!AbortFlag) AskOutputFile(input_, output_, outputFile_);
    } catch (const pc::ProgramExit&) {
      ended_ = true;
    }
  }
  // The run is expected to have come to its end without running out of keys.
  void RunThrough(const std::string& keys, const std::vector<std::string>& args = {}) {
    Run(keys, args);
    // A fatal assertion in a helper leaves only the helper, so the caller's own checks still run
    // after this failure.
    ASSERT_FALSE(ended_) << ScreenText();
  }

  std::string Docs(const std::string& name) const { return dir_ / ("DOCS/" + name); }
  // Files the program creates get their DOS names in lower case on the host.
  bool Created(const std::string& path) const { return test::FileExistsOnHost(dir_ / path); }
  bool RunningAsRoot() const { return ::geteuid() == 0; }

  FileName input_, output_;
  pc::DosFile inputFile_, outputFile_;
  bool ended_ = false;
};

TEST_F(PromptTest, TypedRunWritesThePromptsAndTakesTheDefault) {
  test::WriteFile(Docs("STORY.TXT"), "text");
  RunThrough("story.txt<Enter><Enter>");
  const std::vector<std::string> rows = {
      "",
      "Please enter Input file",
      "Press Enter to choose from list; to quit, press Esc.",
      "  >STORY.TXT",
      "Reading STORY.TXT",
      "",
      "Please enter Output file",
      "Press Enter to write to C:\\DOCS\\STORY.OUT. To quit, press Esc.",
      "  >",
      "Checking C:\\DOCS\\STORY.OUT",
      "Writing C:\\DOCS\\STORY.OUT",
      "",
  };
  for (std::size_t y = 0; y < rows.size(); ++y) {
    // The vector counts from 0 and the screen from 1: rows[8], the bare "  >", is screen row 9. It
    // stays empty because Enter takes the default without writing it into the field.
    EXPECT_EQ(Trimmed(pc::RowBytes(static_cast<int>(y) + 1)), rows[y]) << ScreenText();
  }
  EXPECT_FALSE(AbortFlag);
  EXPECT_EQ(input_.str(), "STORY.TXT");
  EXPECT_EQ(output_.str(), "C:\\DOCS\\STORY.OUT");
  EXPECT_TRUE(inputFile_.isOpen());
  EXPECT_TRUE(outputFile_.isOpen());
  EXPECT_TRUE(Created("DOCS/story.out"));
  EXPECT_EQ(pc::TakeIoResult(), 0);
}

TEST_F(PromptTest, DefaultOutputLiesInTheInputsDirectory) {
  std::filesystem::create_directory(dir_ / "OTHER");
  test::WriteFile(dir_ / "OTHER/STORY.TXT", "text");
  // The typed path has no drive, yet the default output comes out complete, with C: in front and
  // the input's directory instead of the current C:\DOCS.
  RunThrough("\\OTHER\\STORY.TXT<Enter><Enter>");
  EXPECT_TRUE(ScreenShows("Press Enter to write to C:\\OTHER\\STORY.OUT. To quit, press Esc."));
  EXPECT_EQ(output_.str(), "C:\\OTHER\\STORY.OUT");
  EXPECT_TRUE(Created("OTHER/story.out"));
}

TEST_F(PromptTest, CommandLineNames) {
  test::WriteFile(Docs("STORY.TXT"), "text");
  test::WriteFile(Docs("NOTES"), "text");
  struct Case {
    std::vector<std::string> args;
    std::string output;
    std::string hostFile;
  };
  // Each case creates a different output. The files stay on the host between cases, and an
  // existing one would bring up the replace question, for which the empty script has no key. PLAIN
  // shows that a given output name gets no extension added.
  const std::vector<Case> cases = {
      {{"STORY.TXT"}, "C:\\DOCS\\STORY.OUT", "story.out"},
      {{"STORY.TXT", "out.txt", "ignored.txt"}, "C:\\DOCS\\OUT.TXT", "out.txt"},
      {{"NOTES"}, "C:\\DOCS\\NOTES.OUT", "notes.out"},  // NOTES.$$$ is not in NOTES.OUT
      {{"STORY.TXT", "PLAIN"}, "C:\\DOCS\\PLAIN", "plain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.output);
    RunThrough("", c.args);
    EXPECT_FALSE(ScreenShows("Please enter")) << ScreenText();
    EXPECT_TRUE(ScreenShows("Reading " + c.args[0]));
    EXPECT_TRUE(ScreenShows("Checking " + c.output));
    EXPECT_TRUE(ScreenShows("Writing " + c.output));
    EXPECT_EQ(input_.str(), c.args[0]);
    EXPECT_EQ(output_.str(), c.output);
    EXPECT_TRUE(Created("DOCS/" + c.hostFile));
    EXPECT_FALSE(Created("DOCS/ignored.txt"));
  }
}

TEST_F(PromptTest, OutputNamingTheInputIsRefused) {
  test::WriteFile(Docs("STORY.OUT"), "input");
  // The default output for STORY.OUT is STORY.OUT itself, so the refusal comes before any key is
  // read; the script only answers the prompt that follows.
  RunThrough("new.txt<Enter>", {"STORY.OUT"});
  EXPECT_TRUE(ScreenShows("Checking C:\\DOCS\\STORY.OUT"));
  EXPECT_TRUE(ScreenShows("Output file must not be the same as input file"));
  EXPECT_TRUE(ScreenShows("Please enter Output file"));
  EXPECT_EQ(output_.str(), "NEW.TXT");
  EXPECT_EQ(test::ReadFile(Docs("STORY.OUT")), "input");
  EXPECT_TRUE(Created("DOCS/new.txt"));

  test::WriteFile(Docs("A.B"), "input");
  // Two different files, still refused: the text A.B occurs inside DATA.BAK. Esc at the prompt
  // must then create neither the refused name nor the default A.OUT.
  Run("<Esc>", {"A.B", "DATA.BAK"});
  EXPECT_FALSE(ended_);
  EXPECT_TRUE(ScreenShows("Checking C:\\DOCS\\DATA.BAK"));
  EXPECT_TRUE(ScreenShows("Output file must not be the same as input file"));
  EXPECT_TRUE(AbortFlag);
  EXPECT_FALSE(outputFile_.isOpen());
  EXPECT_FALSE(Created("DOCS/data.bak"));
  EXPECT_FALSE(Created("DOCS/a.out"));
}

TEST_F(PromptTest, SamenessIsATextTest) {
  // The defaults below are completed with C:\DOCS, the machine's current directory, so a machine
  // has to be running although no key is typed.
  Start("", {});
  struct Case {
    const char* input;
    const char* output;
    bool same;
  };
  // The output is the same when the input's name occurs anywhere in its text, whatever the
  // directory: A.B is found in A.BX, but STORY.TXT is not in the shorter STORY.TX. An input
  // without an extension is looked for as NOTES.$$$, which keeps its own default NOTES.OUT
  // allowed.
  const std::vector<Case> cases = {
      {"STORY.TXT", "C:\\OTHER\\STORY.TXT", true},
      {"A.B", "DATA.BAK", true},
      {"A.B", "A.BX", true},
      {"NOTES", "C:\\DOCS\\NOTES.OUT", false},
      {"NOTES", "NOTES.$$$", true},
      {"STORY.TXT", "STORY.TX", false},
      {"STORY.TXT", "C:\\DOCS\\STORY.OUT", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SameAsInput(OutputRulesFor(c.input), c.output), c.same)
        << c.input << " against " << c.output;
  }
  // Names from the list are padded to 13 characters. With a dot, the extension and the blanks
  // after it are replaced; without one, eight characters stay before .OUT, so NOTES keeps three of
  // its blanks.
  const std::vector<std::pair<std::string, std::string>> defaults = {
      {"STORY.TXT", "C:\\DOCS\\STORY.OUT"},
      {"NOTES", "C:\\DOCS\\NOTES.OUT"},
      {"c:\\other\\story.txt", "C:\\OTHER\\STORY.OUT"},
      {"C:\\DOCS\\STORY.TXT    ", "C:\\DOCS\\STORY.OUT"},  // chosen in the list
      {"C:\\DOCS\\NOTES        ", "C:\\DOCS\\NOTES   .OUT"},
  };
  for (const auto& [input, name] : defaults) {
    EXPECT_EQ(OutputRulesFor(FileName(input)).defaultName.str(), name) << input;
  }
}

TEST_F(PromptTest, ExistingOutputIsReplacedOnlyAfterY) {
  test::WriteFile(Docs("STORY.TXT"), "text");
  struct Case {
    std::string keys;
    bool replaced;
    bool promptShown;
  };
  // In the last case n declines and opens the prompt, Enter takes the default, which is the same
  // existing file, and so the question comes a second time and Y answers it. Esc at the first
  // question gives up without showing the prompt.
  const std::vector<Case> cases = {
      {"Y", true, false},
      {"y", true, false},
      {"<Esc>", false, false},
      {"n<Esc>", false, true},
      {"<x00:59><Esc>", false, true},  // an extended key with scan code 59h is no Y
      {"n<Enter>Y", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    // Written again for each case, because a replaced file is left empty by the case before.
    test::WriteFile(Docs("STORY.OUT"), "old");
    RunThrough(c.keys, {"STORY.TXT"});
    EXPECT_TRUE(ScreenShows("C:\\DOCS\\STORY.OUT already exists. Press Y or y to replace it."));
    EXPECT_EQ(ScreenShows("Please enter Output file"), c.promptShown);
    EXPECT_EQ(AbortFlag, !c.replaced);
    EXPECT_EQ(outputFile_.isOpen(), c.replaced);
    EXPECT_EQ(test::ReadFile(Docs("STORY.OUT")), c.replaced ? "" : "old");
  }
}

TEST_F(PromptTest, MistypedCommandLineInputIsShownAndKeptForEditing) {
  test::WriteFile(Docs("STORY.TXT"), "text");
  Run("", {"STROY.TXT"});
  EXPECT_TRUE(ended_);
  EXPECT_TRUE(ScreenShows("DISK ERROR: File not found"));
  EXPECT_FALSE(ScreenShows("Please enter Input file"));

  // The name stays in the field though it is not drawn there: deleting STRO and typing STOR
  // mends it.
  RunThrough("<Enter><Del><Del><Del><Del>stor<Enter>", {"STROY.TXT"});
  EXPECT_TRUE(ScreenShows("Please enter Input file"));
  // Enter closed the box, four Del at the start of the field left Y.TXT, and the typed letters
  // went in before it.
  EXPECT_EQ(input_.str(), "STORY.TXT");
  EXPECT_TRUE(inputFile_.isOpen());

  // Esc on the error box abandons the run.
  RunThrough("<Esc>", {"STROY.TXT"});
  EXPECT_TRUE(AbortFlag);
  EXPECT_FALSE(ScreenShows("Please enter Input file"));
  EXPECT_FALSE(inputFile_.isOpen());

  // A name too long for the field cannot be edited: the box comes back until Esc.
  RunThrough("<Enter><Enter><Esc>", {std::string(78, 'A')});
  EXPECT_TRUE(AbortFlag);
  // No key is left over, so the run went on past the first box and ended only at the Esc.
  EXPECT_EQ(pc::KeysLeft(), 0u);
}

// Read permission is not enough for an input: with mode 0444 the open fails and the box appears.
TEST_F(PromptTest, ReadOnlyInputIsAccessDenied) {
  test::WriteFile(Docs("STORY.TXT"), "text");
  ::chmod(Docs("STORY.TXT").c_str(), 0444);
  Run("", {"STORY.TXT"});
  EXPECT_TRUE(ended_);
  EXPECT_TRUE(ScreenShows("DISK ERROR: Access denied"));
}

TEST_F(PromptTest, NameChosenInTheListKeepsItsBlanks) {
  test::WriteFile(Docs("NOTES"), "text");
  test::WriteFile(Docs("STORY.TXT"), "text");
  // The first Enter opens the list, the second takes NOTES under the bar, and the third accepts
  // the default output.
  RunThrough("<Enter><Enter><Enter>");
  EXPECT_EQ(input_.str(), "C:\\DOCS\\NOTES        ");
  EXPECT_TRUE(ScreenShows("Reading C:\\DOCS\\NOTES        "));
  EXPECT_TRUE(ScreenShows("Press Enter to write to C:\\DOCS\\NOTES   .OUT. To quit, press Esc."));
  EXPECT_EQ(output_.str(), "C:\\DOCS\\NOTES   .OUT");
  EXPECT_TRUE(inputFile_.isOpen());
  EXPECT_TRUE(Created("DOCS/notes.out"));  // the blanks before the dot do not count
  // Left in place, NOTES.OUT would be listed between NOTES and STORY.TXT, and the single Down of
  // the next run would land on it.
  std::filesystem::remove(Docs("notes.out"));

  RunThrough("<Enter><Down><Enter><Enter>");
  EXPECT_EQ(input_.str(), "C:\\DOCS\\STORY.TXT    ");
  EXPECT_EQ(output_.str(), "C:\\DOCS\\STORY.OUT");

  // Esc in the list abandons the run before the output prompt.
  RunThrough("<Enter><Esc>");
  EXPECT_TRUE(AbortFlag);
  EXPECT_FALSE(ScreenShows("Please enter Output file"));
}

TEST_F(PromptTest, OutputTestFailuresAreShownAndRefused) {
  test::WriteFile(Docs("STORY.TXT"), "text");
  Run("", {"STORY.TXT", "\\NOSUCH\\OUT.TXT"});
  EXPECT_TRUE(ended_);
  EXPECT_TRUE(ScreenShows("DISK ERROR: Path not found"));

  RunThrough("<Enter><Esc>", {"STORY.TXT", "\\NOSUCH\\OUT.TXT"});
  EXPECT_TRUE(ScreenShows("Please enter Output file"));
  EXPECT_TRUE(AbortFlag);

  // Esc on the box gives up at once, whereas Enter in the run above went on to the prompt.
  RunThrough("<Esc>", {"STORY.TXT", "\\NOSUCH\\OUT.TXT"});
  EXPECT_FALSE(ScreenShows("Please enter Output file"));
  EXPECT_TRUE(AbortFlag);
  EXPECT_FALSE(outputFile_.isOpen());
}

TEST_F(PromptTest, FailedCreateIsShownAtThePromptAndAskedAgain) {
  test::WriteFile(Docs("STORY.TXT"), "text");
  // A link out of drive C: names no file there, and none can be created through it.
  std::filesystem::create_symlink("/nonexistent-dir/planted.txt", Docs("LINK.OUT"));
  // Both names get as far as the Writing line, so it is the create that fails and not the check
  // before it.
  for (const std::string output : {"LINK.OUT", "BAD*.OUT"}) {
    SCOPED_TRACE(output);
    Run("", {"STORY.TXT", output});
    EXPECT_TRUE(ended_) << "waits for a key on the box";
    EXPECT_TRUE(ScreenShows("Writing C:\\DOCS\\" + output));
    EXPECT_TRUE(ScreenShows("DISK ERROR: Path not found")) << ScreenText();

    RunThrough("<Enter>good.out<Enter>", {"STORY.TXT", output});
    EXPECT_FALSE(AbortFlag);
    EXPECT_EQ(pc::TakeIoResult(), 0) << "nothing left pending for a later check";
    EXPECT_TRUE(ScreenShows("Please enter Output file"));
    EXPECT_EQ(output_.str(), "GOOD.OUT");
    EXPECT_TRUE(outputFile_.isOpen());
    EXPECT_TRUE(Created("DOCS/good.out"));
    // The second name types good.out again; if the file were still there, the replace question
    // would come up and the script has no Y for it.
    std::filesystem::remove(Docs("good.out"));

    RunThrough("<Esc>", {"STORY.TXT", output});  // Esc on the box abandons the run
    EXPECT_TRUE(AbortFlag);
    EXPECT_FALSE(outputFile_.isOpen());
  }
  EXPECT_FALSE(test::FileExistsOnHost("/nonexistent-dir"));
}

TEST_F(PromptTest, OutputThatIsTheInputUnderAnotherSpellingIsRefused) {
  test::WriteFile(Docs("NOTES"), "the story");
  test::WriteFile(Docs("COUNCIL MINUTES.TXT"), "minutes");
  // The target is relative, so the link leads to NOTES in its own directory and stays inside drive
  // C:.
  std::filesystem::create_symlink("NOTES", Docs("LINK"));
  ASSERT_EQ(::link(Docs("NOTES").c_str(), Docs("HARD").c_str()), 0);
  // The text test alone would let pairs such as NOTES and LINK through, since neither name
  // contains the other. They must be refused because both lead to one host file, by symbolic link,
  // hard link, short name or a different path.
  struct Case {
    std::string input, output;
  } cases[] = {
      {"NOTES", "NOTES"}, {"NOTES", "NOTES."},         {"NOTES", ".\\NOTES"},
      {"NOTES", "LINK"},  {"NOTES", "..\\DOCS\\HARD"}, {"COUNCI~1.TXT", "council minutes.txt"},
      {"LINK", "NOTES"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input + " -> " + c.output);
    RunThrough("other.out<Enter>", {c.input, c.output});
    EXPECT_TRUE(ScreenShows("Output file must not be the same as input file")) << ScreenText();
    EXPECT_EQ(output_.str(), "OTHER.OUT");
    // Creating an output empties an existing file, so intact contents show that the refusal came
    // before the create.
    EXPECT_EQ(test::ReadFile(Docs("NOTES")), "the story");
    EXPECT_EQ(test::ReadFile(Docs("COUNCIL MINUTES.TXT")), "minutes");
    // Both files are closed before the output is deleted on the host and the next case starts a
    // new machine.
    pc::CloseFile(inputFile_);
    pc::CloseFile(outputFile_);
    std::filesystem::remove(Docs("other.out"));
  }
}

TEST_F(PromptTest, FileExistsReportsOnlyWhatItShould) {
  test::WriteFile(Docs("STORY.TXT"), "text");
  struct Case {
    const char* name;
    bool quiet;
    bool exists;
    bool boxShown;
  };
  // Quiet hides only the box for a missing file: a missing directory is still reported. An empty
  // name is simply absent and shows no box even when not quiet.
  const std::vector<Case> cases = {
      {"STORY.TXT", false, true, false},  {"STORY.TXT", true, true, false},
      {"MISSING", true, false, false},    {"MISSING", false, false, true},
      {"\\NOSUCH\\X", true, false, true}, {"", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.quiet ? " quietly" : ""));
    // One Enter is on hand for a possible box. The keys left then tell whether one appeared: 0 if
    // it took the key, 1 if not.
    Start("<Enter>", {});
    EXPECT_EQ(FileExists(c.name, c.quiet), c.exists);
    EXPECT_EQ(StatusCode, c.boxShown ? StatusDosError : StatusOk);
    EXPECT_EQ(pc::KeysLeft(), c.boxShown ? 0u : 1u);
  }
}

}  // namespace
}  // namespace veldor
