// Hostile input for the whole program: every byte value, a 5 GiB sparse story, control bytes in
// file names and markers, settings files of odd sizes, impossible paths, a story that vanishes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "conversion/conversion_support.h"
#include "platform/testing.h"

namespace veldor::test {
namespace {

const SetupCodes Stored = MakeCodes(5, "<P>", "[", ']', '|');

class Hostile : public ::testing::Test {
 protected:
  void SetUp() override { WriteFile(dir / "VELDOR.INI", Record(Stored)); }

  // Runs veldor headless with the temporary directory as the current directory and as drive C:.
  RunResult Run(std::vector<std::string> args, const std::string& keys) {
    RunOptions options;
    options.args = std::move(args);
    options.keys = keys;
    options.cwd = dir.path();
    options.env = {{"VELDOR_ROOT", dir.path()}};
    return RunVeldor(options);
  }

  // The names in the temporary directory, for checking what a run left behind.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir dir;
};

// What one byte between two letters becomes: the byte classes of the conversion, stated per byte.
std::string Between(int b) {
  switch (b) {
    case 0x04:
    case '#':
      return "";
    case '\r':  // a line end before a plain letter: one blank
    case ' ':
      return " ";
    case '"':
      return "\"";
    case '=':
      return "(EQUALS)";
    default:
      return b >= 0x21 && b <= 0x7E ? std::string(1, static_cast<char>(b)) : "*";
  }
}

TEST_F(Hostile, EveryByteValueIsConvertedByItsClass) {
  std::string sandwiched, sandwichedOut = "[DESK]";
  for (int b = 0; b < 256; ++b) {
    sandwiched += std::string("a") + static_cast<char>(b) + "a";
    sandwichedOut += "a" + Between(b) + "a";
  }
  sandwichedOut += "|";
  // All byte values side by side, up and down, so each meets its neighbours.
  std::string runs;
  for (int b = 0; b < 256; ++b) runs += static_cast<char>(b);
  for (int b = 255; b >= 0; --b) runs += static_cast<char>(b);
  struct Case {
    const char* name;
    std::string input, expected;
  };
  for (const Case& c : {Case{"each byte between letters", sandwiched, sandwichedOut},
                        Case{"all bytes in a row", runs, ReferenceConvert(runs, Stored, "DESK")}}) {
    WriteFile(dir / "story.txt", c.input);
    std::filesystem::remove(dir / "story.out");
    RunResult result = Run({"story.txt", "story.out"}, "ndesk<Enter><Enter>");
    EXPECT_EQ(result.exitCode, 0) << c.name;
    EXPECT_EQ(ReadFile(dir / "story.out"), c.expected) << c.name;
    EXPECT_TRUE(result.lastWait().Shows("Done!")) << c.name << "\n" << result.lastWait().Text();
    EXPECT_EQ(ReadFile(dir / "story.txt"), c.input) << c.name << ": the input was changed";
  }
}

// A story larger than any 32-bit count: sparse, so it costs no disk, while its 5 GiB output does.
TEST_F(Hostile, FiveGiBSparseStoryIsConvertedWhole) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP()
      << "under the sanitizers 5 GiB take several minutes to convert; the plain build runs "
         "this test";
#endif
  const std::int64_t size = 5LL << 30;
  struct statvfs disk {};
  ASSERT_EQ(::statvfs(dir.path().c_str(), &disk), 0);
  const std::int64_t room = static_cast<std::int64_t>(disk.f_bavail) * disk.f_frsize;
  if (room < size + (1LL << 30))
    GTEST_SKIP() << "the disk holding " << dir.path() << " has " << (room >> 20)
                 << " MiB free; this test needs 6 GiB for the output";

