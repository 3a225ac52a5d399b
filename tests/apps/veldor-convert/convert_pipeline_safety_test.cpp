// Tests of veldor-convert as pipelines meet it: a forced run whose outputs are among its own
// stories (by name or through a link), a report whose reader goes away, and a hot folder whose done
// directory already holds a story's name.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "convert_support.h"

namespace veldor::test {
namespace {

const SetupCodes Stored = MakeCodes(5, "<P>", "[", ']', '|');

std::string Story(int number) {
  return "Story " + std::to_string(number) + " of the run\r\n";
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

// A story whose output would be another story of the same run (a.txt gives a.out, and a.out is
// named too) is never replaced by it, with --force too and in either order: the run refuses the
// story that would replace it.
TEST(ConvertPipelineSafety, AForcedRunNeverReplacesOneOfItsOwnStories) {
  const std::vector<std::vector<std::string>> orders = {{"a.txt", "a.out"}, {"a.out", "a.txt"}};
  for (const std::vector<std::string>& order : orders) {
    for (const char* jobs : {"1", "2"}) {
      SCOPED_TRACE(order[0] + " first, --jobs " + jobs);
      TempDir dir;
      WriteFile(dir / "VELDOR.INI", Record(Stored));
      WriteFile(dir / "a.txt", Story(1));
      WriteFile(dir / "a.out", Story(2));
      std::vector<std::string> args = {"--force", "--jobs", jobs};
      args.insert(args.end(), order.begin(), order.end());
      RunResult run = RunConvert(dir, args);
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_EQ(ReadFile(dir / "a.out"), Story(2));
      EXPECT_NE(run.err.find("a.txt: output C:"), std::string::npos) << run.err;
      EXPECT_NE(run.err.find("A.OUT is one of the stories of this run\n"), std::string::npos)
          << run.err;
      EXPECT_NE(run.err.find("a.out: Output file must not be the same as input file"),
                std::string::npos)
          << run.err;
    }
  }
}

// The same when a link is in between: a story that is a symbolic link to another story's output,
// or an output that is a symbolic link to another story, is that story's file, and a forced run
// would write the first story's output into it.
TEST(ConvertPipelineSafety, AForcedRunNeverReplacesOneOfItsOwnStoriesThroughALink) {
  struct Case {
    const char* what;
    const char* link;
    const char* target;
    const char* kept;  // the story's own file, whose bytes must stay
  };
  const Case cases[] = {{"a story linked to an output", "b.txt", "a.out", "a.out"},
                        {"an output linked to a story", "a.out", "b.txt", "b.txt"}};
  for (const Case& c : cases) {
    for (const char* jobs : {"1", "2"}) {
      SCOPED_TRACE(std::string(c.what) + ", --jobs " + jobs);
      TempDir dir;
      WriteFile(dir / "VELDOR.INI", Record(Stored));
      WriteFile(dir / "a.txt", Story(1));
      WriteFile(dir / c.target, Story(2));
      ASSERT_EQ(::symlink(c.target, (dir / c.link).c_str()), 0);
      RunResult run = RunConvert(dir, {"--force", "--jobs", jobs, "a.txt", "b.txt"});
      EXPECT_EQ(run.exitCode, 1) << run.err;
      EXPECT_EQ(ReadFile(dir / c.kept), Story(2));
      EXPECT_NE(run.err.find("a.txt: output C:"), std::string::npos) << run.err;
      EXPECT_NE(run.err.find("A.OUT is one of the stories of this run\n"), std::string::npos)
          << run.err;
      EXPECT_EQ(ReadFile(dir / "b.out"), "Story 2 of the run |");
    }
  }
}

// An output that is a symbolic link to another story's output not made yet is that output: the
// first story would create it through the link and the second replace it, so the second is
// refused and the first story's output stays.
TEST(ConvertPipelineSafety, AForcedRunGivesAnOutputOnceThroughALinkToAFileNotMadeYet) {
  for (const char* jobs : {"1", "2"}) {
    SCOPED_TRACE(std::string("--jobs ") + jobs);
    TempDir dir;
    WriteFile(dir / "VELDOR.INI", Record(Stored));
    WriteFile(dir / "a.txt", Story(1));
    WriteFile(dir / "b.txt", Story(2));
    ASSERT_EQ(::symlink("b.out", (dir / "a.out").c_str()), 0);
    RunResult run = RunConvert(dir, {"--force", "--jobs", jobs, "a.txt", "b.txt"});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("b.txt: output C:"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("B.OUT is also the output of a.txt\n"), std::string::npos) << run.err;
    EXPECT_EQ(ReadFile(dir / "b.out"), "Story 1 of the run |");
  }
}

// A report whose reader has gone (a pipe into `head`) stops the run as a broken pipe stops any
// filter, with its status, at --jobs 1 and with workers alike: no story is started for a report
// no one reads, none is said to be "not converted" one by one, and every output left is whole.
TEST(ConvertPipelineSafety, AReportWhoseReaderHasGoneStopsTheRun) {
  constexpr int Stories = 400;
  for (const char* jobs : {"1", "3"}) {
    SCOPED_TRACE(std::string("--jobs ") + jobs);
    TempDir dir;
    WriteFile(dir / "VELDOR.INI", Record(Stored));
    std::string list;
    for (int i = 0; i < Stories; ++i) {
      std::string name = "s" + std::to_string(i) + ".txt";
      WriteFile(dir / name, Story(i));
      list += name + "\n";
    }
    WriteFile(dir / "list", list);
    // The run's standard output: a pipe whose reading end is already closed.
    auto closedPipe = [] {
      int ends[2];
      if (::pipe(ends) != 0) _exit(124);
      ::close(ends[0]);
      ::dup2(ends[1], 1);
      ::close(ends[1]);
    };
    ConvertProcess run(dir, {"--jobs", jobs, "--report", "json", "--files-from", "list"},
                       dir / "run.out", dir / "run.err", "/dev/null", closedPipe);
    EXPECT_EQ(run.Finish(), 128 + SIGPIPE);
    const std::string err = ReadFile(dir / "run.err");
    EXPECT_EQ(Count(err, "not converted"), 0u) << err;
    int outputs = 0;
    for (int i = 0; i < Stories; ++i) {
      std::string output = dir / ("s" + std::to_string(i) + ".out");
      if (!FileExistsOnHost(output)) continue;
      ++outputs;
      EXPECT_EQ(ReadFile(output), ReferenceConvert(Story(i), Stored, "")) << output;
    }
    EXPECT_LT(outputs, Stories / 2);
    EXPECT_FALSE(NewVersionBeingWritten(dir.path()));
  }
}

// A story whose name the done directory holds already is moved under the next free name, and its
// line names that file, never the older story's.
TEST(ConvertPipelineSafety, AMovedStoryIsToldOfWhereItReallyWent) {
  TempDir dir, logs;
  WriteFile(dir / "VELDOR.INI", Record(Stored));
  for (const char* sub : {"in", "out", "done"}) ASSERT_EQ(::mkdir((dir / sub).c_str(), 0700), 0);
  WriteFile(dir / "done/a.txt", Story(1));
  ConvertProcess watcher(
      dir, {"--watch", "in", "--output-dir", "out", "--done-dir", "done", "--settle", "0.1"},
      logs / "run.out", logs / "run.err");
  WriteFile(dir / "in/a.txt", Story(2));
  ASSERT_TRUE(WaitUntil([&] { return NamesIn(dir / "in").empty(); })) << ReadFile(logs / "run.err");
  watcher.Signal(SIGTERM);
  EXPECT_EQ(watcher.Finish(), 0);
  EXPECT_EQ(ReadFile(dir / "done/a.txt"), Story(1));
  EXPECT_EQ(ReadFile(dir / "done/a.txt.~1~"), Story(2));
  const std::string err = ReadFile(logs / "run.err");
  EXPECT_NE(err.find("; moved to done/a.txt.~1~\n"), std::string::npos) << err;
  EXPECT_EQ(err.find("; moved to done/a.txt\n"), std::string::npos) << err;
}

}  // namespace
}  // namespace veldor::test
