// Tests of watched directories: files reported only once complete and settled, names of work in
// progress, what counts as waiting, a backlog taken without reading the directory again, moving a
// watched file out without replacing anything, stop signals held and reported, and file stamps.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/host_services.h"
#include "platform/platform.h"
#include "platform/testing.h"
#include "support/test_support.h"

namespace veldor {
namespace {

// Long enough for an event the host has queued to be read, short enough for a wait that must
// come back empty.
constexpr int Briefly = 100;
constexpr int Plenty = 10000;

class Watch : public test::HostDirTest {
 protected:
  void SetUp() override {
    pc::StartHeadless("", pc::Adapter::Colour, pc::DefaultHeapBytes, dir_.path());
    ASSERT_EQ(::mkdir((dir_ / "in").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((dir_ / "done").c_str(), 0700), 0);
  }
  void TearDown() override { pc::EndWatch(watch_); }

  void Start(const pc::WatchRules& rules = {}) {
    ASSERT_EQ(pc::StartWatch(watch_, "in", rules), 0);
  }

  // The host names of the files the next waits report complete, until one comes back empty.
  std::vector<std::string> Reported() {
    std::vector<std::string> names;
    pc::WatchedFile file;
    while (pc::NextComplete(watch_, Briefly, file) == pc::WatchEvent::Complete)
      names.push_back(file.hostName);
    return names;
  }

  pc::DirectoryWatch watch_;
};

using Names = std::vector<std::string>;

TEST_F(Watch, ReportsAFileOnlyOnceItIsClosedOrMovedIn) {
  Start();
  int slow = ::open((dir_ / "in/slow.txt").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(slow, 0);
  ASSERT_EQ(::write(slow, "first part ", 11), 11);
  EXPECT_EQ(Reported(), Names{});
  ASSERT_EQ(::write(slow, "second part", 11), 11);
  EXPECT_EQ(Reported(), Names{});
  ::close(slow);
  pc::WatchedFile file;
  ASSERT_EQ(pc::NextComplete(watch_, Plenty, file), pc::WatchEvent::Complete);
  EXPECT_EQ(file.hostName, "slow.txt");
  EXPECT_EQ(file.name, "in/slow.txt");

  // Written under a hidden name and renamed, or moved in from elsewhere; a directory made there
  // is no file.
  test::WriteFile(dir_ / "in/.part", "a story");
  EXPECT_EQ(Reported(), Names{});
  ASSERT_EQ(::rename((dir_ / "in/.part").c_str(), (dir_ / "in/renamed.txt").c_str()), 0);
  test::WriteFile(dir_ / "elsewhere.txt", "another story");
  ASSERT_EQ(::rename((dir_ / "elsewhere.txt").c_str(), (dir_ / "in/moved.txt").c_str()), 0);
  ASSERT_EQ(::mkdir((dir_ / "in/sub").c_str(), 0700), 0);
  EXPECT_EQ(Reported(), (Names{"renamed.txt", "moved.txt"}));
}

// With a settle time a file is complete once it has stayed unchanged that long after its last
// close or rename: a writer that closes and opens again, a temporary file renamed away before it
// settles, and names of work in progress are never reported half done.
TEST_F(Watch, AFileIsCompleteOnlyOnceItHasSettled) {
  pc::WatchRules rules;
  rules.settle = std::chrono::milliseconds(300);
  rules.ignore = {"*.inbox", "draft-*"};
  Start(rules);
  using Clock = std::chrono::steady_clock;
  Clock::time_point lastClose;
  for (const char* piece : {"one ", "two ", "three"}) {
    int fd = ::open((dir_ / "in/appended.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, piece, std::strlen(piece)), static_cast<ssize_t>(std::strlen(piece)));
    ::close(fd);
    lastClose = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // sed -i's pattern: a temporary file written, closed and renamed over the story.
  test::WriteFile(dir_ / "in/sedAb12Cd", "edited");
  ASSERT_EQ(::rename((dir_ / "in/sedAb12Cd").c_str(), (dir_ / "in/edited.txt").c_str()), 0);
  for (const char* name : {"up.filepart", "dl.crdownload", "x.part", "y.tmp", ".y.swp", "z~", "#z#",
                           "4913", "story.inbox", "draft-3.txt"})
    test::WriteFile(dir_ / ("in/" + std::string(name)), name);

  pc::WatchedFile file;
  ASSERT_EQ(pc::NextComplete(watch_, Plenty, file), pc::WatchEvent::Complete);
  EXPECT_EQ(file.hostName, "appended.txt");
  EXPECT_GE(Clock::now() - lastClose, rules.settle);
  EXPECT_EQ(test::ReadFile(dir_ / "in/appended.txt"), "one two three");
  ASSERT_EQ(pc::NextComplete(watch_, Plenty, file), pc::WatchEvent::Complete);
  EXPECT_EQ(file.hostName, "edited.txt");
  EXPECT_EQ(Reported(), Names{});
  std::this_thread::sleep_for(rules.settle);
  EXPECT_EQ(Reported(), Names{});

  // The same names waiting at the start are passed over as well.
  pc::EndWatch(watch_);
  Start(rules);
  std::vector<std::string> waiting;
  for (const pc::WatchedFile& each : pc::FilesWaiting(watch_)) waiting.push_back(each.hostName);
  EXPECT_EQ(waiting, (Names{"appended.txt", "edited.txt"}));
}

TEST(WatchNames, WorkInProgress) {
  for (const char* name :
       {"a.part", "a.PART", "a.filepart", "a.crdownload", "a.tmp", "a.swp", "a~", "#a#", "4913"})
    EXPECT_TRUE(pc::WorkInProgress(name)) << name;
  for (const char* name : {"a.txt", "part", "a.parts", "#a", "a#", "49130", "a.tmp.txt"})
    EXPECT_FALSE(pc::WorkInProgress(name)) << name;
}

// A backlog of many files, long names among them, taken one by one (opened through their DOS
// names and moved out) while more arrive: the directory is read a few times, not once for each
// file.
TEST_F(Watch, ABacklogIsTakenWithoutReadingTheDirectoryAgain) {
  constexpr int Waiting = 2000;
  for (int i = 0; i < Waiting; ++i)
    test::WriteFile(dir_ / ("in/" + std::string(i % 2 ? "council story " : "S") +
                            std::to_string(10000 + i) + ".txt"),
                    "story");
  Start();
  auto take = [&](const pc::WatchedFile& file) {
    ASSERT_FALSE(file.name.empty()) << file.hostName;
    pc::DosFile story;
    pc::AssignFile(story, file.name);
    pc::OpenFile(story, 1, pc::Access::Read);
    ASSERT_EQ(pc::TakeIoResult(), 0) << file.name;
    pc::CloseFile(story);
    pc::TakeIoResult();
    std::string movedTo;
    ASSERT_EQ(pc::MoveWatchedFile(watch_, file, "done", "", &movedTo), 0) << file.name;
  };
  const std::uint64_t before = pc::DirectoryReads();
  std::vector<pc::WatchedFile> waiting = pc::FilesWaiting(watch_);
  ASSERT_EQ(waiting.size(), static_cast<std::size_t>(Waiting));
  int arrived = 0;
  for (std::size_t i = 0; i < waiting.size(); ++i) {
    take(waiting[i]);
    if (i % 10 == 0) {
      test::WriteFile(dir_ / ("in/late story " + std::to_string(arrived++) + ".txt"), "late");
      pc::TakeWatchEvents(watch_);
    }
  }
  pc::WatchedFile file;
  int late = 0;
  while (pc::NextComplete(watch_, Briefly, file) == pc::WatchEvent::Complete) {
    take(file);
    ++late;
  }
  EXPECT_EQ(late, arrived);
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "in"));
  EXPECT_LE(pc::DirectoryReads() - before, 5u);
}

TEST_F(Watch, WaitingFilesAreCompleteRegularAndNotHidden) {
  for (const char* name : {"b.txt", "A.TXT", ".hidden", "c.txt"})
    test::WriteFile(dir_ / ("in/" + std::string(name)), name);
  ASSERT_EQ(::mkdir((dir_ / "in/sub").c_str(), 0700), 0);
  ASSERT_EQ(::symlink("b.txt", (dir_ / "in/link.txt").c_str()), 0);
  const std::string longName(90, 'n');
  test::WriteFile(dir_ / ("in/" + longName), "long");
  int writing = ::open((dir_ / "in/being-written.txt").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(writing, 0);
  Start();

  std::vector<pc::WatchedFile> waiting = pc::FilesWaiting(watch_);
  Names names;
  for (const pc::WatchedFile& file : waiting) names.push_back(file.hostName);
  EXPECT_EQ(names, (Names{"A.TXT", "b.txt", "c.txt", longName}));
  EXPECT_EQ(waiting[0].name, "in/A.TXT");
  EXPECT_EQ(waiting[3].name, "") << "a DOS name is cut to 79 characters";

  ::close(writing);
  waiting = pc::FilesWaiting(watch_);
  ASSERT_EQ(waiting.size(), 5u);
  EXPECT_EQ(waiting[0].hostName, "A.TXT");
  EXPECT_EQ(waiting[1].hostName, "b.txt");
  EXPECT_EQ(waiting[2].hostName, "being-written.txt");
}

// Two host names that differ only in case are one DOS name, which leads to the first of them.
TEST_F(Watch, AFileNoDosNameLeadsToGetsNone) {
  test::WriteFile(dir_ / "in/STORY.TXT", "upper");
  test::WriteFile(dir_ / "in/story.txt", "lower");
  Start();
  std::vector<pc::WatchedFile> waiting = pc::FilesWaiting(watch_);
  ASSERT_EQ(waiting.size(), 2u);
  EXPECT_EQ(waiting[0].name, "in/STORY.TXT");
  EXPECT_EQ(waiting[1].hostName, "story.txt");
  EXPECT_EQ(waiting[1].name, "");
}

// A story sent again and again under one name (a slug filed every hour) is moved out each time
// under the next free number, found from the number it took last rather than looked for from
// ~1~ each time; once the directory moved to no longer holds the name, it takes its own again.
TEST_F(Watch, AFileMovedOutAgainAndAgainTakesTheNextNumberWithoutSearching) {
  constexpr int Times = 200;
  Start();
  const std::uint64_t tried = pc::MovedNamesTried();
  for (int i = 0; i < Times; ++i) {
    test::WriteFile(dir_ / "in/slug.txt", "take " + std::to_string(i));
    std::vector<pc::WatchedFile> waiting = pc::FilesWaiting(watch_);
    ASSERT_EQ(waiting.size(), 1u);
    std::string movedTo;
    ASSERT_EQ(pc::MoveWatchedFile(watch_, waiting[0], "done", i % 2 ? "why" : "", &movedTo), 0);
    ASSERT_EQ(movedTo, i == 0 ? "done/slug.txt" : "done/slug.txt.~" + std::to_string(i) + "~");
  }
  // The own name and the next number, for each but the first.
  EXPECT_LE(pc::MovedNamesTried() - tried, static_cast<std::uint64_t>(2 * Times));
  EXPECT_EQ(test::ReadFile(dir_ / "done/slug.txt.~199~"), "take 199");
  EXPECT_EQ(test::ReadFile(dir_ / "done/slug.txt.~199~.reason"), "why\n");

  std::filesystem::remove_all(dir_ / "done");
  ASSERT_EQ(::mkdir((dir_ / "done").c_str(), 0700), 0);
  for (const char* expected : {"done/slug.txt", "done/slug.txt.~1~"}) {
    test::WriteFile(dir_ / "in/slug.txt", expected);
    std::string movedTo;
    ASSERT_EQ(pc::MoveWatchedFile(watch_, pc::FilesWaiting(watch_).at(0), "done", "", &movedTo), 0);
    EXPECT_EQ(movedTo, expected);
  }
}

TEST_F(Watch, MovingOutNeverReplacesAFileAndWritesTheReason) {
  test::WriteFile(dir_ / "done/a.txt", "moved before");
  test::WriteFile(dir_ / "done/a.txt.~1~", "moved before that");
  Start();
  for (int round = 0; round < 2; ++round) {
    test::WriteFile(dir_ / "in/a.txt", "round " + std::to_string(round));
    std::vector<pc::WatchedFile> waiting = pc::FilesWaiting(watch_);
    ASSERT_EQ(waiting.size(), 1u);
    std::string movedTo;
    std::string note = round == 0 ? "" : "in/a.txt: not valid\nUTF-8";
    EXPECT_EQ(pc::MoveWatchedFile(watch_, waiting[0], "done", note, &movedTo), 0);
    EXPECT_EQ(movedTo, "done/a.txt.~" + std::to_string(round + 2) + "~");
  }
  EXPECT_EQ(test::ReadFile(dir_ / "done/a.txt"), "moved before");
  EXPECT_EQ(test::ReadFile(dir_ / "done/a.txt.~1~"), "moved before that");
  EXPECT_EQ(test::ReadFile(dir_ / "done/a.txt.~2~"), "round 0");
  EXPECT_EQ(test::ReadFile(dir_ / "done/a.txt.~3~"), "round 1");
  EXPECT_FALSE(test::FileExistsOnHost(dir_ / "done/a.txt.~2~.reason"));
  EXPECT_EQ(test::ReadFile(dir_ / "done/a.txt.~3~.reason"), "in/a.txt: not valid UTF-8\n");
  EXPECT_FALSE(test::FileExistsOnHost(dir_ / "in/a.txt"));
  EXPECT_EQ(Reported(), Names{});  // a file moved away is not one that arrived

  // A reason file's name taken by a file moved out before: the next number is taken.
  test::WriteFile(dir_ / "done/c.txt.reason", "a story called c.txt.reason");
  test::WriteFile(dir_ / "in/c.txt", "c");
  std::string movedC;
  EXPECT_EQ(pc::MoveWatchedFile(watch_, pc::FilesWaiting(watch_).at(0), "done", "why", &movedC), 0);
  EXPECT_EQ(movedC, "done/c.txt.~1~");
  EXPECT_EQ(test::ReadFile(dir_ / "done/c.txt.reason"), "a story called c.txt.reason");
  EXPECT_EQ(test::ReadFile(dir_ / "done/c.txt.~1~.reason"), "why\n");

  test::WriteFile(dir_ / "in/b.txt", "b");
  std::string movedTo = "untouched";
  EXPECT_EQ(pc::MoveWatchedFile(watch_, pc::FilesWaiting(watch_).at(0), "nowhere", "", &movedTo),
            pc::dos_error::PathNotFound);
  EXPECT_EQ(movedTo, "untouched");
  EXPECT_EQ(test::ReadFile(dir_ / "in/b.txt"), "b");

  // A file taken with its version is moved only while its name holds that version: one put in
  // its place, or one changed, stays where it is with no reason file; the version itself moves.
  pc::WatchedFile taken = pc::FilesWaiting(watch_).at(0);
  taken.version = pc::StampOf("in/b.txt");
  ASSERT_TRUE(taken.version);
  test::WriteFile(dir_ / "in/new.tmp", "the new b");
  ASSERT_EQ(::rename((dir_ / "in/new.tmp").c_str(), (dir_ / "in/b.txt").c_str()), 0);
  EXPECT_EQ(pc::MoveWatchedFile(watch_, taken, "done", "why", &movedTo),
            pc::dos_error::FileNotFound);
  EXPECT_EQ(test::ReadFile(dir_ / "in/b.txt"), "the new b");
  EXPECT_FALSE(test::FileExistsOnHost(dir_ / "done/b.txt"));
  EXPECT_FALSE(test::FileExistsOnHost(dir_ / "done/b.txt.reason"));
  taken.version = pc::StampOf("in/b.txt");
  // Told of the move's name and refusing it (its line cannot be written): nothing moves, and no
  // reason file is left.
  std::string told;
  auto refuse = [&](const std::string& name) {
    told = name;
    return false;
  };
  EXPECT_EQ(pc::MoveWatchedFile(watch_, taken, "done", "why", &movedTo, refuse),
            pc::dos_error::WriteError);
  EXPECT_EQ(told, "done/b.txt");
  EXPECT_EQ(test::ReadFile(dir_ / "in/b.txt"), "the new b");
  EXPECT_FALSE(test::FileExistsOnHost(dir_ / "done/b.txt.reason"));
  EXPECT_EQ(pc::MoveWatchedFile(watch_, taken, "done", "", &movedTo), 0);
  EXPECT_EQ(test::ReadFile(dir_ / "done/b.txt"), "the new b");
}

TEST_F(Watch, StopSignalsAreHeldAndReported) {
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    Start();
    EXPECT_FALSE(pc::StopRequested(watch_));
    ASSERT_EQ(::raise(signal), 0);  // held: the test program goes on
    EXPECT_TRUE(pc::StopRequested(watch_));
    test::WriteFile(dir_ / "in/late.txt", "late");
    pc::WatchedFile file;
    EXPECT_EQ(pc::NextComplete(watch_, Plenty, file), pc::WatchEvent::Stop);
    pc::EndWatch(watch_);
    sigset_t blocked;
    ASSERT_EQ(::sigprocmask(SIG_BLOCK, nullptr, &blocked), 0);
    EXPECT_FALSE(sigismember(&blocked, signal)) << "the signal is given back";
  }
}

TEST_F(Watch, DirectoriesThatCannotBeWatchedOrAreGone) {
  test::WriteFile(dir_ / "file.txt", "not a directory");
  EXPECT_EQ(pc::StartWatch(watch_, "missing"), pc::dos_error::PathNotFound);
  EXPECT_EQ(pc::StartWatch(watch_, "file.txt"), pc::dos_error::PathNotFound);
  EXPECT_FALSE(watch_.isOn());
  Start();
  ASSERT_EQ(::rmdir((dir_ / "in").c_str()), 0);
  pc::WatchedFile file;
  EXPECT_EQ(pc::NextComplete(watch_, Plenty, file), pc::WatchEvent::Gone);
}

TEST_F(Watch, StampsTellWhichFileAndWhenItLastChanged) {
  test::WriteFile(dir_ / "in/a.txt", "12345");
  std::optional<pc::FileStamp> stamp = pc::StampOf("in/a.txt");
  ASSERT_TRUE(stamp);
  struct stat info {};
  ASSERT_EQ(::stat((dir_ / "in/a.txt").c_str(), &info), 0);
  EXPECT_EQ(stamp->inode, info.st_ino);
  EXPECT_EQ(stamp->size, 5);
  EXPECT_EQ(stamp->changedSeconds, info.st_ctim.tv_sec);
  EXPECT_EQ(stamp->changedNanoseconds, info.st_ctim.tv_nsec);
  EXPECT_FALSE(pc::StampOf("in/none.txt"));

  // A file made after another is no older than it, and a new version is another stamp.
  test::WriteFile(dir_ / "done/later.txt", "later");
  std::optional<pc::FileStamp> later = pc::StampOf("done/later.txt");
  ASSERT_TRUE(later);
  EXPECT_TRUE(later->NoOlderThan(*stamp));
  test::WriteFile(dir_ / "in/new.txt", "a new version");
  ASSERT_EQ(::rename((dir_ / "in/new.txt").c_str(), (dir_ / "in/a.txt").c_str()), 0);
  EXPECT_NE(pc::StampOf("in/a.txt"), stamp);
}

}  // namespace
}  // namespace veldor
