// Tests of veldor-convert's file lists: names one per line or NUL-separated, from a file or from
// standard input, names with blanks, refusals within a list, and a list taken as it arrives.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "convert_support.h"

namespace veldor::test {
namespace {

using namespace std::string_literals;

const SetupCodes Stored = MakeCodes(5, "<P>", "[", ']', '|');

// Stories in a directory tree, some with blanks in their names, and where their outputs go.
struct Story {
  std::string input, output, text;
};
const std::vector<Story> Stories = {
    {"plain.txt", "plain.out", "plain \"story\""},
    {"my story.txt", "my story.out", "a story\r\n     with blanks in its name"},
    {"desk two/second one.txt", "desk two/second one.out", "second - one"},
    {"desk two/x.txt", "desk two/x.out", "x = y"},
};

void WriteStories(const TempDir& dir) {
  WriteFile(dir / "VELDOR.INI", Record(Stored));
  ASSERT_EQ(::mkdir((dir / "desk two").c_str(), 0700), 0);
  for (const Story& story : Stories) WriteFile(dir / story.input, story.text);
}

std::string List(char separator, const std::string& around = "") {
  std::string list;
  for (const Story& story : Stories) list += around + story.input + separator;
  return list;
}

TEST(ConvertList, NamesByLineOrByNulFromAFileOrStandardInput) {
  struct Case {
    const char* name;
    std::vector<std::string> args;  // the list is list.txt or standard input
    std::string list;
  };
  const Case cases[] = {
      {"lines in a file", {"--files-from", "list.txt"}, List('\n')},
      {"lines without the last line end, empty lines",
       {"--files-from", "list.txt"},
       "\n\n" + List('\n', "\n").substr(0, List('\n', "\n").size() - 1)},
      {"NULs from standard input", {"--files-from", "-", "-0"}, List('\0')},
      {"NULs, doubled, in parallel",
       {"--null", "--jobs", "3", "--files-from", "-"},
       List('\0', "\0"s)},
      {"lines from standard input in parallel", {"--jobs", "4", "--files-from", "-"}, List('\n')},
      // A handle the shell hands over, as <(...) does, under each of its names.
      {"lines from /dev/stdin", {"--files-from", "/dev/stdin"}, List('\n')},
      {"NULs from /dev/fd/0 in parallel",
       {"--jobs", "2", "-0", "--files-from", "/dev/fd/0"},
       List('\0')},
      {"lines from /proc/self/fd/0", {"--files-from", "/proc/self/fd/0"}, List('\n')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteStories(dir);
    WriteFile(dir / "list.txt", c.list);
    bool fromStandardInput = c.args.back() != "list.txt";
    RunResult result = RunConvert(dir, c.args, {}, fromStandardInput ? c.list : "");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    for (const Story& story : Stories)
      EXPECT_EQ(ReadFile(dir / story.output), ReferenceConvert(story.text, Stored, ""))
          << story.input;
  }
}

// A name in the list that cannot be converted is reported and the rest are converted; a list
// that cannot be read converts nothing.
TEST(ConvertList, BadNamesInAListDoNotStopTheOthers) {
  for (const char* jobs : {"1", "3"}) {
    SCOPED_TRACE(std::string("--jobs ") + jobs);
    TempDir dir;
    WriteStories(dir);
    WriteFile(dir / "x.out", "kept");
    WriteFile(dir / "x.txt", "x");
    const std::string list = "missing.txt\n" + List('\n') + "x.txt\n" + std::string(80, 'n') + "\n";
    RunResult result = RunConvert(dir, {"--jobs", jobs, "--files-from", "-"}, {}, list);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("veldor-convert: missing.txt: File not found\n"), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("veldor-convert: x.txt: output "), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(std::string(80, 'n') + ": File not found\n"), std::string::npos)
        << result.err;
    EXPECT_EQ(ReadFile(dir / "x.out"), "kept");
    for (const Story& story : Stories)
      EXPECT_EQ(ReadFile(dir / story.output), ReferenceConvert(story.text, Stored, ""));
  }
  TempDir dir;
  RunResult missing = RunConvert(dir, {"--files-from", "nolist.txt"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.err,
            "veldor-convert: warning: no VELDOR.INI found; using the zero set-up codes\n"
            "veldor-convert: nolist.txt: File not found\n");
}

// The list is read as the run goes: stories are converted while the rest of the list is still to
// come, so a list of any length needs no more memory than a short one.
TEST(ConvertList, AListIsTakenAsItArrives) {
  TempDir dir, logs;
  WriteFile(dir / "VELDOR.INI", Record(Stored));
  std::string first, rest;
  for (int i = 0; i < 1200; ++i) {
    std::string name = "s" + std::to_string(1000 + i) + ".txt";
    WriteFile(dir / name, "story " + std::to_string(i));
    (i < 600 ? first : rest) += name + "\n";
  }
  const std::string fifo = logs / "list";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::signal(SIGPIPE, SIG_IGN);
  ConvertProcess run(dir, {"--jobs", "2", "--files-from", "-"}, logs / "out", logs / "err", fifo);
  int list = ::open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(list, 0);
  ASSERT_EQ(::write(list, first.data(), first.size()), static_cast<ssize_t>(first.size()));
  EXPECT_TRUE(WaitUntil([&] { return FileExistsOnHost(dir / "s1000.out"); }))
      << "nothing was converted before the list ended";
  EXPECT_FALSE(FileExistsOnHost(dir / "s2199.out"));
  ASSERT_EQ(::write(list, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
  ::close(list);
  EXPECT_EQ(run.Finish(), 0) << ReadFile(logs / "err");
  for (int i : {0, 599, 600, 1199})
    EXPECT_EQ(ReadFile(dir / ("s" + std::to_string(1000 + i) + ".out")),
              ReferenceConvert("story " + std::to_string(i), Stored, ""));
}

// A slow producer (a watch on a directory, tail -f) sends one name at a time: each story is
// converted as soon as its name's separator has come, while the list stays open.
TEST(ConvertList, EachNameIsStartedAsSoonAsItHasArrived) {
  std::signal(SIGPIPE, SIG_IGN);
  for (const char* jobs : {"1", "2"}) {
    for (char separator : {'\n', '\0'}) {
      SCOPED_TRACE(std::string("--jobs ") + jobs + (separator == '\0' ? ", NUL" : ", lines"));
      TempDir dir, logs;
      WriteFile(dir / "VELDOR.INI", Record(Stored));
      const std::string fifo = logs / "list";
      ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
      std::vector<std::string> args = {"--jobs", jobs, "--files-from", "-"};
      if (separator == '\0') args.push_back("-0");
      ConvertProcess run(dir, args, logs / "out", logs / "err", fifo);
      int list = ::open(fifo.c_str(), O_WRONLY);
      ASSERT_GE(list, 0);
      for (int i = 0; i < 3; ++i) {
        std::string name = "s" + std::to_string(i) + ".txt";
        WriteFile(dir / name, "story " + std::to_string(i));
        std::string entry = name + separator;
        ASSERT_EQ(::write(list, entry.data(), entry.size()), static_cast<ssize_t>(entry.size()));
        EXPECT_TRUE(
            WaitUntil([&] { return FileExistsOnHost(dir / ("s" + std::to_string(i) + ".out")); },
                      std::chrono::seconds(10)))
            << name << " waited for more of the list";
      }
      ::close(list);
      EXPECT_EQ(run.Finish(), 0) << ReadFile(logs / "err");
      EXPECT_EQ(ReadFile(dir / "s2.out"), ReferenceConvert("story 2", Stored, ""));
    }
  }
}

// A batch trusts the listing it read of a directory to tell which outputs are not made yet. An
// output another program makes there after that listing is still never replaced without
// --force: the story's output cannot take a name that exists, so the story fails saying so, and
// the other program's file stays whole.
TEST(ConvertList, AnOutputMadeAfterTheListingIsNeverReplaced) {
  std::signal(SIGPIPE, SIG_IGN);
  for (const char* jobs : {"1", "2"}) {
    for (const char* later : {"s2", "second story"}) {
      SCOPED_TRACE(std::string("--jobs ") + jobs + ", " + later);
      TempDir dir, logs;
      WriteFile(dir / "VELDOR.INI", Record(Stored));
      WriteFile(dir / "s1.txt", "story 1");
      WriteFile(dir / (std::string(later) + ".txt"), "story 2");
      const std::string fifo = logs / "list";
      ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
      ConvertProcess run(dir, {"--jobs", jobs, "--files-from", "-"}, logs / "out", logs / "err",
                         fifo);
      int list = ::open(fifo.c_str(), O_WRONLY);
      ASSERT_GE(list, 0);
      const std::string first = "s1.txt\n";
      ASSERT_EQ(::write(list, first.data(), first.size()), static_cast<ssize_t>(first.size()));
      ASSERT_TRUE(WaitUntil([&] { return FileExistsOnHost(dir / "s1.out"); }));
      // Another program makes the next story's output before the batch comes to it.
      WriteFile(dir / (std::string(later) + ".out"), "made by another program");
      const std::string second = std::string(later) + ".txt\n";
      ASSERT_EQ(::write(list, second.data(), second.size()), static_cast<ssize_t>(second.size()));
      ::close(list);
      EXPECT_EQ(run.Finish(), 1);
      EXPECT_NE(ReadFile(logs / "err").find("already exists (use --force to replace it)"),
                std::string::npos)
          << ReadFile(logs / "err");
      EXPECT_EQ(ReadFile(dir / (std::string(later) + ".out")), "made by another program");
      EXPECT_EQ(ReadFile(dir / "s1.out"), ReferenceConvert("story 1", Stored, ""));
    }
  }
}

TEST(ConvertList, UsageErrors) {
  const std::vector<std::vector<std::string>> cases = {
      {"--files-from", "list.txt", "story.txt"},
      {"-0", "story.txt"},
      {"--files-from", "list.txt", "--output", "a.out"},
      {"--files-from", ""},
      {"--files-from"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0] + " " + args.back());
    TempDir dir;
    WriteFile(dir / "story.txt", "the story");
    WriteFile(dir / "list.txt", "story.txt\n");
    RunResult result = RunConvert(dir, args);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("Try 'veldor-convert --help'."), std::string::npos) << result.err;
    EXPECT_FALSE(FileExistsOnHost(dir / "story.out"));
    EXPECT_FALSE(FileExistsOnHost(dir / "a.out"));
  }
}

}  // namespace
}  // namespace veldor::test
