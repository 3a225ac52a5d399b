// Tests of veldor-convert when the disk fills: a small file system of its own, filled so that some
// outputs do not fit, and a file size limit that cuts an output or the report part way. No story
// is told converted without its whole output in place, nothing partial is left under an output
// name, an old output stays as it was, the exit status says failure, and a hot folder keeps the
// story where it is and converts it once there is room.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "convert_support.h"

namespace veldor::test {
namespace {

using Json = nlohmann::json;

const SetupCodes Stored = MakeCodes(5, "<P>", "[", ']', '|');
constexpr std::uint64_t Page = 4096;  // what a tmpfs hands out at a time
const std::string DiskFull = "Write error (disk full?)";

// A tmpfs of a few hundred KiB mounted on a fresh directory, unmounted when it goes. The mount
// needs root; where it is refused, Refused() says why and the test skips.
class SmallDisk {
 public:
  explicit SmallDisk(int kib = 256) : path_(base_ / "disk") {
    if (::geteuid() != 0) {
      refused_ = "mounting a tmpfs needs root";
      return;
    }
    if (::mkdir(path_.c_str(), 0755) != 0) {
      refused_ = std::string("mkdir: ") + std::strerror(errno);
      return;
    }
    const std::string size = "size=" + std::to_string(kib) + "k";
    if (::mount("tmpfs", path_.c_str(), "tmpfs", 0, size.c_str()) != 0)
      refused_ = std::string("mount -t tmpfs refused: ") + std::strerror(errno);
    else
      mounted_ = true;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  const std::string& Refused() const { return refused_; }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  std::uint64_t Free() const {
    struct statvfs info {};
    EXPECT_EQ(::statvfs(path_.c_str(), &info), 0);
    return std::uint64_t{info.f_bavail} * info.f_frsize;
  }
  // Fills the disk with one file, "filler", so that `room` bytes (whole pages) are left.
  void LeaveRoom(std::uint64_t room) {
    const std::uint64_t free = Free();
    ASSERT_GE(free, room);
    WriteFile(*this / "filler", std::string(free - room, '\0'));
    ASSERT_EQ(Free(), room);
  }
  void RemoveFiller() { ASSERT_EQ(::unlink((*this / "filler").c_str()), 0); }

 private:
  TempDir base_;
  std::string path_;
  bool mounted_ = false;
  std::string refused_;
};

std::uint64_t Pages(std::size_t bytes) {
  return (bytes + Page - 1) / Page;
}

// Six stories s0.txt ... s5.txt in in/, converted into `out`: what the run must show for each.
// A story is converted exactly when its report line says so, and then its whole output is in
// place; one that failed was told so with the full disk's reason, and left its old output (or
// none) and nothing else.
struct Batch {
  std::vector<std::string> stories;  // the text of each
  std::set<int> oldOutputs;          // stories whose output exists before the run (--force)

  void Write(const TempDir& dir) const {
    WriteFile(dir / "VELDOR.INI", Record(Stored));
    ASSERT_EQ(::mkdir((dir / "in").c_str(), 0700), 0);
    for (std::size_t i = 0; i < stories.size(); ++i)
      WriteFile(dir / ("in/s" + std::to_string(i) + ".txt"), stories[i]);
  }
  void WriteOldOutputs(const std::string& out) const {
    for (int i : oldOutputs) WriteFile(out + "/s" + std::to_string(i) + ".out", "an older output");
  }
  std::vector<std::string> Args(const std::string& jobs, const std::string& out) const {
    std::vector<std::string> args = {"--jobs",   jobs,   "--output-dir",  out,
                                     "--report", "json", "--report-file", "report.json"};
    if (!oldOutputs.empty()) args.push_back("--force");
    for (std::size_t i = 0; i < stories.size(); ++i)
      args.push_back("in/s" + std::to_string(i) + ".txt");
    return args;
  }

