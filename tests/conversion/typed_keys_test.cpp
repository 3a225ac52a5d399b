// Whole-program tests of what typed keys bring into the output and of the usage text: alpha
// (E0h without a scan code) and the other codes from 7Fh up typed into the story header reach
// the output as those bytes, the grey keys' E0h does not; --help shows the keys and the steps of
// a run before the emulation's settings.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "conversion/conversion_support.h"

namespace veldor::test {
namespace {

TEST(TypedKeys, AlphaAndHighCodesInTheHeaderReachTheOutput) {
  TempDir dir;
  WriteFile(dir / "VELDOR.INI", Record(MakeCodes(5, "<P>", "[", ']', '|')));
  WriteFile(dir / "STORY.TXT", "A story.\r\n");
  struct Case {
    const char* what;
    std::string header;  // keys typed at the header prompt
    std::string heading;
  };
  const Case cases[] = {
      {"alpha as a code", "d<xE0>k", "[D\xE0K]"},
      {"alpha typed as UTF-8", "dαk", "[D\xE0K]"},
      {"codes 7Fh, E1h and FEh", "<x7F><xE1><xFE>", "[\x7F\xE1\xFE]"},
      // A grey key's E0h comes with its scan code: the cursor moves, nothing is typed.
      {"grey Left between letters", "ab<xE0:4B>c", "[ACB]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove((dir / "story.out").c_str());
    RunOptions options;
    options.args = {"STORY.TXT"};
    options.cwd = dir.path();
    options.keys = "n" + c.header + "<Enter><Enter>";
    RunResult result = RunVeldor(options);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(ReadFile(HostFileFor(dir.path(), "STORY.OUT")), c.heading + "A story. |");
  }
}

TEST(Usage, KeysAndStepsComeBeforeTheEmulationsSettings) {
  RunOptions options;
  options.args = {"--help"};
  RunResult help = RunVeldor(options);
  ASSERT_EQ(help.exitCode, 0);
  std::size_t settings = help.out.find("VELDOR_KEYS");
  ASSERT_NE(settings, std::string::npos) << help.out;
  for (const char* text : {"A run, step by step:", "Keys:", "Ctrl+C", "Ctrl+L", "ESCDELAY",
                           "Exit status:", "80 x 24"}) {
    std::size_t at = help.out.find(text);
    EXPECT_NE(at, std::string::npos) << text;
    EXPECT_LT(at, settings) << text << " comes after the emulation's settings";
  }
}

}  // namespace
}  // namespace veldor::test
