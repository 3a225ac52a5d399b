// Tests of how veldor-convert replaces outputs: only when whole, never after a failure, an output
// that appeared meanwhile only with --force, and never mixed when two runs write one output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "convert_support.h"

namespace veldor::test {
namespace {

const SetupCodes Stored = MakeCodes(5, "<P>", "[", ']', '|');

// A veldor-convert process started in `dir`, its standard error going to `errPath`.
ConvertProcess Start(const TempDir& dir, const std::vector<std::string>& args,
                     const std::string& errPath) {
  return ConvertProcess(dir, args, "/dev/null", errPath);
}

// A run that fails part-way, reading its story or writing its output, leaves an existing output
// exactly as it was, and without one leaves nothing: no partial output, no scratch file, so the
// next run is not refused.
TEST(ConvertReplace, AFailedRunLeavesTheOldOutputOrNothing) {
  const std::string story = LongStory(200000);
  struct Case {
    const char* name;
    std::vector<std::string> args;  // without --force
    std::string output;
    long fileSizeLimit;
    std::string message;  // the end of the message
  };
  const Case cases[] = {
      {"disk full", {"story.txt"}, "story.out", 100000, ": Write error (disk full?)\n"},
      {"read error", {"--output", "mem.out", "/proc/self/mem"}, "mem.out", -1, ": Read error\n"},
  };
  for (const Case& c : cases) {
    for (bool existing : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (existing ? ", replacing an output" : ", new output"));
      TempDir dir;
      WriteFile(dir / "VELDOR.INI", Record(Stored));
      WriteFile(dir / "story.txt", story);
      if (existing) WriteFile(dir / c.output, "an older output");
      const std::vector<std::string> before = NamesIn(dir);
      std::vector<std::string> args = c.args;
      if (existing) args.insert(args.begin(), "--force");
      RunResult failed = RunConvert(dir, args, {}, "", c.fileSizeLimit);
      EXPECT_EQ(failed.exitCode, 1);
      EXPECT_NE(failed.err.find(c.message), std::string::npos) << failed.err;
      EXPECT_EQ(NamesIn(dir), before);
      if (existing) {
        EXPECT_EQ(ReadFile(dir / c.output), "an older output");
      }
    }
  }
  // After a failed first run the second, with room to write, is not refused.
  TempDir dir;
  WriteFile(dir / "VELDOR.INI", Record(Stored));
  WriteFile(dir / "story.txt", story);
  EXPECT_EQ(RunConvert(dir, {"story.txt"}, {}, "", 100000).exitCode, 1);
  RunResult again = RunConvert(dir, {"story.txt"});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(ReadFile(dir / "story.out"), ReferenceConvert(story, Stored, ""));
  EXPECT_EQ(NamesIn(dir), (std::vector<std::string>{"VELDOR.INI", "story.out", "story.txt"}));
}

// A story fed through a pipe, so the test decides when the run reads its bytes.
class PipedStory {
 public:
  // A run that ends early must fail the write, not end the test program.
  explicit PipedStory(const TempDir& dir) : path_(dir / "story.txt") {
    std::signal(SIGPIPE, SIG_IGN);
    EXPECT_EQ(::mkfifo(path_.c_str(), 0600), 0);
  }
  ~PipedStory() { Close(); }
  PipedStory(const PipedStory&) = delete;
  PipedStory& operator=(const PipedStory&) = delete;

