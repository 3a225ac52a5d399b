// Tests of the block loop: how often Convert runs and on what, the buffers' contract, read and
// write errors in the middle of a story, memory refusals, and what the destructor leaves.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "conversion/conversion_support.h"
#include "platform/testing.h"

namespace veldor::test {
namespace {

const SetupCodes Sample = MakeCodes(5, "<P>", "[", ']', '|');

// A CopyFilter that records each block it is given and checks the loop's promises on entry.
class WatchedFilter : public CopyFilter {
 public:
  WatchedFilter(std::uint16_t size, const std::string& header)
      : CopyFilter(size, Sample, String255(header)) {}

  void Convert() override {
    blocks.push_back(InCount);
    EXPECT_EQ(InPos, 0);
    EXPECT_EQ(OutPos, 0);
    EXPECT_TRUE(
        std::all_of(InBuffer + InCount, InBuffer + BufferSize, [](auto b) { return b == 0; }))
        << "InBuffer not zero behind the data of block " << blocks.size();
    EXPECT_TRUE(std::all_of(OutBuffer, OutBuffer + BufferSize, [](auto b) { return b == 0; }))
        << "OutBuffer not zero before block " << blocks.size();
    CopyFilter::Convert();
    if (afterFirstBlock && blocks.size() == 1) afterFirstBlock();
  }

  std::vector<int> blocks;
  void (*afterFirstBlock)() = nullptr;
};

class BlockLoop : public ::testing::Test {
 protected:
  void SetUp() override { pc::StartHeadless("<Enter>"); }

  // Runs a WatchedFilter over `input` and returns the output file's bytes.
  std::string RunWatched(const std::string& input, std::uint16_t size, const std::string& header,
                         std::vector<int>* blocks, void (*afterFirstBlock)() = nullptr,
                         const std::string& output = "") {
    WriteFile(dir / "in.txt", input);
    OpenJobFiles(dir / "in.txt", output.empty() ? dir / "out.txt" : output);
    std::uint32_t freeBefore = pc::MemAvail();
    {
      WatchedFilter job(size, header);
      job.afterFirstBlock = afterFirstBlock;
      job.Run();
      statusAfterRun = StatusCode;
      *blocks = job.blocks;
    }
    EXPECT_FALSE(InputFile.isOpen());
    EXPECT_FALSE(OutputFile.isOpen());
    EXPECT_EQ(pc::MemAvail(), freeBefore) << "buffers not given back";
    return output.empty() ? ReadFile(dir / "out.txt") : "";
  }