  // Zero bytes become '*' one for one, so text placed in the zeros keeps its offset in the output
  // (after the heading). One piece straddles the 4 GiB line, one ends the file.
  const std::string input = dir / "big.txt", output = dir / "big.out";
  const std::int64_t straddle = (4LL << 30) - 2;
  {
    int fd = ::open(input.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ASSERT_EQ(::pwrite(fd, "Mark", 4, straddle), 4);
    ASSERT_EQ(::pwrite(fd, "End.", 4, size - 4), 4);
    ::close(fd);
  }
  RunOptions options;
  options.binary = VELDOR_CONVERT_BINARY;
  options.args = {"--quiet", "--settings", "VELDOR.INI", "--header",
                  "desk",    "--output",   "big.out",    "big.txt"};
  options.cwd = dir.path();
  RunResult result = RunVeldor(options);
  EXPECT_EQ(result.exitCode, 0) << result.err;

  struct stat info {};
  ASSERT_EQ(::stat(output.c_str(), &info), 0);
  const std::int64_t heading = 6;  // "[DESK]"
  EXPECT_EQ(info.st_size, heading + size + 1);
  int fd = ::open(output.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  auto at = [&](std::int64_t offset, std::size_t count) {
    std::string bytes(count, '\0');
    ssize_t got = ::pread(fd, bytes.data(), count, offset);
    bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return bytes;
  };
  EXPECT_EQ(at(0, 8), "[DESK]**");
  EXPECT_EQ(at(heading + straddle - 2, 8), "**Mark**");
  EXPECT_EQ(at(heading + (4LL << 30) + 100, 4), "****");
  EXPECT_EQ(at(heading + size - 6, 8), "**End.|");
  ::close(fd);
  std::filesystem::remove(output);
  std::filesystem::remove(input);
}

// Control bytes in a name or a marker are stored as characters: the screen shows their glyphs.
TEST_F(Hostile, ControlBytesInNamesAndMarkersShowAsGlyphs) {
  SetupCodes codes = MakeCodes(5,
                               "\x1b"
                               "c",
                               "\x9b"
                               "2J",
                               '\x0e', '\x1b');
  WriteFile(dir / "VELDOR.INI", Record(codes));
  const std::string name = "x\x1b[2J\x01.txt";
  const std::string story = "One\r\n\r\nTwo\r\n";
  WriteFile(dir / name, story);

  // Into the menu and out again, then a header and the closing Enter.
  RunResult result = Run({name, "clean.out"}, "yqdesk<Enter><Enter>");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_TRUE(AnyScreenShows(result, "Reading x←[2J☺.txt"));
  bool menuShown = false;
  for (const Snapshot& s : result.snapshots) {
    if (!s.Shows("Select a variable")) continue;
    menuShown = true;
    // Each value is followed by the blank inside of the menu: nothing more was drawn.
    EXPECT_TRUE(s.Shows(" B. Paragraph marker in new copy:   ←c ")) << s.Text();
    EXPECT_TRUE(s.Shows(" C. Marker at start of HRX heading: ¢2J ")) << s.Text();
    EXPECT_TRUE(s.Shows(" D. Marker at end of HRX heading:   ♫ ")) << s.Text();
    EXPECT_TRUE(s.Shows(" E. Marker at end of text:          ← ")) << s.Text();
    break;
  }
  EXPECT_TRUE(menuShown);
  // The output carries the markers as the raw bytes they are.
  EXPECT_EQ(ReadFile(dir / "clean.out"),
            "\x9b"
            "2JDESK\x0eOne\x1b"
            "c Two \x1b");
  EXPECT_EQ(ReadFile(dir / name), story);
}

TEST_F(Hostile, SettingsFilesOfOddLengthsGiveTheCodesTheyHold) {
  // A full record whose reserved bytes are not zero; longer files carry more behind it.
  const std::string full = std::string("\x03\x02<PX\x01[YZ]|", 11) + "reserved";
  std::string longMarker = full;
  longMarker[1] = '\xff';  // a stored length above 3 counts as 3
  longMarker += std::string(4096 - longMarker.size(), '\xee');
  SetupCodes indentOnly;
  indentOnly.IndentSize = 3;
  const SetupCodes all = MakeCodes(3, "<P", "[", ']', '|');
  struct Case {
    std::string file;
    SetupCodes codes;
  };
  const std::string story = "One\r\n  two\r\n   three\r\n\r\nfour\r\n";
  for (const Case& c :
       {Case{"", SetupCodes{}}, Case{full.substr(0, 1), indentOnly}, Case{full.substr(0, 11), all},
        Case{full, all}, Case{longMarker, MakeCodes(3, "<PX", "[", ']', '|')}}) {
    SCOPED_TRACE(std::to_string(c.file.size()) + "-byte settings file");
    WriteFile(dir / "VELDOR.INI", c.file);
    WriteFile(dir / "story.txt", story);
    std::filesystem::remove(dir / "story.out");
    RunResult result = Run({"story.txt", "story.out"}, "ndesk<Enter><Enter>");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_FALSE(AnyScreenShows(result, "DISK ERROR")) << result.lastWait().Text();
    EXPECT_EQ(ReadFile(dir / "story.out"), ReferenceConvert(story, c.codes, "DESK"));
    EXPECT_EQ(ReadFile(dir / "VELDOR.INI"), c.file) << "the settings file was changed";
  }
}

// Names the host cannot use as asked: the error box names the DOS error, nothing is created, and
// the run ends as an abandoned run does.
TEST_F(Hostile, ImpossiblePathsAreReportedAndNothingIsCreated) {
  WriteFile(dir / "story.txt", "A story.\r\n");
  std::filesystem::create_directory(dir / "sub");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string keys;  // close the box, leave the prompt, the closing Enter
    std::string message;
  };
  for (const Case& c : {
           Case{"output in a missing directory",
                {"story.txt", "nodir/story.out"},
                "<Enter><Esc><Enter>",
                "DISK ERROR: Path not found"},
           Case{"output in a missing directory, typed",
                {},
                "story.txt<Enter>nodir\\x.out<Enter><Enter><Esc><Enter>",
                "DISK ERROR: Path not found"},
           Case{"input that is a directory", {"sub"}, "<Esc><Enter>", "DISK ERROR: Access denied"},
       }) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> before = Names();
    RunResult result = Run(c.args, c.keys);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(AnyScreenShows(result, c.message)) << result.lastWait().Text();
    const Snapshot& last = result.lastWait();
    EXPECT_TRUE(last.Shows("Press Enter to go on.")) << last.Text();
    EXPECT_FALSE(last.Shows("Done!")) << last.Text();
    EXPECT_EQ(Names(), before);
  }
}

// A story removed from the directory after its file was opened is still read whole: the open file
// keeps the data, and nothing of it is lost.
TEST_F(Hostile, StoryDeletedAfterItWasOpenedIsConvertedWhole) {
  pc::StartHeadless("");
  std::string story;
  while (story.size() < 20000) story += "A line of the story = \"quoted\"\r\n    indented\r\n";
  WriteFile(dir / "story.txt", story);
  OpenJobFiles(dir / "story.txt", dir / "story.out");
  ASSERT_EQ(::unlink((dir / "story.txt").c_str()), 0);
  {
    CopyFilter job(4096, Stored, String255("DESK"));
    job.Run();
  }
  EXPECT_EQ(pc::TakeIoResult(), 0);
  EXPECT_EQ(ReadFile(dir / "story.out"), ReferenceConvert(story, Stored, "DESK"));
}

}  // namespace
}  // namespace veldor::test