  // Waits (10 s at most) until the run has opened the pipe for reading.
  bool Connect() {
    for (int i = 0; i < 1000 && fd_ < 0; ++i) {
      fd_ = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd_ < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return fd_ >= 0;
  }
  // Writes all the bytes, failing when the run takes none for 10 s.
  bool Write(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      pollfd p{fd_, POLLOUT, 0};
      if (::poll(&p, 1, 10000) <= 0) return false;
      ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  std::string path_;
  int fd_ = -1;
};

// With --force the old output stays whole while most of the story has been read and converted,
// and the new one takes its place at the end.
TEST(ConvertReplace, TheOutputChangesOnlyOnceTheWholeStoryIsIn) {
  const std::string story = LongStory(300000);
  TempDir dir, logs;
  WriteFile(dir / "VELDOR.INI", Record(Stored));
  WriteFile(dir / "story.out", "an older output");
  PipedStory pipe(dir);
  ConvertProcess run = Start(dir, {"--force", "story.txt"}, logs / "err.txt");
  ASSERT_TRUE(pipe.Connect());
  // The pipe holds far less than this, so the run has read and converted blocks of it by now.
  ASSERT_TRUE(pipe.Write(story.substr(0, 250000)));
  EXPECT_EQ(ReadFile(dir / "story.out"), "an older output");
  ASSERT_TRUE(pipe.Write(story.substr(250000)));
  EXPECT_EQ(ReadFile(dir / "story.out"), "an older output");
  pipe.Close();
  EXPECT_EQ(run.Finish(), 0) << ReadFile(logs / "err.txt");
  EXPECT_EQ(ReadFile(dir / "story.out"), ReferenceConvert(story, Stored, ""));
  EXPECT_EQ(NamesIn(dir), (std::vector<std::string>{"VELDOR.INI", "story.out", "story.txt"}));
}

// An output that appears while the story is being converted is kept without --force, though the
// run found no output when it began; with --force the run's complete output replaces it.
TEST(ConvertReplace, AnOutputThatAppearsMeanwhileIsReplacedOnlyWithForce) {
  const std::string story = LongStory(100000);
  for (bool force : {false, true}) {
    SCOPED_TRACE(force ? "--force" : "without --force");
    TempDir dir, logs;
    WriteFile(dir / "VELDOR.INI", Record(Stored));
    PipedStory pipe(dir);
    std::vector<std::string> args = {"story.txt"};
    if (force) args.insert(args.begin(), "--force");
    ConvertProcess run = Start(dir, args, logs / "err.txt");
    ASSERT_TRUE(pipe.Connect());
    ASSERT_TRUE(WaitUntil([&] { return NewVersionBeingWritten(dir.path()); }))
        << "no new version was begun";
    WriteFile(dir / "story.out", "appeared meanwhile");
    ASSERT_TRUE(pipe.Write(story));
    pipe.Close();
    int exitCode = run.Finish();
    std::string err = ReadFile(logs / "err.txt");
    if (force) {
      EXPECT_EQ(exitCode, 0) << err;
      EXPECT_EQ(ReadFile(dir / "story.out"), ReferenceConvert(story, Stored, ""));
    } else {
      EXPECT_EQ(exitCode, 1);
      EXPECT_EQ(err.rfind("veldor-convert: story.txt: output ", 0), 0u) << err;
      EXPECT_NE(err.find("\\STORY.OUT already exists (use --force to replace it)\n"),
                std::string::npos)
          << err;
      EXPECT_EQ(ReadFile(dir / "story.out"), "appeared meanwhile");
    }
    EXPECT_EQ(NamesIn(dir), (std::vector<std::string>{"VELDOR.INI", "story.out", "story.txt"}));
  }
}

// Two runs write one output at once, over and over, from two stories of several blocks each.
// Without --force exactly one of them wins each round and the other is refused; with --force
// both succeed and the output is one of the two whole results. Never a mix, a part or a
// leftover scratch file.
TEST(ConvertReplace, TwoRunsOnOneOutputNeverMix) {
  TempDir dir, logs;
  WriteFile(dir / "VELDOR.INI", Record(Stored));
  const std::string stories[2] = {LongStory(90000, 0), LongStory(90000, 1)};
  const std::string names[2] = {"a.txt", "b.txt"};
  std::string expected[2];
  for (int i = 0; i < 2; ++i) {
    WriteFile(dir / names[i], stories[i]);
    expected[i] = ReferenceConvert(stories[i], Stored, "");
  }
  ASSERT_NE(expected[0], expected[1]);
  const std::string output = dir / "race.out";
  const std::string errs[2] = {logs / "a.err", logs / "b.err"};
  for (bool force : {false, true}) {
    for (int round = 0; round < 100; ++round) {
      SCOPED_TRACE((force ? "--force, round " : "round ") + std::to_string(round));
      if (!force) ::unlink(output.c_str());
      auto args = [&](int i) {
        std::vector<std::string> list = {"--quiet", "--output", "race.out", names[i]};
        if (force) list.insert(list.begin(), "--force");
        return list;
      };
      ConvertProcess first(dir, args(0), "/dev/null", errs[0]);
      ConvertProcess second(dir, args(1), "/dev/null", errs[1]);
      int codes[2] = {first.Finish(), second.Finish()};
      std::string result = ReadFile(output);
      if (force) {
        ASSERT_EQ(codes[0], 0) << ReadFile(errs[0]);
        ASSERT_EQ(codes[1], 0) << ReadFile(errs[1]);
        ASSERT_TRUE(result == expected[0] || result == expected[1])
            << "an output of " << result.size() << " bytes that is neither result";
      } else {
        ASSERT_TRUE((codes[0] == 0) != (codes[1] == 0)) << codes[0] << " " << codes[1];
        int winner = codes[0] == 0 ? 0 : 1;
        ASSERT_EQ(codes[1 - winner], 1);
        ASSERT_NE(ReadFile(errs[1 - winner]).find("already exists (use --force to replace it)"),
                  std::string::npos)
            << ReadFile(errs[1 - winner]);
        ASSERT_TRUE(result == expected[winner]) << "the winner's output is not whole";
      }
    }
  }
  EXPECT_EQ(NamesIn(dir), (std::vector<std::string>{"VELDOR.INI", "a.txt", "b.txt", "race.out"}));
}

}  // namespace
}  // namespace veldor::test
