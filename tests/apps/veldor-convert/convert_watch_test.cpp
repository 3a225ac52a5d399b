// Tests of veldor-convert's hot folder: stories waiting at the start, a story written slowly, one
// renamed or moved in, stopping in the middle and starting again, the report, and the directories
// it refuses.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "convert_support.h"

namespace veldor::test {
namespace {

const SetupCodes Stored = MakeCodes(5, "<P>", "[", ']', '|');

bool Exists(const std::string& path) {
  return FileExistsOnHost(path);
}

struct Stamp {
  ino_t inode = 0;
  timespec changed{};
  bool operator==(const Stamp& other) const {
    return inode == other.inode && changed.tv_sec == other.changed.tv_sec &&
           changed.tv_nsec == other.changed.tv_nsec;
  }
};
Stamp StampOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return Stamp{info.st_ino, info.st_ctim};
}

// Waits until the host's file clock has moved on from the last change of `path`, so that a file
// written next is newer than it.
void LetTheClockTick(const TempDir& dir, const std::string& path) {
  Stamp before = StampOf(path);
  EXPECT_TRUE(WaitUntil([&] {
    WriteFile(dir / "tick", "");
    Stamp now = StampOf(dir / "tick");
    return now.changed.tv_sec != before.changed.tv_sec ||
           now.changed.tv_nsec != before.changed.tv_nsec;
  }));
  ::unlink((dir / "tick").c_str());
}

// The stories a run's standard error says it converted, by their names.
std::multiset<std::string> ConvertedIn(const std::string& err) {
  std::multiset<std::string> names;
  std::istringstream lines(err);
  const std::string prefix = "veldor-convert: ";
  for (std::string line; std::getline(lines, line);) {
    std::size_t at = line.find(": converted to ");
    if (line.rfind(prefix, 0) == 0 && at != std::string::npos &&
        line.find(" before;") == std::string::npos)
      names.insert(line.substr(prefix.size(), at - prefix.size()));
  }
  return names;
}

// The lines of a run's standard error that are not about a story converted.
std::vector<std::string> OtherLines(const std::string& err) {
  std::vector<std::string> others;
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);)
    if (line.find(": converted to ") == std::string::npos) others.push_back(line);
  return others;
}

// A hot folder in/ with out/, done/ and failed/ beside it, and the watcher's standard output and
// error in logs.
class ConvertWatch : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir_ / "VELDOR.INI", Record(Stored));
    for (const char* sub : {"in", "out", "done", "failed"})
      ASSERT_EQ(::mkdir((dir_ / sub).c_str(), 0700), 0);
  }

  std::unique_ptr<ConvertProcess> Start(std::vector<std::string> more = {},
                                        const std::string& run = "run") {
    std::vector<std::string> args = {"--input-encoding", "utf-8", "--watch",    "in",
                                     "--output-dir",     "out",   "--done-dir", "done",
                                     "--failed-dir",     "failed"};
    args.insert(args.end(), more.begin(), more.end());
    return std::make_unique<ConvertProcess>(dir_, args, logs_ / (run + ".out"),
                                            logs_ / (run + ".err"));
  }
  // Ends a watcher with SIGTERM; its exit status.
  int Stop(ConvertProcess& watcher) {
    watcher.Signal(SIGTERM);
    return watcher.Finish();
  }
  std::string Err(const std::string& run = "run") { return ReadFile(logs_ / (run + ".err")); }
  bool Appears(const std::string& name) {
    return WaitUntil([&] { return Exists(dir_ / name); });
  }

  TempDir dir_, logs_;
};

