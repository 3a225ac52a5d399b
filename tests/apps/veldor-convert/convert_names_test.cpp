// Tests of the names veldor-convert takes: deep paths and long names served whole, each story into
// an output of its own, names off drive C: refused, odd characters, a list's "-", the settings and
// report files by their host names, and what a replacement keeps or a killed run leaves.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "convert_support.h"

namespace veldor::test {
namespace {

using namespace std::string_literals;

const SetupCodes Stored = MakeCodes(5, "<P>", "[", ']', '|');

// A directory path of more than 67 characters, below which DOS names would be cut.
const std::string Deep = "archive/2019-03-march-spring-edition/council-and-harbour-board-meetings";
// A 74-character output directory.
const std::string DeepOut = "out/" + std::string(70, 'd');

void MakeDirectories(const TempDir& dir, const std::string& path) {
  std::filesystem::create_directories(dir / path);
}

// Every kind of name, with what it must give. Each case runs in a fresh drive C: of its own.
TEST(ConvertNames, EachNameGivesItsOwnOutputOrASaidReason) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> stories;  // input, text
    std::vector<std::string> args;                             // before the inputs
    std::vector<std::pair<std::string, std::string>> outputs;  // output, text it must hold
    int exitCode;
    std::string message;  // a part of standard error; empty: none at all
  };
  const Case cases[] = {
      {"8.3 names keep today's output names",
       {{"S1.TXT", "one"}, {"sub/notes", "two"}},
       {},
       {{"s1.out", "one|"}, {"sub/notes.out", "two|"}},
       0,
       ""},
      {"8.3 names in a deep directory",
       {{Deep + "/s1.txt", "Harbour vote"}, {Deep + "/s2.txt", "Ferry fares"}},
       {"--force"},
       {{Deep + "/s1.out", "Harbour vote|"}, {Deep + "/s2.out", "Ferry fares|"}},
       0,
       ""},
      {"long names",
       {{"council-minutes-march.txt", "march"},
        {"council-minutes-april.txt", "april"},
        {"Council Minutes May", "may"}},
       {"--force"},
       {{"council-minutes-march.out", "march|"},
        {"council-minutes-april.out", "april|"},
        {"Council Minutes May.out", "may|"}},
       0,
       ""},
      {"a deep output directory",
       {{"STORY123.TXT", "123"}, {"STORY124.TXT", "124"}},
       {"--output-dir", DeepOut},
       {{DeepOut + "/story123.out", "123|"}, {DeepOut + "/story124.out", "124|"}},
       0,
       ""},
      {"a long --output in a deep directory",
       {{"in.txt", "in"}},
       {"--output", Deep + "/the converted story.txt"},
       {{Deep + "/the converted story.txt", "in|"}},
       0,
       ""},
      {"two stories with one output: the later fails, with --force too",
       {{"notes.txt", "first"}, {"notes.doc", "second"}, {"x y.txt", "third"}, {"x y.doc", "4"}},
       {"--force"},
       {{"notes.out", "first|"}, {"x y.out", "third|"}},
       1,
       "veldor-convert: x y.doc: output x y.out is also the output of x y.txt\n"},
      {"odd characters a host name holds",
       {{"say \"hi\" [1].txt", "odd"}},
       {},
       {{"say \"hi\" [1].out", "odd|"}},
       0,
       ""},
      {"characters no DOS name can hold",
       {{"a*b.txt", "star"}, {"line\nend.txt", "newline"}},
       {},
       {},
       1,
       "veldor-convert: line\\x0Aend.txt: the name holds a tab, a line end, * or ?, which no DOS "
       "name can hold\n"},
      {"a name that climbs off the drive",
       {{"in.txt", "in"}},
       {"--output", "../outside.out"},
       {},
       2,
       "/../outside.out lies outside drive C:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    MakeDirectories(dir, "drive/" + Deep);
    MakeDirectories(dir, "drive/" + DeepOut);
    MakeDirectories(dir, "drive/sub");
    WriteFile(dir / "drive/VELDOR.INI", Record(Stored));
    std::vector<std::string> args = c.args;
    for (const auto& [input, text] : c.stories) {
      WriteFile(dir / ("drive/" + input), text);
      args.push_back(input);
    }
    RunOptions options;
    options.binary = VELDOR_CONVERT_BINARY;
    options.args = args;
    options.cwd = dir / "drive";
    options.env = {{"VELDOR_ROOT", dir / "drive"}};
    RunResult result = RunVeldor(options);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    if (c.message.empty())
      EXPECT_EQ(result.err, "");
    else
      EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    for (const auto& [output, text] : c.outputs)
      EXPECT_EQ(ReadFile(dir / ("drive/" + output)), text) << output;
    EXPECT_FALSE(FileExistsOnHost(dir / "outside.out"));
  }
}

// Names off drive C: are refused with veldor's words and status, and nothing is converted: a
// relative name from a working directory outside the root, an absolute name outside it, in every
// place a name is taken.
TEST(ConvertNames, NamesOffTheDriveAreRefusedAsVeldorRefusesThem) {
  TempDir dir;
  MakeDirectories(dir, "root");
  MakeDirectories(dir, "desk");
  WriteFile(dir / "root/S.TXT", "DECOY\r\n");
  WriteFile(dir / "desk/S.TXT", "REAL\r\n");
  WriteFile(dir / "root/s.out", "KEEP");
  WriteFile(dir / "root/in.txt", "in");
  const std::string root = dir / "root";
  struct Case {
    std::vector<std::string> args;
    std::string cwd, message;
  };
  const Case cases[] = {
      {{"--force", "S.TXT"}, dir / "desk", "S.TXT is taken from the working directory "},
      {{"--force", dir / "desk/S.TXT"}, root, "/desk/S.TXT lies outside drive C:"},
      {{"--output", dir / "desk/x.out", "in.txt"}, root, "/desk/x.out lies outside drive C:"},
      {{"--settings", dir / "desk/S.TXT", "in.txt"}, root, "/desk/S.TXT lies outside drive C:"},
      {{"--report", "json", "--report-file", dir / "desk/r.jsn", "in.txt"},
       root,
       "/desk/r.jsn lies outside drive C:"},
      {{"--watch", dir / "desk", "--output-dir", root}, root, "/desk lies outside drive C:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    RunOptions options;
    options.binary = VELDOR_CONVERT_BINARY;
    options.args = c.args;
    options.cwd = c.cwd;
    options.env = {{"VELDOR_ROOT", root}};
    RunResult result = RunVeldor(options);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("(VELDOR_ROOT is " + root + ")"), std::string::npos) << result.err;
    EXPECT_EQ(ReadFile(dir / "root/s.out"), "KEEP");
    EXPECT_FALSE(FileExistsOnHost(dir / "root/in.out"));
    EXPECT_FALSE(FileExistsOnHost(dir / "desk/s.out"));
  }
  // In a list, such a name fails as a story; the others convert; the status is veldor's.
  RunOptions listed;
  listed.binary = VELDOR_CONVERT_BINARY;
  listed.args = {"--files-from", "-"};
  listed.cwd = root;
  listed.env = {{"VELDOR_ROOT", root}};
  listed.stdinText = dir / "desk/S.TXT" + "\nin.txt\n";
  RunResult result = RunVeldor(listed);
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_NE(result.err.find("/desk/S.TXT lies outside drive C:"), std::string::npos) << result.err;
  EXPECT_EQ(ReadFile(dir / "root/in.out"), ReferenceConvert("in", SetupCodes{}, ""));
}

// An archive of long names in directories deeper than 67 characters, in parallel and from a
// NUL-separated list: each story into its own output beside it, byte for byte what the same story
// gives under a short name.
TEST(ConvertNames, AnArchiveOfLongNamesInDeepDirectoriesConvertsWhole) {
  constexpr int StoryCount = 300;
  TempDir dir;
  WriteFile(dir / "VELDOR.INI", Record(Stored));
  std::vector<std::string> names, texts;
  std::string list;
  for (int i = 0; i < StoryCount; ++i) {
    std::string directory = Deep + "/desk-" + std::to_string(i % 7) + "-regional-and-city-news";
    MakeDirectories(dir, directory);
    names.push_back(directory + "/council-minutes-" + std::to_string(i) + "-final version.txt");
    texts.push_back(LongStory(static_cast<std::size_t>(50 + (i * 131) % 3000), i));
    WriteFile(dir / names.back(), texts.back());
    list += names.back() + '\0';
  }
  WriteFile(dir / "S.TXT", texts[17]);
  ASSERT_EQ(RunConvert(dir, {"S.TXT"}).exitCode, 0);
  EXPECT_EQ(ReadFile(dir / "s.out"), ReferenceConvert(texts[17], Stored, ""));
  for (bool fromList : {false, true}) {
    SCOPED_TRACE(fromList ? "--files-from - -0" : "--jobs 4");
    std::vector<std::string> args = {"--jobs", "4", "--force", "--report", "json"};
    if (fromList)
      args.insert(args.end(), {"--files-from", "-", "-0"});
    else
      args.insert(args.end(), names.begin(), names.end());
    RunResult result = RunConvert(dir, args, {}, fromList ? list : "");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(static_cast<int>(std::count(result.out.begin(), result.out.end(), '\n')), StoryCount);
    for (int i = 0; i < StoryCount; ++i) {
      std::string output = names[static_cast<std::size_t>(i)];
      output.replace(output.size() - 4, 4, ".out");
      ASSERT_EQ(ReadFile(dir / output),
                ReferenceConvert(texts[static_cast<std::size_t>(i)], Stored, ""))
          << output;
    }
  }
}

// "-" in a list is the file named "-": standard input stays the list's.
TEST(ConvertNames, DashInAListIsAFile) {
  TempDir dir;
  WriteFile(dir / "-", "the dash story");
  WriteFile(dir / "a.txt", "a");
  WriteFile(dir / "b.txt", "b");
  RunResult result =
      RunConvert(dir, {"--report", "json", "--files-from", "-"}, {}, "a.txt\n-\nb.txt\n");
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(ReadFile(dir / "-.out"), ReferenceConvert("the dash story", SetupCodes{}, ""));
  EXPECT_EQ(ReadFile(dir / "b.out"), ReferenceConvert("b", SetupCodes{}, ""));
  EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 3) << result.out;
  EXPECT_EQ(result.out.find("the dash"), std::string::npos) << result.out;
}

