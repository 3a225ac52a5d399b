// Tests that saving the set-up codes touches only the settings file: no other file of the
// directory is used or lost, links and modes stay, and a save killed at any moment or racing
// another leaves the old record or a new one, never a part of one.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "support/test_support.h"

namespace veldor {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::RunOptions;
using test::RunResult;
using test::RunVeldor;
using test::WriteFile;

const std::string kStory = "One line\r\nnext line\r\n\r\nPara two.\r\n";
// A record whose indent (byte 0) the saves change; the rest survives each save.
const std::string kOld = "\x02\x01*YZ\x01<WV>!RESERVED";
std::string WithIndent(int indent) {
  std::string record = kOld;
  record[0] = static_cast<char>(indent);
  return record;
}

// Keys of a run on STORY.TXT -> STORY.OUT (which exists): yes to the set-up question, then
// `saves` times editor A and a save over VELDOR.INI, the indents going round from `firstIndent`
// through the five after it, then the menu left, no header, the last Enter.
std::string SavingKeys(int firstIndent, int saves) {
  std::string keys = "Yy";
  for (int i = 0; i < saves; ++i)
    keys += "A" + std::to_string(firstIndent + i % 5) + "<Enter>F<Enter>Y";
  return keys + "Q<Enter><Enter>";
}

class SaveSafety : public testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir / "STORY.TXT", kStory);
    WriteFile(dir / "STORY.OUT", "");
    WriteFile(dir / "VELDOR.INI", kOld);
    fs::create_directory(dir / "empty");
  }

  RunOptions Options(const std::string& keys,
                     const std::vector<std::string>& args = {"STORY.TXT", "STORY.OUT"}) {
    RunOptions options;
    options.args = args;
    options.cwd = dir.path();
    options.keys = keys;
    options.env["PATH"] = dir / "empty";
    options.env["VELDOR_ROOT"] = dir.path();
    return options;
  }

  // The host names of the directory, scratch files of a save left out when `withScratch` is
  // false (a killed save may leave its unused scratch file, which no one sees or uses).
  std::set<std::string> Names(bool withScratch = false) const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      std::string name = entry.path().filename().string();
      if (withScratch || name.rfind(".veldor-scratch-", 0) != 0) names.insert(name);
    }
    return names;
  }

  test::TempDir dir;
};