TEST_F(ConvertWatch, StoriesWaitingAtTheStartAreConvertedAndMovedOut) {
  WriteFile(dir_ / "in/a.txt", "\u201cwaiting\u201d \u2013 at the start");
  WriteFile(dir_ / "in/b.txt", "bad \xff byte");
  WriteFile(dir_ / "out/c.out", "an output made from another story");
  LetTheClockTick(dir_, dir_ / "out/c.out");
  WriteFile(dir_ / "in/c.txt", "its output exists");
  // Converted by a run that stopped before it could move the story: its output is newer.
  WriteFile(dir_ / "in/d.txt", "converted before");
  WriteFile(dir_ / "out/d.out", "the output made then");
  // Two stories with long names: each gets its own output.
  WriteFile(dir_ / "in/council minutes 1.txt", "first");
  WriteFile(dir_ / "in/council minutes 2.txt", "second");
  // Being written when the watcher starts: taken only once it is closed. (Not left open in the
  // watcher, which would then hold it open for writing itself.)
  int busy = ::open((dir_ / "in/busy.txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(busy, 0);
  ASSERT_EQ(::write(busy, "first part, ", 12), 12);

  std::unique_ptr<ConvertProcess> watcher = Start();
  ASSERT_TRUE(Appears("done/d.txt")) << Err();  // the last in name order
  EXPECT_TRUE(Exists(dir_ / "done/a.txt"));
  EXPECT_TRUE(Exists(dir_ / "failed/b.txt"));
  EXPECT_TRUE(Exists(dir_ / "failed/c.txt"));
  EXPECT_EQ(ReadFile(dir_ / "out/a.out"), "\"waiting'' _ at the start|");
  EXPECT_EQ(ReadFile(dir_ / "failed/b.txt.reason"), "in/b.txt: not valid UTF-8 at byte offset 4\n");
  EXPECT_NE(ReadFile(dir_ / "failed/c.txt.reason").find("already exists"), std::string::npos);
  EXPECT_EQ(ReadFile(dir_ / "out/c.out"), "an output made from another story");
  EXPECT_EQ(ReadFile(dir_ / "out/d.out"), "the output made then");
  EXPECT_TRUE(Exists(dir_ / "done/council minutes 1.txt"));
  EXPECT_TRUE(Exists(dir_ / "done/council minutes 2.txt"));
  EXPECT_EQ(ReadFile(dir_ / "out/council minutes 1.out"), "first|");
  EXPECT_EQ(ReadFile(dir_ / "out/council minutes 2.out"), "second|");
  EXPECT_FALSE(Exists(dir_ / "out/busy.out"));

  ASSERT_EQ(::write(busy, "second part", 11), 11);
  ::close(busy);
  ASSERT_TRUE(Appears("done/busy.txt")) << Err();
  EXPECT_EQ(ReadFile(dir_ / "out/busy.out"), "first part, second part|");
  EXPECT_EQ(NamesIn(dir_ / "in"), std::vector<std::string>{});

  EXPECT_EQ(Stop(*watcher), 0);
  EXPECT_EQ(ConvertedIn(Err()),
            (std::multiset<std::string>{"in/a.txt", "in/busy.txt", "in/council minutes 1.txt",
                                        "in/council minutes 2.txt"}));
  EXPECT_NE(Err().find("veldor-convert: in/d.txt: converted to "), std::string::npos) << Err();
  EXPECT_NE(Err().find(" before; moved to done/d.txt\n"), std::string::npos) << Err();
}

TEST_F(ConvertWatch, AStoryWrittenSlowlyIsConvertedOnlyOnceClosed) {
  std::unique_ptr<ConvertProcess> watcher = Start();
  int slow = ::open((dir_ / "in/slow.txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(slow, 0);
  ASSERT_EQ(::write(slow, "The first part, ", 16), 16);
  // Each story written after it is converted first: the slow one had every chance.
  for (const char* marker : {"m1.txt", "m2.txt"}) {
    WriteFile(dir_ / ("in/" + std::string(marker)), marker);
    ASSERT_TRUE(Appears(std::string("done/") + marker)) << Err();
    EXPECT_FALSE(Exists(dir_ / "out/slow.out"));
    EXPECT_TRUE(Exists(dir_ / "in/slow.txt"));
    ASSERT_EQ(::write(slow, "and more. ", 10), 10);
  }
  ::close(slow);
  ASSERT_TRUE(Appears("done/slow.txt")) << Err();
  EXPECT_EQ(ReadFile(dir_ / "out/slow.out"), "The first part, and more. and more. |");
  EXPECT_EQ(Stop(*watcher), 0);
  EXPECT_EQ(ConvertedIn(Err()),
            (std::multiset<std::string>{"in/m1.txt", "in/m2.txt", "in/slow.txt"}));
}

TEST_F(ConvertWatch, AStoryRenamedOrMovedInIsConverted) {
  std::unique_ptr<ConvertProcess> watcher = Start();
  WriteFile(dir_ / "in/.incoming", "renamed \u201cin\u201d");
  WriteFile(dir_ / "in/marker.txt", "marker");
  ASSERT_TRUE(Appears("done/marker.txt")) << Err();
  EXPECT_TRUE(Exists(dir_ / "in/.incoming")) << "a hidden file is never taken";
  ASSERT_EQ(::rename((dir_ / "in/.incoming").c_str(), (dir_ / "in/renamed.txt").c_str()), 0);
  WriteFile(dir_ / "elsewhere.txt", "moved in");
  ASSERT_EQ(::rename((dir_ / "elsewhere.txt").c_str(), (dir_ / "in/moved.txt").c_str()), 0);
  ASSERT_TRUE(Appears("done/renamed.txt")) << Err();
  ASSERT_TRUE(Appears("done/moved.txt")) << Err();
  EXPECT_EQ(ReadFile(dir_ / "out/renamed.out"), "renamed \"in''|");
  EXPECT_EQ(ReadFile(dir_ / "out/moved.out"), "moved in|");
  EXPECT_EQ(Stop(*watcher), 0);
  EXPECT_EQ(ConvertedIn(Err()),
            (std::multiset<std::string>{"in/marker.txt", "in/moved.txt", "in/renamed.txt"}));
}

// A watcher stopped while it converts a long story (SIGTERM and SIGINT let it finish that story;
// SIGKILL does not), then started again: every story ends with its whole output, and none that
// had one after the first run is converted by the second, whether converted stories are moved to
// done/ or left where they are.
TEST_F(ConvertWatch, StoppedInTheMiddleAndStartedAgainLosesNothingAndRepeatsNothing) {
  const std::string line = "Caf\u00e9 \u201cquote\u201d \u2013 na\u00efve\r\n";
  std::string big, bigText;
  while (big.size() < 16 * 1024 * 1024) big += line;
  for (std::size_t i = 0; i < big.size() / line.size(); ++i)
    bigText += "Cafe \"quote\" - naive\r\n";
  const std::string bigOutput = ReferenceConvert(bigText, Stored, "");
  std::vector<std::string> names = {"a-big"};
  for (int i = 0; i < 8; ++i) names.push_back("s" + std::to_string(i));
  auto story = [&](const std::string& name) {
    return name == "a-big" ? big : "story " + name + " \u2013 done";
  };
  auto output = [&](const std::string& name) {
    return name == "a-big" ? bigOutput : "story " + name + " _ done|";
  };

  for (int signal : {SIGTERM, SIGINT, SIGKILL}) {
    for (bool moving : {true, false}) {
      SCOPED_TRACE(std::string(strsignal(signal)) + (moving ? ", moved to done/" : ", left"));
      TempDir logs;
      for (const char* sub : {"in", "out", "done"}) {
        std::filesystem::remove_all(dir_ / sub);
        ASSERT_EQ(::mkdir((dir_ / sub).c_str(), 0700), 0);
      }
      for (const std::string& name : names) WriteFile(dir_ / ("in/" + name + ".txt"), story(name));
      std::vector<std::string> args = {"--input-encoding", "utf-8", "--watch", "in",
                                       "--output-dir",     "out"};
      if (moving) args.insert(args.end(), {"--done-dir", "done"});
      auto scratch = [&] { return NewVersionBeingWritten(dir_ / "out"); };

      ConvertProcess first(dir_, args, logs / "1.out", logs / "1.err");
      ASSERT_TRUE(WaitUntil(scratch)) << "the long story was never begun";
      first.Signal(signal);
      int stopped = first.Finish();
      std::map<std::string, Stamp> made;  // outputs the first run left, whole
      for (const std::string& name : names) {
        std::string path = dir_ / ("out/" + name + ".out");
        if (!Exists(path)) continue;
        EXPECT_TRUE(ReadFile(path) == output(name)) << name << ".out is not whole";
        made[name] = StampOf(path);
      }
      // Even a kill leaves no part of a version behind: it was an unnamed file.
      EXPECT_FALSE(scratch());
      if (signal == SIGKILL) {
        EXPECT_EQ(stopped, 128 + SIGKILL);
      } else {
        EXPECT_EQ(stopped, 0) << ReadFile(logs / "1.err");
        EXPECT_EQ(made.count("a-big"), 1u) << "the story in hand was not finished";
      }
      EXPECT_LT(made.size(), names.size()) << "the first run was not stopped in the middle";

      ConvertProcess second(dir_, args, logs / "2.out", logs / "2.err");
      EXPECT_TRUE(WaitUntil([&] {
        for (const std::string& name : names) {
          if (!Exists(dir_ / ("out/" + name + ".out"))) return false;
          if (moving && !Exists(dir_ / ("done/" + name + ".txt"))) return false;
        }
        return true;
      })) << ReadFile(logs / "2.err");
      second.Signal(SIGTERM);
      EXPECT_EQ(second.Finish(), 0);

      std::multiset<std::string> converted = ConvertedIn(ReadFile(logs / "1.err"));
      for (const std::string& name : ConvertedIn(ReadFile(logs / "2.err"))) converted.insert(name);
      std::multiset<std::string> all;
      for (const std::string& name : names) {
        all.insert("in/" + name + ".txt");
        EXPECT_TRUE(ReadFile(dir_ / ("out/" + name + ".out")) == output(name)) << name;
        if (made.count(name)) {
          EXPECT_TRUE(StampOf(dir_ / ("out/" + name + ".out")) == made[name])
              << name << " was converted again";
        }
        std::string kept =
            dir_ / ((moving ? std::string("done/") : std::string("in/")) + name + ".txt");
        EXPECT_TRUE(ReadFile(kept) == story(name)) << name;
      }
      EXPECT_EQ(converted, all) << "each story is converted once";
      EXPECT_EQ(OtherLines(ReadFile(logs / "1.err")), std::vector<std::string>{});
      EXPECT_EQ(OtherLines(ReadFile(logs / "2.err")), std::vector<std::string>{});
    }
  }
}

// Without done/ and failed/ a story stays where it is: one that failed is taken again only as a
// new version, not for a close that changed nothing.
TEST_F(ConvertWatch, AStoryLeftInPlaceIsTakenAgainOnlyOnceItChanges) {
  WriteFile(dir_ / "in/bad.txt", "bad \xff");
  ConvertProcess watcher(dir_,
                         {"--input-encoding", "utf-8", "--watch", "in", "--output-dir", "out"},
                         logs_ / "run.out", logs_ / "run.err");
  WriteFile(dir_ / "in/m1.txt", "m1");
  ASSERT_TRUE(Appears("out/m1.out")) << Err();
  int unchanged = ::open((dir_ / "in/bad.txt").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(unchanged, 0);
  ::close(unchanged);
  WriteFile(dir_ / "in/m2.txt", "m2");
  ASSERT_TRUE(Appears("out/m2.out")) << Err();
  WriteFile(dir_ / "in/bad.txt", "now good");
  ASSERT_TRUE(Appears("out/bad.out")) << Err();
  EXPECT_EQ(ReadFile(dir_ / "out/bad.out"), "now good|");
  watcher.Signal(SIGTERM);
  EXPECT_EQ(watcher.Finish(), 0);
  EXPECT_EQ(OtherLines(Err()), std::vector<std::string>{
                                   "veldor-convert: in/bad.txt: not valid UTF-8 at byte offset 4"});
  EXPECT_EQ(ConvertedIn(Err()),
            (std::multiset<std::string>{"in/bad.txt", "in/m1.txt", "in/m2.txt"}));
  EXPECT_EQ(NamesIn(dir_ / "in"), (std::vector<std::string>{"bad.txt", "m1.txt", "m2.txt"}));
}

TEST_F(ConvertWatch, ReportsEachStoryInJson) {
  WriteFile(dir_ / "in/good.txt", "good");
  WriteFile(dir_ / "in/bad.txt", "bad \xc3");
  std::unique_ptr<ConvertProcess> watcher = Start({"--report", "json"});
  ASSERT_TRUE(Appears("done/good.txt")) << Err();
  ASSERT_TRUE(Appears("failed/bad.txt")) << Err();
  EXPECT_EQ(Stop(*watcher), 0);
  std::istringstream lines(ReadFile(logs_ / "run.out"));
  std::map<std::string, nlohmann::json> report;
  for (std::string line; std::getline(lines, line);) {
    nlohmann::json object = nlohmann::json::parse(line);
    report[object.at("input").get<std::string>()] = object;
  }
  ASSERT_EQ(report.size(), 2u);
  EXPECT_EQ(report["in/good.txt"].at("status"), "converted");
  EXPECT_EQ(report["in/good.txt"].at("moved_to"), "done/good.txt");
  EXPECT_EQ(report["in/good.txt"].at("bytes_in"), 4);
  EXPECT_EQ(report["in/good.txt"].at("bytes_out"), 5);
  EXPECT_EQ(report["in/bad.txt"].at("status"), "failed");
  EXPECT_EQ(report["in/bad.txt"].at("moved_to"), "failed/bad.txt");
  EXPECT_EQ(report["in/bad.txt"].at("message"), "in/bad.txt: not valid UTF-8 at byte offset 4");
  // With a JSON report, standard error has only the failures.
  EXPECT_EQ(Err(),
            "veldor-convert: in/bad.txt: not valid UTF-8 at byte offset 4; moved to "
            "failed/bad.txt\n");
}

TEST_F(ConvertWatch, RefusesDirectoriesItCannotUse) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string message;  // the end of standard error
  };
  const Case cases[] = {
      {{"--watch", "in"}, 2, "--watch needs --output-dir\nTry 'veldor-convert --help'.\n"},
      {{"--watch", "in", "--output-dir", "out", "story.txt"}, 2, "Try 'veldor-convert --help'.\n"},
      {{"--watch", "in", "--output-dir", "out", "--jobs", "2"},
       2,
       "Try 'veldor-convert --help'.\n"},
      {{"--output-dir", "out", "--done-dir", "done", "story.txt"},
       2,
       "Try 'veldor-convert --help'.\n"},
      {{"--watch", "none", "--output-dir", "out"}, 1, "none: Path not found\n"},
      {{"--watch", "in", "--output-dir", "none"}, 1, "none: no such directory\n"},
      {{"--watch", "in", "--output-dir", "out", "--failed-dir", "./in"},
       1,
       "./in: must not be the watched directory\n"},
      {{"--watch", "in", "--output-dir", "in"}, 1, "in: must not be the watched directory\n"},
  };
  WriteFile(dir_ / "in/story.txt", "waiting");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    RunResult result = RunConvert(dir_, c.args);
    EXPECT_EQ(result.exitCode, c.exitCode);
    ASSERT_GE(result.err.size(), c.message.size()) << result.err;
    EXPECT_EQ(result.err.substr(result.err.size() - c.message.size()), c.message);
    EXPECT_EQ(NamesIn(dir_ / "in"), std::vector<std::string>{"story.txt"});
    EXPECT_EQ(NamesIn(dir_ / "out"), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace veldor::test