// A settings file that is a FIFO, in the working directory or named, stalls nothing.
TEST(ConvertNames, ASettingsFileThatIsNoRegularFileIsRefusedAtOnce) {
  for (bool named : {false, true}) {
    SCOPED_TRACE(named ? "--settings" : "VELDOR.INI");
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / (named ? "codes.ini" : "VELDOR.INI")).c_str(), 0600), 0);
    WriteFile(dir / "a.txt", "a");
    std::vector<std::string> args = {"a.txt"};
    if (named) args.insert(args.begin(), {"--settings", "codes.ini"});
    RunResult result = RunConvert(dir, args);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("not a regular file; the settings file must be one"),
              std::string::npos)
        << result.err;
    EXPECT_FALSE(FileExistsOnHost(dir / "a.out"));
  }
}

// The report file is its host name as given; a handle or a FIFO is written as a stream.
TEST(ConvertNames, TheReportFileIsWhereTheUserSaid) {
  TempDir dir;
  WriteFile(dir / "a.txt", "a");
  RunResult upper = RunConvert(dir, {"--report", "json", "--report-file", "RUN.JSN", "a.txt"});
  EXPECT_EQ(upper.exitCode, 0) << upper.err;
  EXPECT_NE(ReadFile(dir / "RUN.JSN").find("\"input\":\"a.txt\""), std::string::npos);
  EXPECT_FALSE(FileExistsOnHost(dir / "run.jsn"));

  RunResult stream =
      RunConvert(dir, {"--force", "--report", "json", "--report-file=/dev/stderr", "a.txt"});
  EXPECT_EQ(stream.exitCode, 0) << stream.err;
  EXPECT_NE(stream.err.find("\"input\":\"a.txt\""), std::string::npos) << stream.err;

  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  std::string read;
  std::thread reader([&] { read = ReadFile(dir / "pipe"); });
  RunResult fifo =
      RunConvert(dir, {"--force", "--report", "json", "--report-file", "pipe", "a.txt"});
  reader.join();
  EXPECT_EQ(fifo.exitCode, 0) << fifo.err;
  EXPECT_NE(read.find("\"input\":\"a.txt\""), std::string::npos) << read;
}

