// Benchmarks of the conversion rules on full blocks in memory: story text as writers type it,
// and text dense with bytes that need a rule. Reports bytes of input converted per second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "rules/rules.h"

namespace {

constexpr std::uint16_t BlockSize = 65535;

// Lines of about 70 characters ending in CR LF, paragraphs indented by five blanks, with the
// occasional quote, spaced dash and number, as a news story is typed.
std::string StoryText(std::size_t length) {
  static const char* words[] = {"the",       "council", "voted",  "harbour", "ferry", "to",
                                "keep",      "running", "a",      "for",     "at",    "least",
                                "another",   "five",    "years,", "said",    "Mara",  "Ellison.",
                                "residents", "who",     "packed", "hall",    "on",    "Monday"};
  std::mt19937 rng(1);
  std::uniform_int_distribution<std::size_t> word(0, std::size(words) - 1);
  std::uniform_int_distribution<int> odds(0, 99);
  std::string text = "     ";
  std::size_t lineStart = 0;
  while (text.size() < length) {
    int roll = odds(rng);
    if (roll < 2) {
      text += "\"";
      text += words[word(rng)];
      text += "\"";
    } else if (roll < 4) {
      text += "-";
    } else if (roll < 5) {
      text += "1994";
    } else {
      text += words[word(rng)];
    }
    if (text.size() - lineStart > 66) {
      text += odds(rng) < 15 ? "\r\n     " : "\r\n";
      lineStart = text.size();
    } else {
      text += ' ';
    }
  }
  text.resize(length);
  return text;
}

// Mostly bytes that need a rule: line ends, runs, quotes, dashes, controls.
std::string DenseText(std::size_t length) {
  static const char* pieces[] = {"\r\n", "  ", " - ", "==", "=", "\"", "#", "\t", "\x1A", "ab"};
  std::mt19937 rng(2);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
  std::string text;
  while (text.size() < length) text += pieces[pick(rng)];
  text.resize(length);
  return text;
}

// Converts the same full block again and again, as the middle blocks of a long story.
void ConvertBlocks(benchmark::State& state, const std::string& text) {
  veldor::SetupCodes codes;
  codes.IndentSize = 5;
  codes.ParagraphMarker = "<P>";
  const veldor::CountedString<255> header;
  std::vector<std::uint8_t> in(text.begin(), text.end());
  std::vector<std::uint8_t> out(BlockSize, 0);
  veldor::TextRules rules;
  for (auto _ : state) {
    veldor::RuleBlock block;
    block.in = in.data();
    block.inCount = BlockSize;
    block.out = out.data();
    block.size = BlockSize;
    rules.Convert(block, codes, header);
    benchmark::DoNotOptimize(out[0]);
    if (block.inPos != block.inCount || block.outputHeld) {
      state.SkipWithError("a block of text was not converted whole");
      break;
    }
    std::memset(out.data(), 0, block.outPos);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * BlockSize);
}

void BM_ConvertStory(benchmark::State& state) {
  ConvertBlocks(state, StoryText(BlockSize));
}
void BM_ConvertDense(benchmark::State& state) {
  ConvertBlocks(state, DenseText(BlockSize));
}

BENCHMARK(BM_ConvertStory);
BENCHMARK(BM_ConvertDense);

}  // namespace

BENCHMARK_MAIN();