  // Checks the run against what it left; returns the stories it converted. `others`: the
  // files of `out` that are not outputs (the filler).
  std::set<int> Check(const TempDir& dir, const RunResult& run, const std::string& out,
                      const std::set<std::string>& others) const {
    EXPECT_EQ(run.exitCode, 1) << run.err;
    std::map<std::string, Json> report = ParseReport(ReadFile(dir / "report.json"));
    EXPECT_EQ(report.size(), stories.size()) << ReadFile(dir / "report.json");
    std::set<int> converted;
    std::set<std::string> expected = others;
    for (std::size_t i = 0; i < stories.size(); ++i) {
      const std::string input = "in/s" + std::to_string(i) + ".txt";
      const std::string output = out + "/s" + std::to_string(i) + ".out";
      SCOPED_TRACE(input);
      const Json& line = report[input];
      if (line.value("status", "") == "converted") {
        converted.insert(static_cast<int>(i));
        EXPECT_EQ(ReadFile(output), ReferenceConvert(stories[i], Stored, ""));
        expected.insert("s" + std::to_string(i) + ".out");
        continue;
      }
      EXPECT_EQ(line.value("status", ""), "failed") << line.dump();
      EXPECT_EQ(line.value("message", ""), input + ": " + DiskFull) << line.dump();
      EXPECT_NE(run.err.find("veldor-convert: " + input + ": " + DiskFull + "\n"),
                std::string::npos)
          << run.err;
      if (oldOutputs.count(static_cast<int>(i)) != 0) {
        EXPECT_EQ(ReadFile(output), "an older output");
        expected.insert("s" + std::to_string(i) + ".out");
      } else {
        EXPECT_FALSE(FileExistsOnHost(output));
      }
    }
    // No partial output, no scratch file.
    std::vector<std::string> names = NamesIn(out);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected);
    return converted;
  }
};

// The disk has room for two whole outputs and a page: with --jobs 1 the first two stories are
// converted and the others fail; with workers writing at once, which ones fit is theirs to find,
// but never more than two, and none is told converted without its output. With --force the old
// outputs of stories that do not fit stay as they were.
TEST(ConvertDiskFull, OutputsThatDoNotFitFailAndLeaveNothing) {
  Batch batch;
  for (int i = 0; i < 6; ++i) batch.stories.push_back(LongStory(30000, i));
  const std::size_t outputBytes = ReferenceConvert(batch.stories[0], Stored, "").size();
  for (bool force : {false, true}) {
    for (const char* jobs : {"1", "4"}) {
      SCOPED_TRACE(std::string("--jobs ") + jobs + (force ? ", --force over old outputs" : ""));
      TempDir dir;
      SmallDisk disk;
      if (!disk.Refused().empty()) GTEST_SKIP() << disk.Refused();
      batch.oldOutputs = force ? std::set<int>{2, 3, 4} : std::set<int>{};
      batch.Write(dir);
      batch.WriteOldOutputs(disk.path());
      disk.LeaveRoom((2 * Pages(outputBytes) + 1) * Page);

      RunResult run = RunConvert(dir, batch.Args(jobs, disk.path()));
      std::set<std::string> others = {"filler"};
      std::set<int> converted = batch.Check(dir, run, disk.path(), others);
      if (std::string(jobs) == "1") {
        EXPECT_EQ(converted, (std::set<int>{0, 1}));
      } else {
        EXPECT_LE(converted.size(), 2u);
      }
    }
  }
}

// A file size limit cuts the outputs of the long stories part way, whichever worker writes them;
// the short stories are converted.
TEST(ConvertDiskFull, OutputsCutPartWayByAFileSizeLimitFail) {
  Batch batch;
  for (int i = 0; i < 6; ++i) batch.stories.push_back(LongStory(i % 2 == 0 ? 3000 : 90000, i));
  for (bool force : {false, true}) {
    for (const char* jobs : {"1", "4"}) {
      SCOPED_TRACE(std::string("--jobs ") + jobs + (force ? ", --force over old outputs" : ""));
      TempDir dir;
      batch.oldOutputs = force ? std::set<int>{0, 1, 3} : std::set<int>{};
      batch.Write(dir);
      ASSERT_EQ(::mkdir((dir / "out").c_str(), 0700), 0);
      batch.WriteOldOutputs(dir / "out");
      RunResult run = RunConvert(dir, batch.Args(jobs, "out"), {}, "", 20000);
      EXPECT_EQ(batch.Check(dir, run, dir / "out", {}), (std::set<int>{0, 2, 4}));
    }
  }
}

// Converts six short stories in `dir` with the arguments (which say where the report goes) and
// the file size limit: each is converted, but the report runs out of room, so the run does not
// claim success.
void ExpectTheReportToFailTheRun(const TempDir& dir, std::vector<std::string> args,
                                 long fileSizeLimit) {
  WriteFile(dir / "VELDOR.INI", Record(Stored));
  for (int i = 0; i < 6; ++i) {
    std::string name = "s" + std::to_string(i) + ".txt";
    WriteFile(dir / name, "story " + std::to_string(i));
    args.push_back(name);
  }
  RunResult run = RunConvert(dir, args, {}, "", fileSizeLimit);
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_NE(run.err.find("veldor-convert: the report could not be written in full\n"),
            std::string::npos)
      << run.err;
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(ReadFile(dir / ("s" + std::to_string(i) + ".out")),
              "story " + std::to_string(i) + "|");
}

// The report file on a disk with no room left.
TEST(ConvertDiskFull, AReportOnAFullDiskFailsTheRun) {
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(std::string("--jobs ") + jobs);
    TempDir dir;
    SmallDisk disk;
    if (!disk.Refused().empty()) GTEST_SKIP() << disk.Refused();
    disk.LeaveRoom(0);
    ExpectTheReportToFailTheRun(
        dir, {"--jobs", jobs, "--report", "json", "--report-file", disk / "report.json"}, -1);
  }
}

// A file size limit with room for about two lines cuts the report part way through a line, in a
// report file or on standard output.
TEST(ConvertDiskFull, AReportCutByAFileSizeLimitFailsTheRun) {
  for (bool toFile : {true, false}) {
    for (const char* jobs : {"1", "4"}) {
      SCOPED_TRACE(std::string(toFile ? "report file" : "standard output") + ", --jobs " + jobs);
      TempDir dir;
      std::vector<std::string> args = {"--jobs", jobs, "--report", "json"};
      if (toFile) args.insert(args.end(), {"--report-file", "report.json"});
      ExpectTheReportToFailTheRun(dir, args, 300);
    }
  }
}

// The hot folder's output directory is a full disk: the stories stay in the watched directory,
// the fault is told once, nothing is left in the output directory, and once room is made every
// story is converted once and moved to done/.
TEST(ConvertDiskFull, AHotFolderKeepsItsStoriesUntilThereIsRoom) {
  TempDir dir, logs;
  SmallDisk disk;
  if (!disk.Refused().empty()) GTEST_SKIP() << disk.Refused();
  WriteFile(dir / "VELDOR.INI", Record(Stored));
  for (const char* sub : {"in", "done", "failed"}) ASSERT_EQ(::mkdir((dir / sub).c_str(), 0700), 0);
  disk.LeaveRoom(0);
  ConvertProcess watcher(dir,
                         {"--watch", "in", "--output-dir", disk.path(), "--done-dir", "done",
                          "--failed-dir", "failed", "--settle", "0.1"},
                         logs / "out", logs / "err");
  const std::string a = LongStory(10000, 1), b = "a short story";
  WriteFile(dir / "in/a.txt", a);
  WriteFile(dir / "in/b.txt", b);
  auto err = [&] { return ReadFile(logs / "err"); };
  ASSERT_TRUE(WaitUntil([&] { return err().find("tried again") != std::string::npos; })) << err();
  // Long enough for the first try again, after 1 s.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(NamesIn(dir / "in"), (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_EQ(NamesIn(disk.path()), std::vector<std::string>{"filler"});
  EXPECT_EQ(NamesIn(dir / "done"), std::vector<std::string>{});
  EXPECT_EQ(NamesIn(dir / "failed"), std::vector<std::string>{});
  const std::string told = err();
  EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << told;
  EXPECT_NE(told.find(DiskFull), std::string::npos) << told;

  disk.RemoveFiller();
  EXPECT_TRUE(WaitUntil([&] { return NamesIn(dir / "in").empty(); })) << err();
  EXPECT_EQ(ReadFile(disk / "a.out"), ReferenceConvert(a, Stored, ""));
  EXPECT_EQ(ReadFile(disk / "b.out"), ReferenceConvert(b, Stored, ""));
  EXPECT_EQ(NamesIn(dir / "done"), (std::vector<std::string>{"a.txt", "b.txt"}));
  watcher.Signal(SIGTERM);
  EXPECT_EQ(watcher.Finish(), 0);
  const std::string all = err();
  for (const char* story : {"in/a.txt", "in/b.txt"}) {
    const std::string line = std::string("veldor-convert: ") + story + ": converted to ";
    EXPECT_NE(all.find(line), std::string::npos) << all;
    EXPECT_EQ(all.find(line), all.rfind(line)) << all;
  }
  EXPECT_NE(all.find("the output side works again"), std::string::npos) << all;
}

// A hot folder's report file runs out of room part way through its lines: no story is moved
// without its line, none is left cut in the file, and once room is made every story is moved
// with exactly one whole line.
TEST(ConvertDiskFull, AHotFolderMovesNoStoryWithoutItsReportLine) {
  TempDir dir, logs;
  SmallDisk disk;
  if (!disk.Refused().empty()) GTEST_SKIP() << disk.Refused();
  WriteFile(dir / "VELDOR.INI", Record(Stored));
  for (const char* sub : {"in", "out", "done", "failed"})
    ASSERT_EQ(::mkdir((dir / sub).c_str(), 0700), 0);
  // Some 200 bytes of report each: more than the page left.
  constexpr int Stories = 40;
  std::set<std::string> names;
  for (int i = 0; i < Stories; ++i) {
    std::string name = "story" + std::to_string(100 + i) + ".txt";
    WriteFile(dir / ("in/" + name), "story " + std::to_string(i));
    names.insert(name);
  }
  disk.LeaveRoom(Page);
  const std::string report = disk / "report.json";
  ConvertProcess watcher(
      dir,
      {"--watch", "in", "--output-dir", "out", "--done-dir", "done", "--failed-dir", "failed",
       "--settle", "0.1", "--report", "json", "--report-file", report},
      logs / "out", logs / "err");
  auto err = [&] { return ReadFile(logs / "err"); };
  ASSERT_TRUE(WaitUntil([&] { return err().find("tried again") != std::string::npos; })) << err();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  // Each story moved has its line, whole; the others wait in in/.
  auto check = [&] {
    std::map<std::string, Json> lines = ParseReport(ReadFile(report));
    std::set<std::string> told;
    for (const auto& [input, line] : lines) told.insert(input.substr(3));
    std::vector<std::string> done = NamesIn(dir / "done"), waiting = NamesIn(dir / "in");
    EXPECT_EQ(told, std::set<std::string>(done.begin(), done.end()));
    std::set<std::string> all(waiting.begin(), waiting.end());
    all.insert(done.begin(), done.end());
    EXPECT_EQ(all, names);
    std::string text = ReadFile(report);
    EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')), lines.size());
    return done.size();
  };
  EXPECT_LT(check(), static_cast<std::size_t>(Stories));
  EXPECT_EQ(NamesIn(dir / "failed"), std::vector<std::string>{});
  const std::string told = err();
  EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << told;

  disk.RemoveFiller();
  EXPECT_TRUE(WaitUntil([&] { return NamesIn(dir / "in").empty(); })) << err();
  watcher.Signal(SIGTERM);
  EXPECT_EQ(watcher.Finish(), 0);
  EXPECT_EQ(check(), static_cast<std::size_t>(Stories));
  EXPECT_NE(err().find("the output side works again"), std::string::npos) << err();
}

}  // namespace
}  // namespace veldor::test