// Options as Unix users type them.
TEST(ConvertNames, OptionsAsUnixUsersTypeThem) {
  TempDir dir;
  WriteFile(dir / "VELDOR.INI", Record(Stored));
  WriteFile(dir / "a.txt", "caf\xc3\xa9");
  for (const char* encoding : {"utf8", "UTF8", "latin1", "ISO8859-1", "cp1252"}) {
    SCOPED_TRACE(encoding);
    RunResult result = RunConvert(
        dir, {"--jobs=2", "--force", std::string("--input-encoding=") + encoding, "a.txt"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
  }
  RunResult lenient = RunConvert(dir, {"--lenient", "a.txt"});
  EXPECT_EQ(lenient.exitCode, 2);
  EXPECT_NE(lenient.err.find("--lenient needs --input-encoding"), std::string::npos);
  RunResult valued = RunConvert(dir, {"--force=yes", "a.txt"});
  EXPECT_EQ(valued.exitCode, 2);
  WriteFile(dir / "b.txt", "b");
  RunResult noDir = RunConvert(dir, {"--output-dir", "nowhere", "a.txt", "b.txt"});
  EXPECT_EQ(noDir.exitCode, 1);
  EXPECT_EQ(noDir.err, "veldor-convert: nowhere: no such directory (--output-dir)\n");
  RunResult help = RunConvert(dir, {"--help"});
  for (const char* shown : {"[--] FILE...", "[-0]", "--help | --version"})
    EXPECT_NE(help.out.find(shown), std::string::npos) << shown;
}

// A --force replacement keeps the old output's extended attributes, but for the name of the
// story a hot folder made it from: the new version was made from another story. Needs a file
// system that takes user attributes: a directory beside the test program (tmpfs may not).
TEST(ConvertNames, AReplacementKeepsExtendedAttributes) {
  char pattern[] = "xattr-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string base = std::filesystem::absolute(pattern).string();
  WriteFile(base + "/a.txt", "new");
  WriteFile(base + "/a.out", "old");
  const std::string output = base + "/a.out";
  if (::setxattr(output.c_str(), "user.desk", "city", 4, 0) != 0) {
    std::filesystem::remove_all(base);
    GTEST_SKIP() << "the file system here takes no user attributes";
  }
  ASSERT_EQ(::setxattr(output.c_str(), "user.veldor.story", "in/b.txt", 8, 0), 0);
  RunOptions options;
  options.binary = VELDOR_CONVERT_BINARY;
  options.args = {"--force", "a.txt"};
  options.cwd = base;
  RunResult result = RunVeldor(options);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(ReadFile(output), ReferenceConvert("new", SetupCodes{}, ""));
  char value[16] = {};
  EXPECT_EQ(::getxattr(output.c_str(), "user.desk", value, sizeof value), 4);
  EXPECT_EQ(std::string(value), "city");
  EXPECT_LT(::getxattr(output.c_str(), "user.veldor.story", value, sizeof value), 0);
  std::filesystem::remove_all(base);
}

// A run removes the scratch files dead runs left in a directory it writes into, never a live
// process's.
TEST(ConvertNames, ScratchFilesOfDeadRunsAreRemoved) {
  pid_t child = ::fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  ::waitpid(child, nullptr, 0);
  TempDir dir;
  const std::string dead = ".veldor-scratch-" + std::to_string(child) + "-abcdefghij";
  const std::string live = ".veldor-scratch-" + std::to_string(::getpid()) + "-abcdefghij";
  const std::string old = ".veldor-scratch-0123456789";  // no owner named: kept
  for (const std::string& name : {dead, live, old}) WriteFile(dir / name, "a whole copy");
  WriteFile(dir / "a.txt", "a");
  RunResult result = RunConvert(dir, {"a.txt"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_FALSE(FileExistsOnHost(dir / dead));
  EXPECT_TRUE(FileExistsOnHost(dir / live));
  EXPECT_TRUE(FileExistsOnHost(dir / old));
}

}  // namespace
}  // namespace veldor::test
