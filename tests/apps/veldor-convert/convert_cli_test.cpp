// Tests of veldor-convert run as a program: the same bytes as veldor; pipes; refusals and exit
// statuses; parallel jobs; read-only inputs; the header as typed text; the progress line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "convert_support.h"

namespace veldor::test {
namespace {

using namespace std::string_literals;

const SetupCodes Stored = MakeCodes(5, "<P>", "[", ']', '|');

std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// Text typed into the header field, as a key script.
std::string Typed(const std::string& text) {
  std::string keys;
  for (char c : text) keys += c == '<' ? std::string("<lt>") : std::string(1, c);
  return keys;
}

// ---------------------------------------------------------------------------------------------
// The same bytes as the interactive program
// ---------------------------------------------------------------------------------------------

TEST(ConvertCli, WritesTheSameBytesAsVeldorForTheSameStoryCodesAndHeader) {
  struct Case {
    const char* name;
    std::string input;
    std::optional<std::string> settings;  // VELDOR.INI's bytes; none: no settings file
    std::string header;                   // as typed
  };
  const std::string shortRecord = Record(MakeCodes(3, "~~", "@", '%', '$')).substr(0, 11);
  std::string overlong = Record(Stored);
  overlong[1] = 5;  // a stored marker length above 3 counts as 3
  const Case cases[] = {
      {"empty input, no settings, no header", "", std::nullopt, ""},
      {"empty input with header", "", Record(Stored), "desk11,exampl,xxx"},
      {"indents and empty lines",
       "First line\r\n     Indented\r\n  two\r\nnext\r\n\r\n\r\nAfter empty\r\n", Record(Stored),
       "desk,slug,ab"},
      {"indent size 0, empty paragraph marker", "a\r\n b\r\n\r\nc\r\n\tTab",
       Record(MakeCodes(0, "", "{{{", 0, 0)), "x"},
      {"quotes", "He said \"yes\" and \"no\".\r\n\r\n\"Open\r\n     \"again\"", Record(Stored),
       "q"},
      {"dashes", "word - word -- x-y - \r\n-start end -", Record(Stored), ""},
      {"equals", "a = b\r\nx == y\r\n=====\r\nz=", Record(Stored), "eq"},
      {"hash and control bytes", "#1 item\x04\x1a\tT\nLF\x7f\xe9\0end\r"s, std::nullopt, "ctl"},
      {"header codes and case", "Body", Record(Stored), "#91desk#93,#35#65,a<b"},
      {"header of a full field", "Body", Record(Stored), std::string(52, 'h')},
      {"header of code page 437 letters", "Body", Record(Stored),
       "caf\u00e9 \u00fc\u00c5,#65\u00bd\u2592"},
      {"header of a full field of two-byte letters", "Body", Record(Stored), Repeat("\u00e9", 52)},
      {"settings file of 11 bytes", "a\r\n   b", shortRecord, "s"},
      {"marker length above 3", "a\r\n\r\nb", overlong, "m"},
      {"settings file longer than 19 bytes", "a\r\n\r\nb", Record(Stored) + "trailing", "l"},
      {"several blocks", LongStory(300000), Record(Stored), "big"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir interactive, batch;
    for (const TempDir* dir : {&interactive, &batch}) {
      WriteFile(*dir / "story.txt", c.input);
      if (c.settings) WriteFile(*dir / "VELDOR.INI", *c.settings);
    }
    RunOptions options;
    options.args = {"story.txt", "v.out"};
    options.cwd = interactive.path();
    // Without a settings file the DISK ERROR box takes a key before the set-up question.
    options.keys =
        std::string(c.settings ? "" : "<Enter>") + "n" + Typed(c.header) + "<Enter><Enter>";
    RunResult veldor = RunVeldor(options);
    ASSERT_EQ(veldor.exitCode, 0);
    ASSERT_TRUE(FileExistsOnHost(interactive / "v.out"));

    RunResult batchRun = RunConvert(batch, {"--header", c.header, "story.txt"});
    EXPECT_EQ(batchRun.exitCode, 0) << batchRun.err;
    EXPECT_EQ(ReadFile(batch / "story.out"), ReadFile(interactive / "v.out"));
    EXPECT_EQ(batchRun.err.find("no VELDOR.INI found") != std::string::npos, !c.settings)
        << batchRun.err;
  }
}

TEST(ConvertCli, StandardInputToStandardOutput) {
  TempDir dir;
  WriteFile(dir / "VELDOR.INI", Record(Stored));
  const std::string story = "One\r\n     \"two\" - three\0\x1a"s + LongStory(100000);
  RunResult result = RunConvert(dir, {"--header", "desk", "-"}, {}, story);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, ReferenceConvert(story, Stored, "DESK"));
  EXPECT_EQ(result.err, "");
  EXPECT_FALSE(FileExistsOnHost(dir / "-"));
  EXPECT_FALSE(FileExistsOnHost(dir / "-.out"));
}

// ---------------------------------------------------------------------------------------------
// Refusals, usage and exit statuses
// ---------------------------------------------------------------------------------------------

TEST(ConvertCli, RefusesOutputsThatWouldLoseOrMisplaceData) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string message;  // the end of the message line
  };
  const Case cases[] = {
      {"output same as input",
       {"--output", "story.txt", "story.txt"},
       "veldor-convert: story.txt: Output file must not be the same as input file\n"},
      {"output that exists", {"story.txt"}, "(use --force to replace it)\n"},
      {"missing input", {"nothere.txt"}, "veldor-convert: nothere.txt: File not found\n"},
      {"output in a missing directory",
       {"--output", "nodir/x.out", "story.txt"},
       "\\NODIR\\X.OUT: Path not found\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir / "VELDOR.INI", Record(Stored));
    WriteFile(dir / "story.txt", "the story");
    WriteFile(dir / "story.out", "an older output");
    RunResult result = RunConvert(dir, c.args);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_EQ(result.err.rfind("veldor-convert: ", 0), 0u) << result.err;
    EXPECT_EQ(ReadFile(dir / "story.txt"), "the story");
    EXPECT_EQ(ReadFile(dir / "story.out"), "an older output");
  }
  TempDir dir;
  WriteFile(dir / "story.txt", "the story");
  WriteFile(dir / "story.out", "an older output");
  RunResult forced = RunConvert(dir, {"--force", "story.txt"});
  EXPECT_EQ(forced.exitCode, 0) << forced.err;
  EXPECT_EQ(ReadFile(dir / "story.out"), ReferenceConvert("the story", SetupCodes{}, ""));

  // Drive C: is what VELDOR_ROOT makes it: a story outside it is refused as veldor refuses it,
  // and nothing is written beside it.
  std::filesystem::create_directory(dir / "drive");
  RunResult outside = RunConvert(dir, {dir / "story.txt", "--output-dir", dir.path()},
                                 {{"VELDOR_ROOT", dir / "drive"}});
  EXPECT_EQ(outside.exitCode, 2);
  EXPECT_NE(outside.err.find("/story.txt lies outside drive C:"), std::string::npos) << outside.err;
  EXPECT_EQ(ReadFile(dir / "story.out"), ReferenceConvert("the story", SetupCodes{}, ""));
}

// The output prompt's text test misses names that lead to the input by another spelling or
// through a link; writing there would destroy the story. Each is refused, even with --force.
TEST(ConvertCli, RefusesAnOutputThatIsTheInputUnderAnotherName) {
  struct Case {
    const char* name;
    std::vector<std::string> args;  // the input last
  };
  const Case cases[] = {
      {"input without extension", {"--force", "--output", "NOTES", "NOTES"}},
      {"name with a final dot", {"--force", "--output", "NOTES.", "NOTES"}},
      {"DOS-relative name", {"--force", "--output", ".\\NOTES", "NOTES"}},
      {"alias of the long name", {"--force", "--output", "COUNCI~1.TXT", "council-minutes.txt"}},
      {"long name of the alias", {"--force", "--output", "council-minutes.txt", "COUNCI~1.TXT"}},
      {"symbolic link", {"--force", "--output", "link.txt", "story.txt"}},
      {"hard link", {"--force", "--output", "hard.txt", "story.txt"}},
      {"without --force", {"--output", "hard.txt", "story.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir / "VELDOR.INI", Record(Stored));
    for (const char* name : {"notes", "council-minutes.txt", "story.txt"})
      WriteFile(dir / name, std::string("the story in ") + name);
    ASSERT_EQ(::symlink("story.txt", (dir / "link.txt").c_str()), 0);
    ASSERT_EQ(::link((dir / "story.txt").c_str(), (dir / "hard.txt").c_str()), 0);
    const std::vector<std::string> before = NamesIn(dir);
    RunResult result = RunConvert(dir, c.args);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "veldor-convert: " + c.args.back() +
                              ": Output file must not be the same as input file\n");
    for (const char* name : {"notes", "council-minutes.txt", "story.txt"})
      EXPECT_EQ(ReadFile(dir / name), std::string("the story in ") + name) << name;
    EXPECT_EQ(NamesIn(dir), before);
    struct stat info {};
    ASSERT_EQ(::lstat((dir / "link.txt").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    ASSERT_EQ(::stat((dir / "story.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_nlink, 2u);
  }
}

// A story whose name ends in .OUT has itself for its output beside it, and is refused there; in an
// output directory its output is another file, and it converts (in a batch and a hot folder).
TEST(ConvertCli, AStoryNamedAsAnOutputConvertsIntoAnOutputDirectory) {
  TempDir dir;
  WriteFile(dir / "VELDOR.INI", Record(Stored));
  for (const char* sub : {"in", "out"}) ASSERT_EQ(::mkdir((dir / sub).c_str(), 0700), 0);
  WriteFile(dir / "in/wire.out", "from the wire");
  RunResult beside = RunConvert(dir, {"--force", "in/wire.out"});
  EXPECT_EQ(beside.exitCode, 1);
  EXPECT_NE(beside.err.find("Output file must not be the same as input file"), std::string::npos)
      << beside.err;
  EXPECT_EQ(ReadFile(dir / "in/wire.out"), "from the wire");

  RunResult batch = RunConvert(dir, {"--output-dir", "out", "in/wire.out"});
  EXPECT_EQ(batch.exitCode, 0) << batch.err;
  EXPECT_EQ(ReadFile(dir / "out/wire.out"), ReferenceConvert("from the wire", Stored, ""));
  ::unlink((dir / "out/wire.out").c_str());

  TempDir logs;
  ConvertProcess watcher(dir, {"--watch", "in", "--output-dir", "out", "--settle", "0"},
                         logs / "out", logs / "err");
  EXPECT_TRUE(WaitUntil([&] { return FileExistsOnHost(dir / "out/wire.out"); }))
      << ReadFile(logs / "err");
  watcher.Signal(SIGTERM);
  EXPECT_EQ(watcher.Finish(), 0);
  EXPECT_EQ(ReadFile(dir / "out/wire.out"), ReferenceConvert("from the wire", Stored, ""));
}

TEST(ConvertCli, UsageErrorsExitWithTwoAndTouchNothing) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--bogus", "story.txt"},
      {"--output", "a.out", "story.txt", "other.txt"},
      {"--output", "a.out", "--output-dir", ".", "story.txt"},
      {"--jobs", "0", "story.txt"},
      {"--jobs", "abc", "story.txt"},
      {"--jobs", "3x", "story.txt"},
      {"--jobs", "-1", "story.txt"},
      {"story.txt", "--jobs"},
      {"-", "story.txt"},
      {"--output", "a.out", "-"},
      {"--output-dir", ".", "-"},
      {"--header", std::string(53, 'h'), "story.txt"},
  };
  for (const auto& args : cases) {
    std::string shown;
    for (const std::string& arg : args) shown += arg + " ";
    SCOPED_TRACE(shown);
    TempDir dir;
    WriteFile(dir / "story.txt", "the story");
    RunResult result = RunConvert(dir, args);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("Try 'veldor-convert --help'."), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_FALSE(FileExistsOnHost(dir / "story.out"));
    EXPECT_FALSE(FileExistsOnHost(dir / "a.out"));
  }
}

TEST(ConvertCli, HelpAndVersion) {
  TempDir dir;
  RunResult help = RunConvert(dir, {"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.out.rfind("usage: veldor-convert ", 0), 0u) << help.out;
  for (const char* option :
       {"--settings", "--header", "--output", "--output-dir", "--force", "--jobs", "--quiet"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  RunResult version = RunConvert(dir, {"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, std::string("veldor-convert ") + VELDOR_VERSION + "\n");
}

TEST(ConvertCli, FailedFilesDoNotStopTheOthers) {
  for (const char* jobs : {"1", "3"}) {
    SCOPED_TRACE(std::string("--jobs ") + jobs);
    TempDir dir;
    WriteFile(dir / "VELDOR.INI", Record(Stored));
    WriteFile(dir / "a.txt", "first\r\n     story");
    WriteFile(dir / "b.txt", "second \"story\"");
    WriteFile(dir / "c.txt", "third");
    WriteFile(dir / "c.out", "kept");
    RunResult result =
        RunConvert(dir, {"--jobs", jobs, "--header", "h", "a.txt", "gone.txt", "c.txt", "b.txt"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(ReadFile(dir / "a.out"), ReferenceConvert("first\r\n     story", Stored, "H"));
    EXPECT_EQ(ReadFile(dir / "b.out"), ReferenceConvert("second \"story\"", Stored, "H"));
    EXPECT_EQ(ReadFile(dir / "c.out"), "kept");
    EXPECT_NE(result.err.find("veldor-convert: gone.txt: File not found\n"), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("veldor-convert: c.txt: output "), std::string::npos) << result.err;
  }
}

// Two inputs of one name in two directories would write one output: the later one is refused,
// even with --force and in parallel, so neither output is lost to the other unnoticed.
TEST(ConvertCli, InputsWithTheSameOutputAreRefusedAfterTheFirst) {
  for (const char* jobs : {"1", "2"}) {
    SCOPED_TRACE(std::string("--jobs ") + jobs);
    TempDir dir;
    for (const char* sub : {"a", "b", "out"}) ASSERT_EQ(::mkdir((dir / sub).c_str(), 0700), 0);
    WriteFile(dir / "a/story.txt", "from a");
    WriteFile(dir / "b/story.txt", "from b");
    RunResult result = RunConvert(
        dir, {"--jobs", jobs, "--force", "--output-dir", "out", "a/story.txt", "b/story.txt"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(ReadFile(dir / "out/story.out"), ReferenceConvert("from a", SetupCodes{}, ""));
    EXPECT_NE(result.err.find("veldor-convert: b/story.txt: output "), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("\\OUT\\STORY.OUT is also the output of a/story.txt\n"),
              std::string::npos)
        << result.err;
  }
}

// An output directory named as a shell completes it (a slash at its end), as the working
// directory or one above it, or with "." parts at its end, is that directory.
TEST(ConvertCli, AnOutputDirectoryNamedByItsPathOrFromTheWorkingDirectoryIsTheDirectory) {
  struct Case {
    const char* cwd;  // below the test directory
    const char* outputDir;
    const char* story;
  };
  const Case cases[] = {{"", "out/", "story.txt"},           {"", "out//", "story.txt"},
                        {"", "out/.", "story.txt"},          {"", "./out/./", "story.txt"},
                        {"out", ".", "../story.txt"},        {"out", "./", "../story.txt"},
                        {"out/sub", "..", "../../story.txt"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cwd) + ": --output-dir " + c.outputDir);
    TempDir dir;
    ASSERT_EQ(::mkdir((dir / "out").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((dir / "out/sub").c_str(), 0700), 0);
    WriteFile(dir / "story.txt", "a story");
    RunOptions options;
    options.binary = VELDOR_CONVERT_BINARY;
    options.args = {"--output-dir", c.outputDir, c.story};
    options.cwd = dir / c.cwd;
    RunResult result = RunVeldor(options);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(ReadFile(dir / "out/story.out"), ReferenceConvert("a story", SetupCodes{}, ""));
  }
}

// ---------------------------------------------------------------------------------------------
// Parallel jobs
// ---------------------------------------------------------------------------------------------

TEST(ConvertCli, ParallelJobsWriteTheSameBytesAsOneJob) {
  TempDir dir;
  WriteFile(dir / "VELDOR.INI", Record(Stored));
  std::vector<std::string> stories, names;
  for (int i = 0; i < 20; ++i) {
    // Sizes from a few bytes to several blocks, each story different.
    stories.push_back(
        LongStory(static_cast<std::size_t>(1 + (i * 37) % 7) * (i % 4 == 0 ? 40000 : 300), i));
    names.push_back("s" + std::to_string(i) + ".txt");
    WriteFile(dir / names.back(), stories.back());
  }
  for (const char* jobs : {"1", "4"}) {
    std::string out = std::string("jobs") + jobs;
    ASSERT_EQ(::mkdir((dir / out).c_str(), 0700), 0);
    std::vector<std::string> args = {"--jobs", jobs, "--header", "x,y", "--output-dir", out};
    args.insert(args.end(), names.begin(), names.end());
    RunResult result = RunConvert(dir, args);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
  }
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(names[static_cast<std::size_t>(i)]);
    std::string outName = "s" + std::to_string(i) + ".out";
    std::string one = ReadFile(dir / ("jobs1/" + outName));
    EXPECT_EQ(one, ReferenceConvert(stories[static_cast<std::size_t>(i)], Stored, "X,Y"));
    EXPECT_EQ(ReadFile(dir / ("jobs4/" + outName)), one);
  }
}

// Workers are handed the stories of one directory each where they can: stories spread unevenly
// over directories (one large one named twice over the run, several of one story each, bare
// names) are each converted exactly once, beside their inputs, with fewer and with more workers
// than directories.
TEST(ConvertCli, ParallelJobsOverManyDirectoriesConvertEachStoryOnce) {
  for (const char* jobs : {"3", "6"}) {
    SCOPED_TRACE(std::string("--jobs ") + jobs);
    TempDir dir;
    WriteFile(dir / "VELDOR.INI", Record(Stored));
    std::vector<std::string> names;
    auto story = [&](const std::string& name) {
      std::size_t slash = name.rfind('/');
      if (slash != std::string::npos) ::mkdir((dir / name.substr(0, slash)).c_str(), 0700);
      WriteFile(dir / name, "story of " + name);
      names.push_back(name);
    };
    for (int i = 0; i < 40; ++i) story("big/b" + std::to_string(i) + ".txt");
    for (int i = 0; i < 9; ++i) story("one" + std::to_string(i) + "/s.txt");
    for (int i = 0; i < 5; ++i) story("bare" + std::to_string(i) + ".txt");
    for (int i = 40; i < 80; ++i) {
      story("big/b" + std::to_string(i) + ".txt");
      if (i % 10 == 0) story("late" + std::to_string(i) + "/s.txt");
    }
    std::vector<std::string> args = {"--jobs", jobs, "--report", "json"};
    args.insert(args.end(), names.begin(), names.end());
    RunResult result = RunConvert(dir, args);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    for (const std::string& name : names) {
      SCOPED_TRACE(name);
      std::string output = name.substr(0, name.rfind('.')) + ".out";
      EXPECT_EQ(ReadFile(dir / output), ReferenceConvert("story of " + name, Stored, ""));
      std::string line = "{\"input\":\"" + name + "\"";
      std::size_t at = result.out.find(line);
      ASSERT_NE(at, std::string::npos) << "no report line";
      EXPECT_EQ(result.out.find(line, at + 1), std::string::npos) << "two report lines";
      EXPECT_NE(result.out.substr(at, result.out.find('\n', at) - at).find("\"converted\""),
                std::string::npos);
    }
  }
}

// The live (not yet ended) child processes of `pid`.
std::vector<pid_t> LiveChildren(pid_t pid) {
  std::vector<pid_t> live;
  std::string base = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid);
  std::istringstream children(ReadFile(base + "/children"));
  for (pid_t child = 0; children >> child;) {
    std::string stat = ReadFile("/proc/" + std::to_string(child) + "/stat");
    std::size_t close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z')
      live.push_back(child);
  }
  return live;
}

// Workers are handed several stories at a time. One that dies takes none of them with it
// unreported: the story it was on and those it had still to do each get a failure message and a
// report line, and every other story is converted. (The dying worker is the one held by a FIFO
// among the stories, which it waits on for ever.)
TEST(ConvertCli, AWorkerThatDiesLeavesNoStoryUnaccountedFor) {
  TempDir dir, logs;
  WriteFile(dir / "VELDOR.INI", Record(Stored));
  std::vector<std::string> args = {"--jobs", "2", "--report", "json"};
  constexpr int Stories = 100;
  for (int i = 0; i < Stories; ++i) {
    std::string name = "s" + std::to_string(100 + i) + ".txt";
    if (i == 2) {
      ASSERT_EQ(::mkfifo((dir / name).c_str(), 0600), 0);
    } else {
      WriteFile(dir / name, "story " + std::to_string(i));
    }
    args.push_back(name);
  }
  ConvertProcess run(dir, args, logs / "out", logs / "err");
  // The other worker does every other story and ends; the one on the FIFO is then killed.
  std::vector<pid_t> live;
  ASSERT_TRUE(WaitUntil([&] {
    live = LiveChildren(run.pid());
    return live.size() == 1 && FileExistsOnHost(dir / "s199.out");
  })) << "the workers did not come to the FIFO";
  ASSERT_EQ(::kill(live[0], SIGKILL), 0);
  EXPECT_EQ(run.Finish(), 1);

  const std::string report = ReadFile(logs / "out"), err = ReadFile(logs / "err");
  int failed = 0;
  for (int i = 0; i < Stories; ++i) {
    std::string input = "s" + std::to_string(100 + i);
    SCOPED_TRACE(input);
    std::string line = "{\"input\":\"" + input + ".txt\"";
    std::size_t at = report.find(line);
    ASSERT_NE(at, std::string::npos) << "no report line";
    EXPECT_EQ(report.find(line, at + 1), std::string::npos) << "two report lines";
    std::string own = report.substr(at, report.find('\n', at) - at);
    if (own.find("\"status\":\"converted\"") != std::string::npos) {
      EXPECT_EQ(ReadFile(dir / (input + ".out")),
                ReferenceConvert("story " + std::to_string(i), Stored, ""));
    } else {
      ++failed;
      EXPECT_FALSE(FileExistsOnHost(dir / (input + ".out")));
      EXPECT_NE(err.find(input + ".txt: not converted: the worker process that took it ended"),
                std::string::npos)
          << err;
    }
  }
  // The FIFO, and with it the stories handed over with it that its worker had still to do.
  EXPECT_GT(failed, 1) << err;
  EXPECT_NE(report.find("{\"input\":\"s102.txt\",\"output\":null,\"status\":\"failed\""),
            std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Settings file
// ---------------------------------------------------------------------------------------------

TEST(ConvertCli, SettingsFromTheNamedFileTheCurrentDirectoryOrPath) {
  const SetupCodes named = MakeCodes(2, "#P", "<<", '>', '!');
  const SetupCodes onPath = MakeCodes(1, "\\", "(", ')', '.');
  const std::string story = "a\r\n  b\r\n c\r\n\r\nd";
  TempDir dir;
  ASSERT_EQ(::mkdir((dir / "bin").c_str(), 0700), 0);
  WriteFile(dir / "bin/VELDOR.INI", Record(onPath));
  WriteFile(dir / "codes.ini", Record(named));
  const std::map<std::string, std::string> path = {{"PATH", dir / "bin" + ":/usr/bin:/bin"}};
  TempDir work;  // the working directory of the runs below
  WriteFile(work / "story.txt", story);

  RunResult fromPath = RunConvert(work, {"--header", "h", "story.txt"}, path);
  EXPECT_EQ(fromPath.exitCode, 0) << fromPath.err;
  EXPECT_EQ(fromPath.err, "");
  EXPECT_EQ(ReadFile(work / "story.out"), ReferenceConvert(story, onPath, "H"));

  RunResult fromNamed = RunConvert(
      work, {"--force", "--settings", dir / "codes.ini", "--header", "h", "story.txt"}, path);
  EXPECT_EQ(fromNamed.exitCode, 0) << fromNamed.err;
  EXPECT_EQ(ReadFile(work / "story.out"), ReferenceConvert(story, named, "H"));

  // The current directory's file comes before the one along PATH.
  WriteFile(work / "VELDOR.INI", Record(Stored));
  RunResult fromHere = RunConvert(work, {"--force", "--header", "h", "story.txt"}, path);
  EXPECT_EQ(fromHere.exitCode, 0) << fromHere.err;
  EXPECT_EQ(ReadFile(work / "story.out"), ReferenceConvert(story, Stored, "H"));

  // A named file that cannot be read converts nothing.
  RunResult missing = RunConvert(work, {"--force", "--settings", "none.ini", "story.txt"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.err, "veldor-convert: none.ini: File not found\n");
  EXPECT_EQ(ReadFile(work / "story.out"), ReferenceConvert(story, Stored, "H"));
}

// ---------------------------------------------------------------------------------------------
// Files that are only read
// ---------------------------------------------------------------------------------------------

// A story and a settings file that this user may read but not write convert, found in the
// current directory or named; without a write bit the DOS view counts a file read-only, for
// root as well.
TEST(ConvertCli, ReadOnlyStoriesAndSettingsFilesConvert) {
  const SetupCodes named = MakeCodes(2, "#P", "<<", '>', '!');
  const std::string story = "a\r\n  b\r\n\r\n\"c\" - d";
  TempDir dir;
  WriteFile(dir / "VELDOR.INI", Record(Stored));
  WriteFile(dir / "codes.ini", Record(named));
  WriteFile(dir / "story.txt", story);
  for (const char* name : {"VELDOR.INI", "codes.ini", "story.txt"})
    ASSERT_EQ(::chmod((dir / name).c_str(), 0444), 0);

  RunResult here = RunConvert(dir, {"--header", "h", "story.txt"});
  EXPECT_EQ(here.exitCode, 0) << here.err;
  EXPECT_EQ(here.err, "");
  EXPECT_EQ(ReadFile(dir / "story.out"), ReferenceConvert(story, Stored, "H"));

  RunResult fromNamed =
      RunConvert(dir, {"--force", "--jobs", "2", "--settings", "codes.ini", "story.txt"});
  EXPECT_EQ(fromNamed.exitCode, 0) << fromNamed.err;
  EXPECT_EQ(ReadFile(dir / "story.out"), ReferenceConvert(story, named, ""));

  EXPECT_EQ(ReadFile(dir / "story.txt"), story);
  EXPECT_EQ(ReadFile(dir / "VELDOR.INI"), Record(Stored));
  for (const char* name : {"VELDOR.INI", "codes.ini", "story.txt"}) {
    struct stat info {};
    ASSERT_EQ(::stat((dir / name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0444u) << name;
  }
}

// ---------------------------------------------------------------------------------------------
// The header as typed text
// ---------------------------------------------------------------------------------------------

// --header is UTF-8 text taken into code page 437 as typed text is, before the letters are
// upper-cased and the #nnn codes expanded; the field's 52 characters are characters, not bytes.
TEST(ConvertCli, HeaderIsTypedTextInCodePage437) {
  struct Case {
    const char* name;
    std::string header;
    std::string heading;  // the header's bytes in the output; none for a refusal
    std::string message;  // the refusal's message line
  };
  const std::string e = "\u00e9";  // code page 437 82h
  const Case cases[] = {
      {"one letter", e, "\x82", ""},
      {"letters, case and codes", e + "t" + e + " #130\u2591", "\x82T\x82 \x82\xb0", ""},
      {"52 two-byte letters", Repeat(e, 52), std::string(52, '\x82'), ""},
      {"53 two-byte letters", Repeat(e, 53), "",
       "the header holds at most 52 characters, as the header field does"},
      {"character missing from the code page", "ab\u20ac", "",
       "--header: no character for \"\u20ac\" in code page 437"},
      {"cut sequence", "ab\xc3", "", "--header: not UTF-8 (at byte 3)"},
      {"stray continuation byte", "\xa9x", "", "--header: not UTF-8 (at byte 1)"},
      {"overlong form", "\xc0\xaf", "", "--header: not UTF-8 (at byte 1)"},
      {"surrogate", "x\xed\xa0\x80", "", "--header: not UTF-8 (at byte 2)"},
      {"glyph of a control code", "\u263a", "",
       "the header cannot hold control characters; type them as #nnn"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir / "VELDOR.INI", Record(Stored));
    WriteFile(dir / "story.txt", "Body");
    RunResult result = RunConvert(dir, {"--header", c.header, "story.txt"});
    if (c.message.empty()) {
      EXPECT_EQ(result.exitCode, 0) << result.err;
      EXPECT_EQ(ReadFile(dir / "story.out"), "[" + c.heading + "]Body|");
    } else {
      EXPECT_EQ(result.exitCode, 2);
      EXPECT_EQ(result.err, "veldor-convert: " + c.message + "\nTry 'veldor-convert --help'.\n");
      EXPECT_FALSE(FileExistsOnHost(dir / "story.out"));
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Progress line
// ---------------------------------------------------------------------------------------------

// Runs veldor-convert in `dir` with its standard error on a terminal (standard output on
// /dev/null) and returns what it wrote there, with its exit status in *exitCode.
std::string RunOnTerminal(const TempDir& dir, const std::vector<std::string>& args, int* exitCode) {
  int master = -1;
  pid_t child = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (child < 0) return "forkpty failed";
  if (child == 0) {
    if (::chdir(dir.path().c_str()) != 0) _exit(120);
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    std::vector<char*> argv;
    std::string binary = VELDOR_CONVERT_BINARY;
    argv.push_back(binary.data());
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(binary.c_str(), argv.data());
    _exit(121);
  }
  std::string text;
  char buffer[4096];
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) break;
    ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO once the child has closed the terminal
    text.append(buffer, static_cast<std::size_t>(n));
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(master);
  *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return text;
}

TEST(ConvertCli, ProgressLineOnlyOnATerminalAndNotWhenQuiet) {
  TempDir dir;
  WriteFile(dir / "VELDOR.INI", Record(Stored));
  std::vector<std::string> names;
  for (int i = 0; i < 25; ++i) {
    names.push_back("p" + std::to_string(i) + ".txt");
    WriteFile(dir / names.back(), "story " + std::to_string(i));
  }
  auto args = [&](std::vector<std::string> options) {
    options.insert(options.end(), names.begin(), names.end());
    return options;
  };
  int exitCode = -1;
  std::string shown = RunOnTerminal(dir, args({"--jobs", "2"}), &exitCode);
  EXPECT_EQ(exitCode, 0) << shown;
  EXPECT_NE(shown.find("25 of 25 files"), std::string::npos) << shown;

  std::string quiet = RunOnTerminal(dir, args({"--force", "--quiet"}), &exitCode);
  EXPECT_EQ(exitCode, 0) << quiet;
  EXPECT_EQ(quiet, "");

  RunResult toFile = RunConvert(dir, args({"--force"}));
  EXPECT_EQ(toFile.exitCode, 0);
  EXPECT_EQ(toFile.err, "");

  // A short run on a terminal has no progress line either.
  std::string one = RunOnTerminal(dir, {"--force", "p1.txt"}, &exitCode);
  EXPECT_EQ(exitCode, 0) << one;
  EXPECT_EQ(one, "");
}

}  // namespace
}  // namespace veldor::test
