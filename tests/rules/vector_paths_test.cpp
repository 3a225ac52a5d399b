// Tests of the vector paths of the rules against the byte-by-byte rules, at every vector width and
// with input blocks and output room cut at any size.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "rules/rules.h"
#include "vector_texts.h"

namespace veldor::test {
namespace {

// How a story is cut: input blocks of at most `in` bytes, output room of `room` bytes a call.
struct Cut {
  std::size_t in;
  std::uint16_t room;
};

constexpr Cut Whole{65535, 65535};

// Two pages, the second of which the process may not touch: a block placed at the end of the
// first ends the test program with a fault at the first byte read past its zero.
class GuardPage {
 public:
  GuardPage() : size_(static_cast<std::size_t>(::sysconf(_SC_PAGESIZE))) {
    void* pages =
        ::mmap(nullptr, 2 * size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) return;
    base_ = static_cast<std::uint8_t*>(pages);
    if (::mprotect(base_ + size_, size_, PROT_NONE) != 0) {
      ::munmap(base_, 2 * size_);
      base_ = nullptr;
    }
  }
  ~GuardPage() {
    if (base_ != nullptr) ::munmap(base_, 2 * size_);
  }
  GuardPage(const GuardPage&) = delete;
  GuardPage& operator=(const GuardPage&) = delete;

  bool Ready() const { return base_ != nullptr; }
  // The most input bytes a block placed here may hold (its zero takes the last byte).
  std::size_t Room() const { return size_ - 1; }
  // Copies the n bytes and a zero so that the zero is the last byte before the guard page.
  const std::uint8_t* Place(const char* bytes, std::size_t n) {
    std::uint8_t* start = base_ + size_ - n - 1;
    std::memcpy(start, bytes, n);
    start[n] = 0;
    return start;
  }

 private:
  std::size_t size_;
  std::uint8_t* base_ = nullptr;
};

// Converts `text` as the block loop does: each call gets the input not yet consumed, up to cut.in
// bytes with one zero behind, and exactly cut.room bytes of zeroed output room. The input lies in
// a buffer of exactly its size (so the sanitizer sees a read past it), or, given `guard`, against
// its guard page.
std::string Convert(const std::string& text, const SetupCodes& codes, const std::string& header,
                    Cut cut, GuardPage* guard = nullptr) {
  TextRules rules;
  const CountedString<255> heading(header);
  std::string result;
  std::size_t start = 0;
  for (std::size_t calls = 0; calls < 10 * text.size() + 1000; ++calls) {
    std::size_t n = std::min(cut.in, text.size() - start);
    std::vector<std::uint8_t> in(n + 1, 0);
    std::copy_n(text.begin() + static_cast<long>(start), n, in.begin());
    std::vector<std::uint8_t> out(cut.room, 0);
    RuleBlock block;
    block.in = guard != nullptr ? guard->Place(text.data() + start, n) : in.data();
    block.inCount = static_cast<std::uint16_t>(n);
    block.out = out.data();
    block.size = cut.room;
    block.inputEnded = start + n == text.size();
    rules.Convert(block, codes, heading);
    if (!std::all_of(out.begin() + block.outPos, out.end(),
                     [](std::uint8_t b) { return b == 0; })) {
      ADD_FAILURE() << "output room not zero behind the output, call " << calls;
      return result;
    }
    result.append(out.begin(), out.begin() + block.outPos);
    start += block.inPos;
    if (block.inputEnded && block.inPos == n && !block.outputHeld && rules.EndWritten)
      return result;
  }
  ADD_FAILURE() << "the rules never finished";
  return result;
}

// Equal strings, or where the first departs from the second, in a message short enough to read.
::testing::AssertionResult Same(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  std::size_t from = at < 20 ? 0 : at - 20;
  return ::testing::AssertionFailure()
         << "output differs at byte " << at << " of " << expected.size() << ": got \""
         << actual.substr(from, 40) << "\", want \"" << expected.substr(from, 40) << "\"";
}

const char* Name(VectorWidth width) {
  switch (width) {
    case VectorWidth::None:
      return "bytes";
    case VectorWidth::Sse2:
      return "SSE2";
    case VectorWidth::Avx2:
      return "AVX2";
  }
  return "?";
}

// Texts converted with every width, in full blocks or cut, must give the bytes of the
// byte-by-byte rules in full blocks, and leave the output room zero behind the output.
class TextRulesVectorPaths : public ::testing::Test {
 protected:
  // Every width this build and processor have, the byte-by-byte rules first.
  TextRulesVectorPaths() {
    for (VectorWidth width : {VectorWidth::None, VectorWidth::Sse2, VectorWidth::Avx2})
      if (SetVectorWidth(width) == width) widths.push_back(width);
  }
  ~TextRulesVectorPaths() override { SetVectorWidth(VectorWidth::Avx2); }

