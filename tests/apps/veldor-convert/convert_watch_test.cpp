// Tests of veldor-convert's hot folder: stories waiting at the start, a story written slowly, one
// renamed or moved in, writers that append or upload under a temporary name, stopping in the
// middle and starting again, faults of the output side, the report, and the directories it
// refuses.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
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

// The version of a story a hot folder's report line tells of: device, inode, size and status
// change time.
std::string ReportedVersion(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  char nanoseconds[16];
  std::snprintf(nanoseconds, sizeof nanoseconds, "%09ld", static_cast<long>(info.st_ctim.tv_nsec));
  return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) + ":" +
         std::to_string(info.st_size) + ":" + std::to_string(info.st_ctim.tv_sec) + "." +
         nanoseconds;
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

// Writes `text` as the output a watcher made from the story `story` (a path) and was killed before
// it told of it: the output carries the story's directory's identity and its name, where the file
// system keeps such tags.
void WriteOutputOf(const std::string& path, const std::string& text, const std::string& story) {
  WriteFile(path, text);
  const std::size_t slash = story.rfind('/');
  struct stat directory {};
  ASSERT_EQ(::stat(story.substr(0, slash).c_str(), &directory), 0) << story;
  const std::string tag = std::to_string(directory.st_dev) + ":" +
                          std::to_string(directory.st_ino) + story.substr(slash);
  int ignored = ::setxattr(path.c_str(), "user.veldor.story", tag.data(), tag.size(), 0);
  (void)ignored;
}