TEST_F(SaveSafety, SaveTouchesNoOtherFile) {
  struct Case {
    std::string what;
    std::vector<std::string> args;
  } cases[] = {
      {"a user's own VELDOR.$$$ beside it", {"STORY.TXT", "STORY.OUT"}},
      {"the output is VELDOR.$$$", {"STORY.TXT", "VELDOR.$$$"}},
      {"the input is VELDOR.$$$", {"VELDOR.$$$", "STORY.OUT"}},
      {"VELDOR.$$$ is a link to another file", {"STORY.TXT", "STORY.OUT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(dir / "VELDOR.$$$");
    fs::remove(dir / "VICTIM.TXT");
    WriteFile(dir / "VELDOR.INI", kOld);
    WriteFile(dir / "STORY.OUT", "");
    if (c.what.find("link") != std::string::npos) {
      WriteFile(dir / "VICTIM.TXT", "victim");
      fs::create_symlink("VICTIM.TXT", dir / "VELDOR.$$$");
    } else if (c.args[0] == "VELDOR.$$$") {
      WriteFile(dir / "VELDOR.$$$", kStory);
    } else {
      WriteFile(dir / "VELDOR.$$$", "mine");
    }
    RunResult run = RunVeldor(Options(SavingKeys(7, 1), c.args));
    ASSERT_EQ(run.exitCode, 0) << run.last().Text();
    EXPECT_TRUE(run.last().Shows("Done!")) << run.last().Text();
    EXPECT_EQ(ReadFile(dir / "VELDOR.INI"), WithIndent(7));
    std::string output = ReadFile(dir / c.args[1]);
    EXPECT_NE(output.find("One line next line"), std::string::npos) << output;
    if (c.args[0] == "VELDOR.$$$") {
      EXPECT_EQ(ReadFile(dir / "VELDOR.$$$"), kStory);
    }
    if (c.what.find("own") != std::string::npos) {
      EXPECT_EQ(ReadFile(dir / "VELDOR.$$$"), "mine");
    }
    if (c.what.find("link") != std::string::npos) {
      EXPECT_EQ(ReadFile(dir / "VICTIM.TXT"), "victim");
      EXPECT_TRUE(fs::is_symlink(dir / "VELDOR.$$$"));
    }
    EXPECT_EQ(Names(true), Names()) << "no scratch file is left";
  }
}

TEST_F(SaveSafety, ALinkedSettingsFileKeepsItsLinkModeAndOwner) {
  fs::create_directory(dir / "shared");
  fs::remove(dir / "VELDOR.INI");
  WriteFile(dir / "shared/VELDOR.INI", kOld);
  ASSERT_EQ(::chmod((dir / "shared/VELDOR.INI").c_str(), 0600), 0);
  fs::create_symlink("shared/VELDOR.INI", dir / "VELDOR.INI");
  struct stat before {};
  ASSERT_EQ(::stat((dir / "shared/VELDOR.INI").c_str(), &before), 0);
  RunResult run = RunVeldor(Options(SavingKeys(4, 1)));
  ASSERT_EQ(run.exitCode, 0) << run.last().Text();
  EXPECT_TRUE(fs::is_symlink(dir / "VELDOR.INI"));
  EXPECT_EQ(ReadFile(dir / "shared/VELDOR.INI"), WithIndent(4));
  struct stat after {};
  ASSERT_EQ(::stat((dir / "shared/VELDOR.INI").c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, 0600u);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
}

// Each run saves ten times over; runs are killed at random moments over the length of a whole
// run. Whatever the moment, VELDOR.INI holds the old record or one of the saved ones.
TEST_F(SaveSafety, KilledSavesLeaveTheOldRecordOrANewOne) {
  constexpr int Saves = 10;
  std::set<std::string> valid = {kOld};
  for (int i = 0; i < 5; ++i) valid.insert(WithIndent(1 + i));
  const std::set<std::string> names = Names();

  auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(RunVeldor(Options(SavingKeys(1, Saves))).exitCode, 0);
  long whole = std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now() - started)
                   .count();
  std::mt19937 random(12345);
  std::uniform_int_distribution<long> moment(0, whole + whole / 4);
  int changed = 0;
  for (int round = 0; round < 300; ++round) {
    WriteFile(dir / "VELDOR.INI", kOld);
    RunOptions options = Options(SavingKeys(1, Saves));
    options.killAfterMicroseconds = moment(random);
    RunVeldor(options);
    std::string record = ReadFile(dir / "VELDOR.INI");
    ASSERT_EQ(valid.count(record), 1u) << "round " << round << ": " << record.size() << " bytes";
    ASSERT_EQ(Names(), names) << "round " << round;
    ASSERT_EQ(ReadFile(dir / "STORY.TXT"), kStory);
    if (record != kOld) ++changed;
  }
  // The moments reached into the saves: some runs were killed after a save, some before.
  EXPECT_GT(changed, 0);
  EXPECT_LT(changed, 300);
}

// Two runs save over one VELDOR.INI at once, again and again; a reader beside them never finds
// the file missing, empty or holding anything but a whole record.
TEST_F(SaveSafety, ConcurrentSavesNeverLeaveAPartialFile) {
  constexpr int Saves = 20;
  std::set<std::string> valid = {kOld};
  for (int i = 0; i < 10; ++i) valid.insert(WithIndent(1 + i));
  fs::create_directory(dir / "second");
  WriteFile(dir / "second/STORY.TXT", kStory);
  WriteFile(dir / "second/STORY.OUT", "");

  std::atomic<bool> running{true};
  std::atomic<int> bad{0}, reads{0};
  std::thread reader([&] {
    while (running) {
      std::string record = ReadFile(dir / "VELDOR.INI");
      if (valid.count(record) == 0) ++bad;
      ++reads;
    }
  });
  for (int round = 0; round < 5; ++round) {
    RunOptions first = Options(SavingKeys(1, Saves));
    RunOptions second =
        Options(SavingKeys(6, Saves), {"C:\\SECOND\\STORY.TXT", "C:\\SECOND\\STORY.OUT"});
    std::thread other([&] {
      RunResult run = RunVeldor(second);
      EXPECT_EQ(run.exitCode, 0) << run.last().Text();
    });
    EXPECT_EQ(RunVeldor(first).exitCode, 0);
    other.join();
  }
  running = false;
  reader.join();
  EXPECT_EQ(bad, 0) << "of " << reads << " reads";
  EXPECT_EQ(valid.count(ReadFile(dir / "VELDOR.INI")), 1u);
  EXPECT_EQ(Names(true), Names());
}

}  // namespace
}  // namespace veldor