  // The output of the byte-by-byte rules in full blocks.
  static std::string Expected(const std::string& text, const SetupCodes& codes,
                              const std::string& header) {
    SetVectorWidth(VectorWidth::None);
    return Convert(text, codes, header, Whole);
  }

  static std::string ConvertAt(VectorWidth width, const std::string& text, const SetupCodes& codes,
                               const std::string& header, Cut cut) {
    SetVectorWidth(width);
    return Convert(text, codes, header, cut);
  }

  std::vector<VectorWidth> widths;
};

// Random texts, random codes, and cuts at the sizes where the vector paths start or stop working
// (16 and 32 byte windows, the room for a window and a rule) and at random sizes.
TEST_F(TextRulesVectorPaths, EveryWidthAndCutGivesTheByteRulesOutput) {
  std::mt19937 rng(4711);
  auto pick = [&rng](std::size_t low, std::size_t high) {
    return std::uniform_int_distribution<std::size_t>(low, high)(rng);
  };
  static const std::size_t inSizes[] = {1, 2, 3, 16, 17, 31, 32, 33, 63, 64, 65, 100};
  static const std::uint16_t roomSizes[] = {1, 2, 8, 22, 23, 24, 38, 39, 40, 71, 72, 100};
  for (int round = 0; round < 1500; ++round) {
    const std::string text = VectorBiasedText(rng, round % 10 == 0 ? pick(0, 6000) : pick(0, 1200));
    const SetupCodes codes = VectorBiasedCodes(rng);
    const std::string header = round % 3 == 0 ? "DESK11" : "";
    const std::string expected = Expected(text, codes, header);
    for (VectorWidth width : widths) {
      std::vector<Cut> cuts = {Whole};
      for (int i = 0; i < 3; ++i) {
        std::size_t in = i == 0 ? pick(1, 2000) : inSizes[pick(0, std::size(inSizes) - 1)];
        auto room = static_cast<std::uint16_t>(
            i == 1 ? pick(1, 3000) : roomSizes[pick(0, std::size(roomSizes) - 1)]);
        cuts.push_back({in, room});
      }
      for (Cut cut : cuts) {
        ASSERT_TRUE(Same(ConvertAt(width, text, codes, header, cut), expected))
            << "round " << round << ", " << Name(width) << ", input blocks of " << cut.in
            << ", room " << cut.room;
      }
    }
  }
}

// Rule-dense story text, where the walks stop every few bytes, cut into input blocks of every size
// up to two windows and beyond, with output room around what a window and a rule need.
TEST_F(TextRulesVectorPaths, RuleDenseTextAtEveryBlockSizeGivesTheByteRulesOutput) {
  std::mt19937 rng(51);
  for (int round = 0; round < 6; ++round) {
    const std::string text = RuleDenseText(rng, 1200 + 150 * static_cast<std::size_t>(round));
    const SetupCodes codes = VectorBiasedCodes(rng);
    const std::string expected = Expected(text, codes, "");
    std::vector<Cut> cuts;
    for (std::size_t in = 1; in <= 140; ++in) cuts.push_back({in, 400});
    for (std::uint16_t room : {1, 9, 71, 72, 73, 80, 200}) cuts.push_back({4096, room});
    for (std::size_t in : {127, 129, 1000}) cuts.push_back({in, 73});
    for (VectorWidth width : widths) {
      for (Cut cut : cuts) {
        ASSERT_TRUE(Same(ConvertAt(width, text, codes, "", cut), expected))
            << "round " << round << ", " << Name(width) << ", input blocks of " << cut.in
            << ", room " << cut.room;
      }
    }
  }
}

// Each rule the vector paths apply, at every lane of the first windows and across the edge
// between two, followed by nothing (so it meets the end of the block), by a byte, or by a long
// stretch; and with the input block ending inside it, or just before its last byte (a run that
// reaches the end of a block goes on in the next).
TEST_F(TextRulesVectorPaths, EachRuleAtEveryLaneAndAtTheBlockEnd) {
  std::vector<std::string> rules = {
      "\r\n\t", "\r\n\r\n", "\r\r",  "\r\nx",  "\rx",
      "\r\n\n", "\"q\"q\"", " - x",  " -  x",  "x- y",
      "= x",    "==x",      "#\x04", "x -- y", "\xE9\xFF\x7F\x80\x1A"};
  rules.push_back(std::string(1, '\0'));
  for (std::size_t blanks = 0; blanks <= 12; ++blanks) {
    rules.push_back("\r\n" + std::string(blanks, ' ') + "x");
    rules.push_back("\r" + std::string(blanks, ' ') + "\r\n");
  }
  for (std::size_t run : {2, 15, 16, 17, 31, 32, 33, 65}) {
    rules.push_back(std::string(run, ' '));
    rules.push_back(std::string(run, '=') + "=x");
  }
  SetupCodes codes;
  codes.IndentSize = 5;
  codes.ParagraphMarker = "<P>";
  codes.EndOfTextMarker = '|';
  const Cut oneBlock{65535, 1024};  // room enough for any of these texts
  const std::string filler = "Plain words of a story, one blank between them; ";
  for (const std::string& rule : rules) {
    for (std::size_t lane = 0; lane < 72; ++lane) {
      for (std::size_t after : {0, 1, 3, 40, 90}) {
        std::string text;
        while (text.size() < lane) text += filler;
        text.resize(lane);
        text += rule;
        while (text.size() < lane + rule.size() + after) text += filler;
        text.resize(lane + rule.size() + after);
        SetVectorWidth(VectorWidth::None);
        const std::string expected = Convert(text, codes, "", oneBlock);
        for (VectorWidth width : widths) {
          for (Cut cut :
               {oneBlock, Cut{lane + rule.size() / 2 + 1, 1024},
                Cut{std::max<std::size_t>(1, lane + rule.size() - 1), 1024}, Cut{lane + 1, 40}}) {
            ASSERT_TRUE(Same(ConvertAt(width, text, codes, "", cut), expected))
                << "rule \"" << rule << "\" at " << lane << ", " << after << " bytes after, "
                << Name(width) << ", input blocks of " << cut.in << ", room " << cut.room;
          }
        }
      }
    }
  }
}

// Blocks of every size up to a page, whose zero is the last byte before a page the process may not
// read: plain text (which the walk takes in full windows to the end), text it stops in, and
// biased text; each cut into blocks of the whole page and of sizes around the window widths.
TEST_F(TextRulesVectorPaths, AWalkEndingAgainstAGuardPageReadsNothingPastTheBlock) {
  GuardPage guard;
  ASSERT_TRUE(guard.Ready()) << "no guard page could be mapped";
  std::mt19937 rng(2024);
  SetupCodes codes;
  codes.IndentSize = 5;
  codes.ParagraphMarker = "<P>";
  std::vector<std::string> texts;
  for (std::size_t size = 0; size <= 300; ++size) texts.push_back(std::string(size, 'a'));
  for (std::size_t size : {511, 1000, 1023, 1024, 2047, 4000}) {
    if (size > guard.Room()) continue;
    texts.push_back(std::string(size, 'b'));
    texts.push_back(std::string(size - 1, 'c') + " ");
    texts.push_back(VectorBiasedText(rng, size));
  }
  for (std::size_t size = 60; size <= 200; ++size) texts.push_back(VectorBiasedText(rng, size));
  for (const std::string& text : texts) {
    SetVectorWidth(VectorWidth::None);
    const std::string expected = Convert(text, codes, "", Whole);
    for (VectorWidth width : widths) {
      for (Cut cut : {Cut{guard.Room(), 65535}, Cut{63, 65535}, Cut{64, 65535}, Cut{65, 65535},
                      Cut{129, 65535}}) {
        SetVectorWidth(width);
        ASSERT_TRUE(Same(Convert(text, codes, "", cut, &guard), expected))
            << text.size() << " bytes, " << Name(width) << ", input blocks of " << cut.in;
      }
    }
  }
}

// Stories of many full blocks, as the program converts a long file.
TEST_F(TextRulesVectorPaths, LongStoriesInFullBlocks) {
  std::mt19937 rng(99);
  SetupCodes codes;
  codes.IndentSize = 5;
  codes.ParagraphMarker = "<P>";
  codes.EndOfTextMarker = '|';
  for (int story = 0; story < 3; ++story) {
    const std::string text = VectorBiasedText(rng, 300000);
    const std::string expected = Expected(text, codes, "DESK11");
    for (VectorWidth width : widths) {
      for (Cut cut : {Whole, Cut{65535, 4096}, Cut{4096, 65535}}) {
        ASSERT_TRUE(Same(ConvertAt(width, text, codes, "DESK11", cut), expected))
            << "story " << story << ", " << Name(width) << ", input blocks of " << cut.in
            << ", room " << cut.room;
      }
    }
  }
}

}  // namespace
}  // namespace veldor::test