// True when the file system of `path` keeps user attributes.
bool KeepsUserAttributes(const std::string& path) {
  return ::getxattr(path.c_str(), "user.veldor.probe", nullptr, 0) >= 0 || errno == ENODATA;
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
    return StartWith(std::move(more), run);
  }
  std::unique_ptr<ConvertProcess> StartWith(std::vector<std::string> more, const std::string& run,
                                            const std::function<void()>& beforeExec = {}) {
    std::vector<std::string> args = {"--input-encoding", "utf-8",  "--watch",    "in",
                                     "--output-dir",     "out",    "--done-dir", "done",
                                     "--failed-dir",     "failed", "--settle",   "0.1"};
    args.insert(args.end(), more.begin(), more.end());
    return std::make_unique<ConvertProcess>(dir_, args, logs_ / (run + ".out"),
                                            logs_ / (run + ".err"), "/dev/null", beforeExec);
  }
  // Ends a watcher with SIGTERM; its exit status.
  int Stop(ConvertProcess& watcher) {
    watcher.Signal(SIGTERM);
    return watcher.Finish();
  }
  std::string Err(const std::string& run = "run") { return ReadFile(logs_ / (run + ".err")); }
  // Gives the `owned` entries of the test directory and the logs to nobody, and returns what
  // makes the watcher nobody too (to be run before it starts): it may then write only where
  // nobody may, root as the tests run or not.
  std::function<void()> AsNobody(std::initializer_list<const char*> owned) {
    const passwd* nobody = ::getpwnam("nobody");
    EXPECT_NE(nobody, nullptr);
    if (nobody == nullptr) return [] { _exit(123); };
    for (const char* sub : owned)
      EXPECT_EQ(::chown((dir_ / sub).c_str(), nobody->pw_uid, nobody->pw_gid), 0) << sub;
    EXPECT_EQ(::chown(logs_.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    return [uid = nobody->pw_uid, gid = nobody->pw_gid] {
      if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) _exit(123);
    };
  }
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
  WriteOutputOf(dir_ / "out/d.out", "the output made then", dir_ / "in/d.txt");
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
      std::vector<std::string> args = {"--input-encoding", "utf-8", "--watch",       "in",
                                       "--output-dir",     "out",   "--settle",      "0.1",
                                       "--report",         "json",  "--report-file", "report"};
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

      // The report file, added to by the second run, has one line for each story.
      std::multiset<std::string> converted;
      for (const nlohmann::json& report : ReportObjects(ReadFile(dir_ / "report"))) {
        EXPECT_EQ(report.at("status"), "converted") << report.dump();
        converted.insert(report.at("input").get<std::string>());
      }
      ::unlink((dir_ / "report").c_str());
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
  ConvertProcess watcher(
      dir_,
      {"--input-encoding", "utf-8", "--watch", "in", "--output-dir", "out", "--settle", "0.1"},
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
  std::map<std::string, nlohmann::json> report = ParseReport(ReadFile(logs_ / "run.out"));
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

// Writers that are not done when they first close or name a file: an appending writer (a
// script's >>, a transfer that resumes), an upload under a temporary name renamed when whole, and
// sed -i's temporary file renamed over the story. Each story is converted once and whole, and no
// temporary file is taken.
TEST_F(ConvertWatch, OnlyFinishedStoriesAreTaken) {
  std::unique_ptr<ConvertProcess> watcher =
      StartWith({"--settle", "0.5", "--ignore", "*.inbox"}, "run");
  // Three pieces, each opened, appended to and closed.
  for (const char* piece : {"first, ", "second, ", "third"}) {
    int fd =
        ::open((dir_ / "in/appended.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, piece, std::strlen(piece)), static_cast<ssize_t>(std::strlen(piece)));
    ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  // Uploads in pieces under names of work in progress, some slower than the settle time.
  for (const char* upload : {"upload.txt.filepart", "other.txt.part", "story.inbox", "#notes#"}) {
    WriteFile(dir_ / ("in/" + std::string(upload)), "the first half, ");
    std::this_thread::sleep_for(std::chrono::milliseconds(upload[0] == 'u' ? 700 : 10));
    int fd =
        ::open((dir_ / ("in/" + std::string(upload))).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "the second half", 15), 15);
    ::close(fd);
  }
  ASSERT_EQ(::rename((dir_ / "in/upload.txt.filepart").c_str(), (dir_ / "in/upload.txt").c_str()),
            0);
  // A story edited in place by sed -i as soon as it is written.
  WriteFile(dir_ / "in/edited.txt", "draft text");
  std::string sed = "sed -i s/draft/final/ '" + dir_ / "in/edited.txt" + "'";
  ASSERT_EQ(std::system(sed.c_str()), 0);

  ASSERT_TRUE(Appears("done/appended.txt")) << Err();
  ASSERT_TRUE(Appears("done/upload.txt")) << Err();
  ASSERT_TRUE(Appears("done/edited.txt")) << Err();
  EXPECT_EQ(ReadFile(dir_ / "out/appended.out"), "first, second, third|");
  EXPECT_EQ(ReadFile(dir_ / "out/upload.out"), "the first half, the second half|");
  EXPECT_EQ(ReadFile(dir_ / "out/edited.out"), "final text|");
  EXPECT_EQ(NamesIn(dir_ / "in"),
            (std::vector<std::string>{"#notes#", "other.txt.part", "story.inbox"}));
  EXPECT_EQ(NamesIn(dir_ / "failed"), std::vector<std::string>{});
  EXPECT_EQ(Stop(*watcher), 0);
  EXPECT_EQ(ConvertedIn(Err()),
            (std::multiset<std::string>{"in/appended.txt", "in/edited.txt", "in/upload.txt"}));
  EXPECT_EQ(OtherLines(Err()), std::vector<std::string>{});
}

// A story that waits at the start is taken at once only when it has not changed for the settle
// time; one written just before is taken once it has settled.
TEST_F(ConvertWatch, AStoryChangedJustBeforeTheStartSettlesFirst) {
  WriteFile(dir_ / "in/old.txt", "old");
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  WriteFile(dir_ / "in/new.txt", "new");
  std::unique_ptr<ConvertProcess> watcher = StartWith({"--settle", "0.3"}, "run");
  ASSERT_TRUE(Appears("done/old.txt")) << Err();
  EXPECT_TRUE(Exists(dir_ / "in/new.txt"));
  ASSERT_TRUE(Appears("done/new.txt")) << Err();
  EXPECT_EQ(Stop(*watcher), 0);
}

// The output side fails: a full disk (the host's file size limit, lifted while the watcher runs),
// or an output directory the watcher may not write (it runs as nobody). Every story stays where
// it is, the fault is told once, and once it is gone every story is converted, the bad one moved
// to failed/ with its reason.
TEST_F(ConvertWatch, FaultsOfTheOutputSideLeaveEveryStoryInPlace) {
  const std::string big(3000, 'x');
  for (bool full : {true, false}) {
    SCOPED_TRACE(full ? "disk full" : "output directory not writable");
    std::filesystem::remove_all(dir_ / "in");
    std::filesystem::remove_all(dir_ / "out");
    ASSERT_EQ(::mkdir((dir_ / "in").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((dir_ / "out").c_str(), 0755), 0);
    std::function<void()> limit;
    if (full) {
      limit = [] {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit small{2048, RLIM_INFINITY};
        ::setrlimit(RLIMIT_FSIZE, &small);
      };
    } else {
      limit = AsNobody({"", "in", "done", "failed", "VELDOR.INI"});
    }
    std::string run = full ? "full" : "denied";
    std::unique_ptr<ConvertProcess> watcher = StartWith({}, run, limit);
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
      WriteFile(dir_ / ("in/" + std::string(name)), std::string(name) + big);
    WriteFile(dir_ / "in/bad.txt", "bad \xff");
    ASSERT_TRUE(WaitUntil([&] { return Err(run).find("tried again") != std::string::npos; }))
        << Err(run);
    // Long enough for the first try again, after 1 s.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(NamesIn(dir_ / "in"),
              (std::vector<std::string>{"a.txt", "b.txt", "bad.txt", "c.txt"}));
    EXPECT_EQ(NamesIn(dir_ / "out"), std::vector<std::string>{});
    EXPECT_EQ(NamesIn(dir_ / "done"), std::vector<std::string>{});
    EXPECT_EQ(NamesIn(dir_ / "failed"), std::vector<std::string>{});
    EXPECT_EQ(OtherLines(Err(run)).size(), 1u) << Err(run);

    if (full) {
      rlimit none{RLIM_INFINITY, RLIM_INFINITY};
      ASSERT_EQ(::prlimit(watcher->pid(), RLIMIT_FSIZE, &none, nullptr), 0);
    } else {
      ASSERT_EQ(::chmod((dir_ / "out").c_str(), 0777), 0);
    }
    EXPECT_TRUE(WaitUntil([&] { return NamesIn(dir_ / "in").empty(); })) << Err(run);
    for (const char* name : {"a", "b", "c"})
      EXPECT_EQ(ReadFile(dir_ / ("out/" + std::string(name) + ".out")),
                std::string(name) + ".txt" + big + "|");
    EXPECT_EQ(NamesIn(dir_ / "done"), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
    EXPECT_EQ(ReadFile(dir_ / "failed/bad.txt.reason"),
              "in/bad.txt: not valid UTF-8 at byte offset 4\n");
    EXPECT_EQ(Stop(*watcher), 0);
    EXPECT_EQ(ConvertedIn(Err(run)),
              (std::multiset<std::string>{"in/a.txt", "in/b.txt", "in/c.txt"}));
    std::filesystem::remove_all(dir_ / "done");
    std::filesystem::remove_all(dir_ / "failed");
    ASSERT_EQ(::mkdir((dir_ / "done").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((dir_ / "failed").c_str(), 0700), 0);
  }
}

// A failed story whose reason cannot be written beside it stays where it is until it can be.
TEST_F(ConvertWatch, AStoryIsNeverMovedWithoutItsReason) {
  std::function<void()> asNobody = AsNobody({"", "in", "out", "done", "VELDOR.INI"});
  ASSERT_EQ(::chmod((dir_ / "failed").c_str(), 0755), 0);
  WriteFile(dir_ / "in/bad.txt", "bad \xff");
  std::unique_ptr<ConvertProcess> watcher = StartWith({}, "run", asNobody);
  ASSERT_TRUE(WaitUntil([&] { return Err().find("tried again") != std::string::npos; })) << Err();
  // Past the first try again, after 1 s: the fault is still told only once.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(OtherLines(Err()).size(), 1u) << Err();
  EXPECT_EQ(NamesIn(dir_ / "in"), std::vector<std::string>{"bad.txt"});
  EXPECT_EQ(NamesIn(dir_ / "failed"), std::vector<std::string>{});
  ASSERT_EQ(::chmod((dir_ / "failed").c_str(), 0777), 0);
  ASSERT_TRUE(Appears("failed/bad.txt")) << Err();
  EXPECT_EQ(ReadFile(dir_ / "failed/bad.txt.reason"),
            "in/bad.txt: not valid UTF-8 at byte offset 4\n");
  EXPECT_EQ(Stop(*watcher), 0);
}

// A backlog of several groups whose moves fail (done/ may not be written): the stories of each
// group are moved while the next group is flushed, so a failed move holds the group before, the
// group in hand and every story after, in their order. Once done/ may be written, every story is
// moved with its output whole, and each is told of once.
TEST_F(ConvertWatch, MovesThatFailInABacklogHoldEveryStoryUntilTheyGoThrough) {
  std::function<void()> asNobody = AsNobody({"", "in", "out", "failed", "VELDOR.INI"});
  ASSERT_EQ(::chmod((dir_ / "done").c_str(), 0755), 0);
  constexpr int Stories = 2600;  // more than two groups
  auto name = [](int i) { return "S" + std::to_string(i) + ".TXT"; };
  for (int i = 0; i < Stories; ++i) WriteFile(dir_ / ("in/" + name(i)), "story " + name(i));
  std::unique_ptr<ConvertProcess> watcher =
      StartWith({"--report", "json", "--report-file", "report"}, "run", asNobody);
  ASSERT_TRUE(WaitUntil([&] { return Err().find("tried again") != std::string::npos; })) << Err();
  EXPECT_EQ(NamesIn(dir_ / "in").size(), static_cast<std::size_t>(Stories));
  EXPECT_EQ(NamesIn(dir_ / "done"), std::vector<std::string>{});
  ASSERT_EQ(::chmod((dir_ / "done").c_str(), 0777), 0);
  EXPECT_TRUE(WaitUntil([&] { return NamesIn(dir_ / "in").empty(); })) << Err();
  EXPECT_EQ(Stop(*watcher), 0);
  EXPECT_EQ(NamesIn(dir_ / "done").size(), static_cast<std::size_t>(Stories));
  std::multiset<std::string> told;
  for (const nlohmann::json& object : ReportObjects(ReadFile(dir_ / "report"))) {
    EXPECT_EQ(object.at("status"), "converted") << object.dump();
    told.insert(object.at("input").get<std::string>());
  }
  std::multiset<std::string> each;
  for (int i = 0; i < Stories; ++i) {
    each.insert("in/" + name(i));
    std::string output = "out/s" + std::to_string(i) + ".out";
    ASSERT_EQ(ReadFile(dir_ / output), "story " + name(i) + "|") << output;
  }
  EXPECT_EQ(told, each);
  EXPECT_EQ(OtherLines(Err()).size(), 2u) << Err();  // the fault, and that it is gone
}

// Restarts without done/: a story converted before gets no new line, on standard error or in
// the report file, which each start adds to. A story whose output an earlier run made but whose
// line it never wrote (killed in between) gets its line then, and one whose line is in the report
// but that was never moved (killed in between) gets none.
TEST_F(ConvertWatch, EachStoryIsReportedOnceAcrossRestarts) {
  std::vector<std::string> args = {"--input-encoding", "utf-8", "--watch",  "in",
                                   "--output-dir",     "out",   "--settle", "0"};
  auto run = [&](const std::string& name, std::vector<std::string> more,
                 const std::function<void()>& meanwhile) {
    more.insert(more.begin(), args.begin(), args.end());
    ConvertProcess watcher(dir_, more, logs_ / (name + ".out"), logs_ / (name + ".err"));
    meanwhile();
    watcher.Signal(SIGTERM);
    EXPECT_EQ(watcher.Finish(), 0);
  };
  const std::vector<std::string> json = {"--report", "json", "--report-file", "report"};
  auto lines = [&] {
    std::multiset<std::string> told;
    for (const nlohmann::json& object : ReportObjects(ReadFile(dir_ / "report")))
      told.insert(object.at("input").get<std::string>() + " " +
                  object.at("status").get<std::string>());
    return told;
  };
  WriteFile(dir_ / "in/a.txt", "a");
  WriteFile(dir_ / "in/b.txt", "b");
  run("1", {}, [&] { ASSERT_TRUE(Appears("out/b.out")); });
  run("2", {}, [&] {
    WriteFile(dir_ / "in/m.txt", "marker");
    ASSERT_TRUE(Appears("out/m.out"));
  });
  EXPECT_EQ(ConvertedIn(Err("2")), std::multiset<std::string>{"in/m.txt"}) << Err("2");
  for (const char* name : {"a", "b", "m"})
    ::unlink((dir_ / ("in/" + std::string(name) + ".txt")).c_str());

  // A story that fails stays where it is without a failed directory, and is taken again at each
  // start: it is told of once all the same.
  WriteFile(dir_ / "in/bad.txt", "\xff");
  run("3", json, [&] {
    WriteFile(dir_ / "in/e.txt", "e");
    ASSERT_TRUE(Appears("out/e.out"));
    ASSERT_TRUE(WaitUntil([&] {
      std::string report = ReadFile(dir_ / "report");
      return report.find("in/e.txt") != std::string::npos &&
             report.find("in/bad.txt") != std::string::npos;
    }));
  });
  run("4", json, [&] {
    WriteFile(dir_ / "in/c.txt", "c");
    ASSERT_TRUE(Appears("out/c.out"));
    ASSERT_TRUE(WaitUntil([&] { return !ReadFile(dir_ / "report").empty(); }));
  });
  // An output made by a run killed before its line: newer than its story, not in the report.
  WriteFile(dir_ / "in/d.txt", "d story");
  LetTheClockTick(dir_, dir_ / "in/d.txt");
  WriteOutputOf(dir_ / "out/d.out", "d output", dir_ / "in/d.txt");
  ASSERT_EQ(::mkdir((dir_ / "moved").c_str(), 0700), 0);
  run("5", {"--done-dir", "moved", "--report", "json", "--report-file", "report"}, [&] {
    ASSERT_TRUE(Appears("moved/d.txt"));
    ASSERT_TRUE(Appears("moved/c.txt"));
    ASSERT_TRUE(Appears("moved/e.txt"));
  });
  EXPECT_EQ(lines(), (std::multiset<std::string>{"in/bad.txt failed", "in/c.txt converted",
                                                 "in/d.txt converted", "in/e.txt converted"}))
      << ReadFile(dir_ / "report");
  nlohmann::json d = nlohmann::json::parse(
      ReadFile(dir_ / "report").substr(ReadFile(dir_ / "report").find("{\"input\":\"in/d.txt\"")));
  EXPECT_EQ(d.at("bytes_in"), 7);
  EXPECT_EQ(d.at("bytes_out"), 8);
  EXPECT_EQ(d.at("moved_to"), "moved/d.txt");
  EXPECT_EQ(ReadFile(dir_ / "out/d.out"), "d output");
  EXPECT_NE(Err("3").find("in/bad.txt"), std::string::npos) << Err("3");
  for (const char* name : {"4", "5"}) EXPECT_EQ(Err(name), "") << name;
}

// A story waiting at the start whose output is newer than it counts as converted only when the
// output was made from it. One a batch made from another story of the same name (and one a batch
// replaced after the watcher made it) is no sign: the story fails without --force, as any story
// whose output exists, and is converted with it.
TEST_F(ConvertWatch, AnOutputMadeFromAnotherStoryIsNoSignOfAConversion) {
  if (!KeepsUserAttributes(dir_.path()))
    GTEST_SKIP() << "the test directory's file system keeps no user attributes";
  ASSERT_EQ(::mkdir((dir_ / "other").c_str(), 0700), 0);
  WriteFile(dir_ / "other/a.txt", "another story");
  WriteFile(dir_ / "in/a.txt", "the story");
  LetTheClockTick(dir_, dir_ / "in/a.txt");
  RunResult batch = RunConvert(dir_, {"--quiet", "--output-dir", "out", "other/a.txt"});
  ASSERT_EQ(batch.exitCode, 0) << batch.err;
  std::unique_ptr<ConvertProcess> watcher = Start({"--report", "json"});
  ASSERT_TRUE(Appears("failed/a.txt.reason")) << Err();
  EXPECT_EQ(Stop(*watcher), 0);
  EXPECT_NE(ReadFile(dir_ / "failed/a.txt.reason").find("already exists"), std::string::npos);
  EXPECT_EQ(ReadFile(dir_ / "out/a.out"), "another story|");
  EXPECT_FALSE(Exists(dir_ / "done/a.txt"));

  // The watcher's own output, replaced by a batch while a new version of its story waited.
  ::rename((dir_ / "failed/a.txt").c_str(), (dir_ / "in/a.txt").c_str());
  watcher = Start({"--force"}, "forced");
  ASSERT_TRUE(Appears("done/a.txt")) << Err("forced");
  EXPECT_EQ(Stop(*watcher), 0);
  EXPECT_EQ(ReadFile(dir_ / "out/a.out"), "the story|");
  WriteFile(dir_ / "in/a.txt", "its new version");
  LetTheClockTick(dir_, dir_ / "in/a.txt");
  batch = RunConvert(dir_, {"--quiet", "--force", "--output-dir", "out", "other/a.txt"});
  ASSERT_EQ(batch.exitCode, 0) << batch.err;
  EXPECT_LT(::getxattr((dir_ / "out/a.out").c_str(), "user.veldor.story", nullptr, 0), 0)
      << "the replaced output's story stays with it";
  watcher = Start({"--force"}, "again");
  ASSERT_TRUE(Appears("done/a.txt.~1~")) << Err("again");
  EXPECT_EQ(Stop(*watcher), 0);
  EXPECT_EQ(ReadFile(dir_ / "out/a.out"), "its new version|");
  EXPECT_EQ(ConvertedIn(Err("again")), std::multiset<std::string>{"in/a.txt"}) << Err("again");

  // Another hot folder's story of the same name, into the same output directory.
  for (const char* sub : {"in2", "failed2"}) ASSERT_EQ(::mkdir((dir_ / sub).c_str(), 0700), 0);
  WriteFile(dir_ / "in2/a.txt", "the other desk's story");
  LetTheClockTick(dir_, dir_ / "in2/a.txt");
  WriteFile(dir_ / "in/a.txt", "a third version");
  watcher = Start({"--force"}, "third");
  ASSERT_TRUE(Appears("done/a.txt.~2~")) << Err("third");
  EXPECT_EQ(Stop(*watcher), 0);
  ConvertProcess other(
      dir_, {"--watch", "in2", "--output-dir", "out", "--failed-dir", "failed2", "--settle", "0"},
      logs_ / "other.out", logs_ / "other.err");
  ASSERT_TRUE(Appears("failed2/a.txt.reason")) << Err("other");
  other.Signal(SIGTERM);
  EXPECT_EQ(other.Finish(), 0);
  EXPECT_NE(ReadFile(dir_ / "failed2/a.txt.reason").find("already exists"), std::string::npos);
  EXPECT_EQ(ReadFile(dir_ / "out/a.out"), "a third version|");
}

// A report of years tells of many stories long gone. Only the lines of the files the watched
// directory holds are kept from it: a story converted before still gets no second line, and the
// watcher's memory does not grow with the report.
TEST_F(ConvertWatch, AnEarlierReportIsKeptOnlyForTheStoriesStillWaiting) {
  WriteFile(dir_ / "in/a.txt", "a story");
  const std::string version = ReportedVersion(dir_ / "in/a.txt");
  LetTheClockTick(dir_, dir_ / "in/a.txt");
  WriteOutputOf(dir_ / "out/a.out", "converted before", dir_ / "in/a.txt");
  auto line = [](const std::string& name, const std::string& told) {
    return R"({"input":"in/)" + name + R"(.txt","output":"out/)" + name +
           R"(.out","status":"converted","bytes_in":7,"bytes_out":7,"message":null,)"
           R"("moved_to":"done/)" +
           name + R"(.txt","version":")" + told + "\"}\n";
  };
  // The peak memory of a watcher started on `report`, taken once it has moved the story.
  auto peakWith = [&](const std::string& report, const std::string& run) -> long {
    WriteFile(dir_ / "report", report);
    std::unique_ptr<ConvertProcess> watcher =
        Start({"--report", "json", "--report-file", "report"}, run);
    EXPECT_TRUE(Appears("done/a.txt")) << Err(run);
    long peak = -1;
    std::istringstream status(ReadFile("/proc/" + std::to_string(watcher->pid()) + "/status"));
    for (std::string field; std::getline(status, field);)
      if (field.rfind("VmHWM:", 0) == 0) peak = std::stol(field.substr(6));
    EXPECT_EQ(Stop(*watcher), 0) << Err(run);
    EXPECT_EQ(ReadFile(dir_ / "report"), report) << "no second line for the story";
    EXPECT_TRUE(ConvertedIn(Err(run)).empty()) << Err(run);
    ::rename((dir_ / "done/a.txt").c_str(), (dir_ / "in/a.txt").c_str());
    return peak;
  };
  const long alone = peakWith(line("a", version), "alone");
  // The move back gave the story a new status change time: its version is the one told of now.
  const std::string moved = ReportedVersion(dir_ / "in/a.txt");
  LetTheClockTick(dir_, dir_ / "in/a.txt");
  WriteOutputOf(dir_ / "out/a.out", "converted before", dir_ / "in/a.txt");
  std::string years;
  for (int i = 0; i < 200000; ++i)
    years += line("old" + std::to_string(i), "99:" + std::to_string(i) + ":7:1700000000.000000000");
  years += line("a", moved);
  const long withYears = peakWith(years, "years");
  ASSERT_GT(alone, 0);
  ASSERT_GT(withYears, 0);
  // 200,000 versions kept would take well over 20 MB.
  EXPECT_LT(withYears - alone, 8 * 1024) << alone << " kB alone, " << withYears << " kB with years";
}

// A story is moved out in one step, so done/ and failed/ must be on the watched directory's file
// system: another is refused at the start, before any story is taken.
TEST_F(ConvertWatch, RefusesADoneDirectoryOnAnotherFileSystem) {
  struct stat here {
  }, shm{};
  if (::stat(dir_.path().c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 ||
      here.st_dev == shm.st_dev)
    GTEST_SKIP() << "no /dev/shm on a file system of its own";
  std::string elsewhere = "/dev/shm/veldor-done-" + std::to_string(::getpid());
  ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
  WriteFile(dir_ / "in/story.txt", "waiting");
  for (const char* option : {"--done-dir", "--failed-dir"}) {
    RunResult result =
        RunConvert(dir_, {"--watch", "in", "--output-dir", "out", option, elsewhere});
    EXPECT_EQ(result.exitCode, 1) << option;
    EXPECT_NE(result.err.find(elsewhere + ": Not same device"), std::string::npos) << result.err;
  }
  EXPECT_EQ(NamesIn(dir_ / "in"), std::vector<std::string>{"story.txt"});
  EXPECT_EQ(NamesIn(dir_ / "out"), std::vector<std::string>{});
  ::rmdir(elsewhere.c_str());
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
      {{"--watch", "in", "--output-dir", "out", "--settle", "-1"},
       2,
       "Try 'veldor-convert --help'.\n"},
      {{"--output-dir", "out", "--ignore", "*.tmp", "story.txt"},
       2,
       "Try 'veldor-convert --help'.\n"},
      {{"--watch", "in", "--output-dir", "out", "--done-dir", std::string(300, 'd')},
       1,
       std::string(300, 'd') +
           ": the name is longer than the host allows (4095 characters, 255 in one part)\n"},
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

TEST_F(ConvertWatch, DeepFoldersWithLongNamesAreServedWhole) {
  // Each directory's DOS form is longer than 67 characters, and its parts are no 8.3 names.
  const std::string deep =
      "archive/2019-03-march-spring-edition/council-and-harbour-board-meetings";
  for (const char* sub :
       {"/incoming wire stories", "/converted outputs", "/done with them", "/failed stories"})
    std::filesystem::create_directories(dir_ / (deep + sub));
  WriteFile(dir_ / (deep + "/incoming wire stories/S1.TXT"), "short name");
  WriteFile(dir_ / (deep + "/incoming wire stories/council-minutes-march.txt"), "march");
  WriteFile(dir_ / (deep + "/incoming wire stories/council-minutes-april.txt"), "april");
  WriteFile(dir_ / (deep + "/incoming wire stories/bad byte story.txt"), "bad \xff");

  auto watcher = std::make_unique<ConvertProcess>(
      dir_,
      std::vector<std::string>{"--input-encoding", "utf-8", "--settle", "0.1", "--watch",
                               deep + "/incoming wire stories", "--output-dir",
                               deep + "/converted outputs", "--done-dir", deep + "/done with them",
                               "--failed-dir", deep + "/failed stories"},
      logs_ / "run.out", logs_ / "run.err", "/dev/null");
  ASSERT_TRUE(WaitUntil([&] { return NamesIn(dir_ / (deep + "/incoming wire stories")).empty(); }))
      << Err();
  EXPECT_EQ(Stop(*watcher), 0);
  EXPECT_EQ(NamesIn(dir_ / (deep + "/converted outputs")),
            (std::vector<std::string>{"council-minutes-april.out", "council-minutes-march.out",
                                      "s1.out"}));
  EXPECT_EQ(ReadFile(dir_ / (deep + "/converted outputs/council-minutes-march.out")), "march|");
  EXPECT_EQ(ReadFile(dir_ / (deep + "/converted outputs/council-minutes-april.out")), "april|");
  EXPECT_EQ(ReadFile(dir_ / (deep + "/converted outputs/s1.out")), "short name|");
  EXPECT_EQ(NamesIn(dir_ / (deep + "/done with them")),
            (std::vector<std::string>{"S1.TXT", "council-minutes-april.txt",
                                      "council-minutes-march.txt"}));
  EXPECT_EQ(NamesIn(dir_ / (deep + "/failed stories")),
            (std::vector<std::string>{"bad byte story.txt", "bad byte story.txt.reason"}));
  EXPECT_EQ(ConvertedIn(Err()).size(), 3U) << Err();
  EXPECT_NE(Err().find(deep + "/failed stories/bad byte story.txt"), std::string::npos) << Err();
  // Nothing was written in the directories the DOS forms would be cut to.
  EXPECT_EQ(NamesIn(dir_ / "archive/2019-03-march-spring-edition"),
            std::vector<std::string>{"council-and-harbour-board-meetings"});
}
// With --force a new version of a story replaces its output, but another story whose output
// is the same file (the extension or only the case differs) never takes it: it fails, and the
// first story's output stays.
TEST_F(ConvertWatch, AForcedWatcherGivesAnOutputToOneStoryOnly) {
  std::unique_ptr<ConvertProcess> watcher = Start({"--force"});
  WriteFile(dir_ / "in/report.txt", "first");
  ASSERT_TRUE(Appears("done/report.txt")) << Err();
  for (const char* other : {"Report.txt", "report.doc"}) {
    SCOPED_TRACE(other);
    WriteFile(dir_ / ("in/" + std::string(other)), "another story");
    ASSERT_TRUE(Appears(std::string("failed/") + other + ".reason")) << Err();
    std::string reason = ReadFile(dir_ / ("failed/" + std::string(other) + ".reason"));
    EXPECT_EQ(reason.rfind(std::string("in/") + other + ": output C:\\", 0), 0u) << reason;
    EXPECT_NE(reason.find("\\OUT\\REPORT.OUT is also the output of in/report.txt\n"),
              std::string::npos)
        << reason;
    EXPECT_EQ(ReadFile(dir_ / "out/report.out"), "first|");
  }
  WriteFile(dir_ / "in/report.txt", "its new version");
  ASSERT_TRUE(Appears("done/report.txt.~1~")) << Err();
  EXPECT_EQ(ReadFile(dir_ / "out/report.out"), "its new version|");
  EXPECT_EQ(Stop(*watcher), 0);

  // A watcher started later knows it too, from the output itself, where the file system keeps
  // its tag; the story's own new versions still replace it.
  char tag[64] = {};
  ssize_t length =
      ::getxattr((dir_ / "out/report.out").c_str(), "user.veldor.story", tag, sizeof tag);
  if (length < 0 && (errno == ENOTSUP || errno == EOPNOTSUPP))
    GTEST_SKIP() << "the test directory's file system keeps no user attributes";
  struct stat in {};
  ASSERT_EQ(::stat((dir_ / "in").c_str(), &in), 0);
  EXPECT_EQ(std::string(tag, static_cast<std::size_t>(std::max<ssize_t>(length, 0))),
            std::to_string(in.st_dev) + ":" + std::to_string(in.st_ino) + "/report.txt");
  std::unique_ptr<ConvertProcess> later = Start({"--force"}, "later");
  WriteFile(dir_ / "in/report.text", "a story of another name");
  ASSERT_TRUE(Appears("failed/report.text.reason")) << Err("later");
  EXPECT_NE(
      ReadFile(dir_ / "failed/report.text.reason").find("is also the output of in/report.txt"),
      std::string::npos);
  WriteFile(dir_ / "in/report.txt", "its third version");
  ASSERT_TRUE(Appears("done/report.txt.~2~")) << Err("later");
  EXPECT_EQ(ReadFile(dir_ / "out/report.out"), "its third version|");
  EXPECT_EQ(Stop(*later), 0);
}

// An output that is a symbolic link to another story's output not made yet is that output, long
// names or 8.3 ones: the first story's output is written through the link, and the second story
// fails instead of replacing it.
TEST_F(ConvertWatch, AForcedWatcherGivesAnOutputOnceThroughALinkToAFileNotMadeYet) {
  for (const std::string stem : {"long story ", "s"}) {
    SCOPED_TRACE(stem);
    const std::string one = stem + "1", two = stem + "2";
    ASSERT_EQ(::symlink((two + ".out").c_str(), (dir_ / ("out/" + one + ".out")).c_str()), 0);
    WriteFile(dir_ / ("in/" + one + ".txt"), "first");
    WriteFile(dir_ / ("in/" + two + ".txt"), "second");
    std::unique_ptr<ConvertProcess> watcher = Start({"--force"}, stem);
    ASSERT_TRUE(Appears("failed/" + two + ".txt.reason")) << Err(stem);
    EXPECT_EQ(Stop(*watcher), 0);
    EXPECT_NE(ReadFile(dir_ / ("failed/" + two + ".txt.reason"))
                  .find("is also the output of in/" + one + ".txt\n"),
              std::string::npos);
    EXPECT_EQ(ReadFile(dir_ / ("out/" + two + ".out")), "first|");
    EXPECT_TRUE(Exists(dir_ / ("done/" + one + ".txt")));
  }
}

// An output that is a symbolic link carries its story's name on the file it leads to, where the
// watcher wrote it: a watcher started later counts the story left waiting as converted.
TEST_F(ConvertWatch, AnOutputThroughALinkIsKnownAsTheStorysOwnAfterARestart) {
  if (!KeepsUserAttributes(dir_.path()))
    GTEST_SKIP() << "the test directory's file system keeps no user attributes";
  ASSERT_EQ(::mkdir((dir_ / "out/real").c_str(), 0700), 0);
  ASSERT_EQ(::symlink("real/a.out", (dir_ / "out/a.out").c_str()), 0);
  WriteFile(dir_ / "in/a.txt", "a story");
  ConvertProcess first(dir_, {"--watch", "in", "--output-dir", "out", "--settle", "0"},
                       logs_ / "first.out", logs_ / "first.err");
  ASSERT_TRUE(Appears("out/real/a.out")) << Err("first");
  first.Signal(SIGTERM);
  EXPECT_EQ(first.Finish(), 0);
  std::unique_ptr<ConvertProcess> later = Start({}, "later");
  ASSERT_TRUE(Appears("done/a.txt")) << Err("later");
  EXPECT_EQ(Stop(*later), 0);
  EXPECT_FALSE(Exists(dir_ / "failed/a.txt.reason")) << Err("later");
  EXPECT_EQ(ReadFile(dir_ / "out/real/a.out"), "a story|");
}

// The watched, output and done directories named with a slash at their end, as a shell completes
// them, or as the working directory, are the directories themselves.
TEST_F(ConvertWatch, DirectoriesNamedWithAnEndSlashOrADotAreTheDirectories) {
  WriteFile(dir_ / "in/a.txt", "a story");
  ConvertProcess watcher(
      dir_, {"--watch", "in/", "--output-dir", "out/", "--done-dir", "done/.", "--settle", "0"},
      logs_ / "run.out", logs_ / "run.err");
  ASSERT_TRUE(Appears("done/a.txt")) << Err();
  watcher.Signal(SIGTERM);
  EXPECT_EQ(watcher.Finish(), 0);
  EXPECT_EQ(ReadFile(dir_ / "out/a.out"), "a story|");
  EXPECT_EQ(ConvertedIn(Err()), std::multiset<std::string>{"in/a.txt"}) << Err();

  // Watching the working directory.
  WriteFile(dir_ / "in/b.txt", "b story");
  TempDir in;  // a directory of its own, so the watcher's working directory is the watched one
  ASSERT_EQ(::rename((dir_ / "in/b.txt").c_str(), (in / "b.txt").c_str()), 0);
  const std::string out = dir_ / "out", settings = dir_ / "VELDOR.INI";
  ConvertProcess here(
      in, {"--settings", settings, "--watch", ".", "--output-dir", out, "--settle", "0"},
      logs_ / "here.out", logs_ / "here.err");
  ASSERT_TRUE(Appears("out/b.out")) << Err("here");
  here.Signal(SIGTERM);
  EXPECT_EQ(here.Finish(), 0) << Err("here");
  EXPECT_EQ(ReadFile(dir_ / "out/b.out"), "b story|");
}

// One watcher a directory: a second, started while the first runs, is refused before it takes
// a story, and the first goes on alone. The hold ends with the watcher, even with a kill.
TEST_F(ConvertWatch, ASecondWatcherOfTheDirectoryIsRefused) {
  std::unique_ptr<ConvertProcess> first = Start({}, "first");
  WriteFile(dir_ / "in/a.txt", "a");
  ASSERT_TRUE(Appears("done/a.txt")) << Err("first");
  std::unique_ptr<ConvertProcess> second = Start({}, "second");
  EXPECT_EQ(second->Finish(), 1);
  EXPECT_EQ(Err("second"),
            "veldor-convert: in: watched already by another veldor-convert (one watcher a "
            "directory)\n");
  WriteFile(dir_ / "in/b.txt", "b");
  ASSERT_TRUE(Appears("done/b.txt")) << Err("first");
  first->Signal(SIGKILL);
  first->Finish();
  std::unique_ptr<ConvertProcess> third = Start({}, "third");
  WriteFile(dir_ / "in/c.txt", "c");
  ASSERT_TRUE(Appears("done/c.txt")) << Err("third");
  EXPECT_EQ(Stop(*third), 0);
  EXPECT_EQ(ConvertedIn(Err("first") + Err("third")),
            (std::multiset<std::string>{"in/a.txt", "in/b.txt", "in/c.txt"}));
}

// A story removed, replaced by another file of its name, or given another mode while it
// converts: the watcher moves only the version it converted. A removed story holds nothing up
// (the next story is converted and moved); a new version under the name, or one whose status
// changed, is never moved out as it stands, but taken again (a mode change brings no event).
TEST_F(ConvertWatch, AStoryRemovedOrReplacedWhileItConvertsIsNeverMovedInItsPlace) {
  std::string big;
  while (big.size() < 40'000'000) big += "The council voted \"to keep\" the ferry - for now.\r\n";
  const std::string bigOutput = ReferenceConvert(big, Stored, "");
  for (const std::string run : {"removed", "replaced", "mode changed"}) {
    SCOPED_TRACE(run);
    std::unique_ptr<ConvertProcess> watcher = Start({"--force"}, run);
    WriteFile(dir_ / "big.tmp", big);
    ASSERT_EQ(::rename((dir_ / "big.tmp").c_str(), (dir_ / "in/a.txt").c_str()), 0);
    ASSERT_TRUE(WaitUntil([&] { return NewVersionBeingWritten(dir_ / "out"); })) << Err(run);
    if (run == "replaced") {
      WriteFile(dir_ / "new.tmp", "the new version");
      ASSERT_EQ(::rename((dir_ / "new.tmp").c_str(), (dir_ / "in/a.txt").c_str()), 0);
    } else if (run == "removed") {
      ASSERT_EQ(::unlink((dir_ / "in/a.txt").c_str()), 0);
    } else {
      ASSERT_EQ(::chmod((dir_ / "in/a.txt").c_str(), 0640), 0);
    }
    WriteFile(dir_ / "in/b.txt", "after it");
    ASSERT_TRUE(Appears("done/b.txt")) << Err(run);
    EXPECT_EQ(ReadFile(dir_ / "out/b.out"), "after it|");
    if (run != "removed") {
      ASSERT_TRUE(Appears("done/a.txt")) << Err(run);
      const bool replaced = run == "replaced";
      EXPECT_EQ(ReadFile(dir_ / "done/a.txt").size(), replaced ? 15u : big.size());
      const std::string expected = replaced ? "the new version|" : bigOutput;
      EXPECT_TRUE(WaitUntil([&] { return ReadFile(dir_ / "out/a.out") == expected; })) << Err(run);
    }
    EXPECT_EQ(Stop(*watcher), 0);
    EXPECT_EQ(Err(run).find("not moved"), std::string::npos) << Err(run);
    EXPECT_EQ(NamesIn(dir_ / "in"), std::vector<std::string>{});
    for (const char* sub : {"in", "out", "done"}) {
      std::filesystem::remove_all(dir_ / sub);
      ASSERT_EQ(::mkdir((dir_ / sub).c_str(), 0700), 0);
    }
  }
}

}  // namespace
}  // namespace veldor::test
