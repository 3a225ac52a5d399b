// Tests of the conversion rules through the job and its files: the heading and the end marker the
// job writes, and properties that every block size of the block loop gives the single-block output
// and matches a reference. The table of rules on their own is in tests/rules/rule_table_test.cpp.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "conversion/conversion_support.h"
#include "platform/testing.h"
#include "rules/vector_texts.h"

namespace veldor::test {
namespace {

// The codes of the worked examples: "<P>" is the paragraph marker, '[' and ']' the heading
// markers, '|' the end-of-text marker.
const SetupCodes Sample = MakeCodes(5, "<P>", "[", ']', '|');
const std::string Desk = "DESK11,EXAMPL,XXX";

std::string Convert(const std::string& input, const SetupCodes& codes = Sample,
                    const std::string& header = "", std::uint16_t bufferSize = 65535) {
  pc::StartHeadless();
  TempDir dir;
  return ConvertThroughFiles(dir, input, codes, header, bufferSize);
}

TEST(Rules, ZeroMarkersAreWrittenAsZeroBytes) {
  SetupCodes zero;  // the codes before any settings file is read
  EXPECT_EQ(Convert("x", zero, "H"), std::string("H\0x\0", 4));
}

TEST(Rules, EmptyHeaderWritesNoHeadingMarkers) {
  EXPECT_EQ(Convert("x", MakeCodes(5, "<P>", "[[[", ']', '|'), ""), "x|");
}

TEST(Rules, HeadingIsCutTo255Bytes) {
  std::string header(255, 'h');
  std::string out = Convert("x", MakeCodes(5, "", "[[[", ']', '|'), header);
  EXPECT_EQ(out, "[[[" + std::string(252, 'h') + "x|");
}

TEST(Rules, CountRunStopsAtLimitAndAtOtherBytes) {
  const std::uint8_t bytes[] = {' ', ' ', ' ', 'x', '=', '=', ' '};
  struct Case {
    std::uint16_t start, limit;
    std::uint8_t ch;
    std::uint16_t count;
  };
  for (const Case& c :
       {Case{0, 7, ' ', 3}, Case{0, 2, ' ', 2}, Case{1, 7, ' ', 2}, Case{3, 7, ' ', 0},
        Case{4, 7, '=', 2}, Case{6, 7, ' ', 1}, Case{7, 7, ' ', 0}}) {
    EXPECT_EQ(FileFilter::CountRun(bytes, c.start, c.limit, c.ch), c.count)
        << "start " << c.start << " limit " << c.limit << " ch " << c.ch;
  }
}

// -------------------------------------------------------------------------------------------
// Property: any block size gives the single-block output, which matches the reference rules.
// -------------------------------------------------------------------------------------------

std::string RandomText(std::mt19937& rng, std::size_t length) {
  static const std::vector<std::string> pieces = {
      "\r",   "\n",       " ",         "-",     "=",      "\"",   "#",    "\t",           "\x04",
      "\x1A", "a",        "b",         ".",     "\x80",   "\xFF", "\r\n", "     ",        " - ",
      "==",   "\r\n\r\n", "\r\n     ", "word ", "\r\n\t", "  ",   "= ",   "\r\n=====\r\n"};
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  std::string text;
  while (text.size() < length) text += pieces[pick(rng)];
  text.resize(length);
  return text;
}

SetupCodes RandomCodes(std::mt19937& rng) {
  static const int indents[] = {0, 1, 2, 5, 255};
  static const std::vector<std::string> markers = {"", "~", "<P>", std::string("\x00\x01", 2),
                                                   "=\"-"};
  std::uniform_int_distribution<int> pick(0, 4);
  return MakeCodes(indents[pick(rng)], markers[static_cast<std::size_t>(pick(rng))],
                   markers[static_cast<std::size_t>(pick(rng))], static_cast<char>(pick(rng) * 40),
                   static_cast<char>(pick(rng) * 50));
}

TEST(BlockBoundaries, EveryBlockSizeGivesTheSingleBlockOutput) {
  pc::StartHeadless();
  TempDir dir;
  std::mt19937 rng(20260);
  std::uniform_int_distribution<std::size_t> length(0, 600);
  std::uniform_int_distribution<int> size(1, 700);
  std::uniform_int_distribution<int> headerLength(0, 300);
  const std::vector<int> sizes = {1, 2, 3, 7, 64, 65535};
  for (int round = 0; round < 250; ++round) {
    std::string text = RandomText(rng, length(rng));
    SetupCodes codes = RandomCodes(rng);
    int wanted = headerLength(rng);
    std::string header(static_cast<std::size_t>(wanted % 2 == 0 ? wanted : 0), 'H');
    std::string expected = ReferenceConvert(text, codes, header);
    std::vector<int> tried = sizes;
    tried.push_back(size(rng));
    for (int bufferSize : tried) {
      std::string out =
          ConvertThroughFiles(dir, text, codes, header, static_cast<std::uint16_t>(bufferSize));
      ASSERT_EQ(out, expected) << "round " << round << ", buffer size " << bufferSize;
    }
  }
}

// Runs longer than the buffer, and a story far longer than one block at the largest size.
TEST(BlockBoundaries, LongRunsAndLongStoriesSpanBlocks) {
  pc::StartHeadless();
  TempDir dir;
  std::mt19937 rng(7);
  const std::vector<std::string> texts = {
      "a" + std::string(70000, '=') + "b",
      "a\r\n" + std::string(70000, ' ') + "b",
      "a" + std::string(70000, ' ') + "- b",
      std::string(70000, '=') + "\r\n\r\n" + std::string(70000, '"'),
      RandomText(rng, 300000),
  };
  const SetupCodes codes = MakeCodes(5, "<P>", "[", ']', '|');
  for (std::size_t t = 0; t < texts.size(); ++t) {
    std::string expected = ReferenceConvert(texts[t], codes, Desk);
    for (int bufferSize : {1, 7, 64, 4096, 65535}) {
      if (bufferSize == 1 && texts[t].size() > 150000) continue;  // slow, and covered above
      ASSERT_EQ(
          ConvertThroughFiles(dir, texts[t], codes, Desk, static_cast<std::uint16_t>(bufferSize)),
          expected)
          << "text " << t << ", buffer size " << bufferSize;
    }
  }
}

// Texts full of what the vector paths of the rules convert on the spot (long lines, bytes from 7Fh
// on, indents of 0 to 12 blanks, runs of blanks), through buffers that cut inside them, against
// the reference.
TEST(Rules, VectorBiasedTextsMatchTheReferenceAtEveryBufferSize) {
  pc::StartHeadless();
  TempDir dir;
  std::mt19937 rng(3141);
  std::uniform_int_distribution<std::size_t> length(0, 4000);
  std::uniform_int_distribution<int> size(1, 3000);
  for (int round = 0; round < 300; ++round) {
    std::string text = VectorBiasedText(rng, length(rng));
    SetupCodes codes = VectorBiasedCodes(rng);
    std::string expected = ReferenceConvert(text, codes, Desk);
    for (int bufferSize : {17, 40, 65535, size(rng)}) {
      ASSERT_EQ(ConvertThroughFiles(dir, text, codes, Desk, static_cast<std::uint16_t>(bufferSize)),
                expected)
          << "round " << round << ", buffer size " << bufferSize;
    }
  }
}

// A lone '=' grows eightfold: with every buffer size, nothing of the output may be lost.
TEST(BlockBoundaries, OutputLargerThanTheBufferIsKeptWhole) {
  pc::StartHeadless();
  TempDir dir;
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "= ";
  const SetupCodes codes = MakeCodes(5, "<P>", "[[[", ']', '|');
  std::string header(255, 'h');
  std::string expected = ReferenceConvert(text, codes, header);
  ASSERT_GT(expected.size(), 4 * text.size());
  for (int bufferSize : {1, 2, 3, 8, 9, 255, 256, 6000, 65535}) {
    EXPECT_EQ(ConvertThroughFiles(dir, text, codes, header, static_cast<std::uint16_t>(bufferSize)),
              expected)
        << "buffer size " << bufferSize;
  }
}

}  // namespace
}  // namespace veldor::test