  TempDir dir;
  int statusAfterRun = -1;
};

TEST_F(BlockLoop, BlocksFollowTheInputLength) {
  struct Case {
    const char* name;
    std::size_t length;
    std::uint16_t size;
    std::vector<int> blocks;
  };
  for (const Case& c : {
           Case{"empty input: one empty final block", 0, 10, {0}},
           Case{"shorter than a block", 7, 10, {7}},
           Case{"exact multiple: an empty final block follows", 30, 10, {10, 10, 10, 0}},
           Case{"several blocks", 35, 10, {10, 10, 10, 5}},
       }) {
    std::string input(c.length, 'x');
    std::vector<int> blocks;
    std::string out = RunWatched(input, c.size, "", &blocks);
    EXPECT_EQ(blocks, c.blocks) << c.name;
    EXPECT_EQ(out, input + "|") << c.name;
    EXPECT_EQ(statusAfterRun, StatusOk) << c.name;
  }
}

// WatchedFilter checks at every block that InBuffer is zero behind the data and OutBuffer zero.
TEST_F(BlockLoop, BuffersAreCleanAtEveryBlock) {
  std::string story;
  while (story.size() < 200000) story += "     A \"line\" - of  text == and = more\r\nnext ";
  for (std::uint16_t size : {17, 64, 1000, 65535}) {
    std::vector<int> blocks;
    EXPECT_EQ(RunWatched(story, size, "DESK", &blocks), ReferenceConvert(story, Sample, "DESK"))
        << "buffer size " << size;
    EXPECT_GE(blocks.size(), story.size() / size) << "buffer size " << size;
  }
}

// Output that does not fit is held and the input behind it carried, so a tiny buffer still
// gives every byte; the loop goes on past the end of the input until all is written.
TEST_F(BlockLoop, TinyBufferCarriesInputUntilOutputIsWritten) {
  std::vector<int> blocks;
  std::string out = RunWatched("=\r\n\r\n=", 2, "DESK", &blocks);
  EXPECT_EQ(out, "[DESK](EQUALS)<P> (EQUALS)|");
  EXPECT_GE(blocks.size(), (out.size() + 1) / 2) << "two bytes of output per block at most";
}

// Puts a directory under InputFile's handle: the host then refuses to read it.
void BreakInputFile() {
  int directory = ::open("/", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(directory, 0);
  ASSERT_GE(::dup2(directory, InputFile.handle), 0);
  ::close(directory);
}

TEST_F(BlockLoop, ReadErrorInSecondBlockKeepsTheFirstBlocksOutput) {
  std::vector<int> blocks;
  std::string out = RunWatched(std::string(25, 'x'), 10, "", &blocks, BreakInputFile);
  EXPECT_EQ(blocks, std::vector<int>{10}) << "the failed block must not be converted";
  EXPECT_EQ(out, "xxxxxxxxxx");
  EXPECT_EQ(statusAfterRun, StatusDosError);
  EXPECT_EQ(pc::KeysLeft(), 0u) << "the error box took the key";
}

// One job converts story after story, as the batch tool runs it: each run starts with clean
// buffers (WatchedFilter checks them) without clearing them whole, also after a run that ended
// at a read error, and each story gets its own heading and end marker.
TEST_F(BlockLoop, OneJobRunsAgainOnOtherStories) {
  std::string longStory;
  while (longStory.size() < 3000) longStory += "     A \"line\" - of  text == and = more\r\n";
  WatchedFilter job(1000, "DESK");
  auto run = [&](const std::string& story) {
    WriteFile(dir / "in.txt", story);
    OpenJobFiles(dir / "in.txt", dir / "out.txt");
    job.Rules = TextRules{};
    job.blocks.clear();
    StatusCode = StatusOk;
    job.Run();
    std::uint8_t status = StatusCode;
    job.CloseFiles();
    auto zero = [](const std::uint8_t* bytes, std::uint16_t n) {
      return std::all_of(bytes, bytes + n, [](auto b) { return b == 0; });
    };
    EXPECT_TRUE(zero(job.InBuffer, job.BufferSize) && zero(job.OutBuffer, job.BufferSize))
        << "the run left bytes in its buffers";
    return status;
  };
  for (const std::string& story : {longStory, std::string("short"), longStory.substr(0, 1500)}) {
    EXPECT_EQ(run(story), StatusOk);
    EXPECT_EQ(ReadFile(dir / "out.txt"), ReferenceConvert(story, Sample, "DESK"));
  }
  // A read error in the second block (its box takes the fixture's key), then a story more.
  job.afterFirstBlock = BreakInputFile;
  EXPECT_EQ(run(longStory), StatusDosError);
  job.afterFirstBlock = nullptr;
  EXPECT_EQ(run("after the error"), StatusOk);
  EXPECT_EQ(ReadFile(dir / "out.txt"), ReferenceConvert("after the error", Sample, "DESK"));
}

TEST_F(BlockLoop, FullDiskEndsTheLoopAfterTheFailedWrite) {
  std::vector<int> blocks;
  RunWatched(std::string(25, 'x'), 10, "", &blocks, nullptr, "/dev/full");
  EXPECT_EQ(blocks, std::vector<int>{10});
  EXPECT_EQ(statusAfterRun, StatusDosError);
  EXPECT_EQ(pc::KeysLeft(), 0u) << "the error box took the key";
}

TEST(JobMemory, RefusedBuffersAreMissingAndReported) {
  struct Case {
    std::uint32_t heap;
    std::uint16_t size;
  };
  // Half the heap for each buffer leaves the second one refused: free memory must exceed it.
  for (const Case& c : {Case{100000, 50000}, Case{1000, 65535}, Case{400000, 0}}) {
    pc::StartHeadless("", pc::Adapter::Colour, c.heap);
    // Like the run sequence, the test neither runs nor destroys a job without buffers.
    alignas(CopyFilter) unsigned char storage[sizeof(CopyFilter)];
    auto* job = new (storage) CopyFilter(c.size, Sample, String255(""));
    EXPECT_EQ(StatusCode, StatusNoMemory) << "heap " << c.heap << ", size " << c.size;
    EXPECT_EQ(job->OutBuffer, nullptr) << "heap " << c.heap << ", size " << c.size;
  }
}

}  // namespace
}  // namespace veldor::test
