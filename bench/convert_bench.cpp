// Benchmarks of the conversion rules on full blocks in memory, in bytes of input a second: story
// text in plain ASCII, with UTF-8 letters, with every paragraph indented, rule-dense story text,
// and text made almost only of rules.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "rules/rules.h"

namespace {

constexpr std::uint16_t BlockSize = 65535;

const char* const Words[] = {"the",       "council", "voted",  "harbour", "ferry", "to",
                             "keep",      "running", "a",      "for",     "at",    "least",
                             "another",   "five",    "years,", "said",    "Mara",  "Ellison.",
                             "residents", "who",     "packed", "hall",    "on",    "Monday"};

// Lines of about 70 characters ending in CR LF, paragraphs indented by five blanks, with the
// occasional quote, spaced dash and number, as a news story is typed.
std::string StoryText(std::size_t length) {
  std::mt19937 rng(1);
  std::uniform_int_distribution<std::size_t> word(0, std::size(Words) - 1);
  std::uniform_int_distribution<int> odds(0, 99);
  std::string text = "     ";
  std::size_t lineStart = 0;
  while (text.size() < length) {
    int roll = odds(rng);
    if (roll < 2) {
      text += "\"";
      text += Words[word(rng)];
      text += "\"";
    } else if (roll < 4) {
      text += "-";
    } else if (roll < 5) {
      text += "1994";
    } else {
      text += Words[word(rng)];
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

// Story text as today's editors write it: CR LF lines of about 70 characters, a paragraph every
// few lines indented by five blanks, quotes (plain and typographic), spaced dashes and en dashes,
// and a few UTF-8 letters on most lines.
std::string MixedText(std::size_t length) {
  static const char* const accented[] = {"café",  "Zürich", "résumé", "über",
                                         "naïve", "Ökonom", "señor",  "Müller"};
  std::mt19937 rng(3);
  std::uniform_int_distribution<std::size_t> word(0, std::size(Words) - 1);
  std::uniform_int_distribution<std::size_t> accent(0, std::size(accented) - 1);
  std::uniform_int_distribution<int> odds(0, 99);
  std::string text = "     ";
  std::size_t lineStart = 0;
  int linesInParagraph = 0;
  while (text.size() < length) {
    int roll = odds(rng);
    if (roll < 3) {
      text += "\"";
      text += Words[word(rng)];
      text += "\"";
    } else if (roll < 6) {
      text += "\u201C";  // “
      text += Words[word(rng)];
      text += "\u201D";  // ”
    } else if (roll < 8) {
      text += "-";
    } else if (roll < 9) {
      text += "\u2013";  // –
    } else if (roll < 11) {
      text += Words[word(rng)];
      text += "\u2019s";  // ’s
    } else if (roll < 15) {
      text += accented[accent(rng)];
    } else if (roll < 16) {
      text += "1994";
    } else {
      text += Words[word(rng)];
    }
    if (text.size() - lineStart > 66) {
      ++linesInParagraph;
      if (linesInParagraph >= 3 && odds(rng) < 40) {
        text += "\r\n     ";
        linesInParagraph = 0;
      } else {
        text += "\r\n";
      }
      lineStart = text.size();
    } else {
      text += ' ';
    }
  }
  text.resize(length);
  return text;
}

// Story text whose lines nearly all start indented: every line, or every second line, begins
// with five blanks, as in copy where each short paragraph is indented.
std::string IndentedText(std::size_t length) {
  std::mt19937 rng(4);
  std::uniform_int_distribution<std::size_t> word(0, std::size(Words) - 1);
  std::uniform_int_distribution<int> odds(0, 99);
  std::string text = "     ";
  std::size_t lineStart = 0;
  bool everyLine = true;
  int line = 0;
  while (text.size() < length) {
    int roll = odds(rng);
    if (roll < 2) {
      text += "\"";
      text += Words[word(rng)];
      text += "\"";
    } else if (roll < 4) {
      text += "-";
    } else {
      text += Words[word(rng)];
    }
    if (text.size() - lineStart > 66) {
      ++line;
      // Stretches of paragraphs of one line, then of two, taking turns.
      if (line % 40 == 0) everyLine = !everyLine;
      text += everyLine || line % 2 == 0 ? "\r\n     " : "\r\n";
      lineStart = text.size();
    } else {
      text += ' ';
    }
  }
  text.resize(length);
  return text;
}

// Story text dense in rules: short lines (about 51 bytes) with two or three rule stops each,
// quotes, lone and doubled equals signs, spaced dashes, runs of blanks, hash signs and bytes
// beyond 7Fh, as in copy full of tables, scores and quotations.
std::string RuleDenseText(std::size_t length) {
  static const char* const stops[] = {"\"", "=", "==", " -", "  ", "#", "\xe9", "   "};
  std::mt19937 rng(5);
  std::uniform_int_distribution<std::size_t> word(0, std::size(Words) - 1);
  std::uniform_int_distribution<std::size_t> stop(0, std::size(stops) - 1);
  std::uniform_int_distribution<int> odds(0, 99);
  std::string text;
  std::size_t lineStart = 0;
  while (text.size() < length) {
    text += Words[word(rng)];
    if (odds(rng) < 33) text += stops[stop(rng)];
    if (text.size() - lineStart > 46) {
      text += odds(rng) < 20 ? "\r\n     " : "\r\n";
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

// Converts full blocks of `text` one after another, as the middle blocks of a long story, with
// vector instructions up to `width`. Each block is copied into the input buffer first, as the
// read leaves it; the text is many blocks long, so the processor cannot learn one block's
// branches by heart, as it would with the same block again and again.
void ConvertBlocks(benchmark::State& state, const std::string& text, veldor::VectorWidth width) {
  veldor::SetupCodes codes;
  codes.IndentSize = 5;
  codes.ParagraphMarker = "<P>";
  const veldor::CountedString<255> header;
  const std::size_t blocks = text.size() / BlockSize;
  std::vector<std::uint8_t> in(BlockSize + 1, 0);  // zero behind the data, as the loop leaves it
  std::vector<std::uint8_t> out(BlockSize, 0);
  veldor::TextRules rules;
  veldor::SetVectorWidth(width);
  std::size_t next = 0;
  for (auto _ : state) {
    std::memcpy(in.data(), text.data() + next * BlockSize, BlockSize);
    next = next + 1 == blocks ? 0 : next + 1;
    veldor::RuleBlock block;
    block.in = in.data();
    block.inCount = BlockSize;
    block.out = out.data();
    block.size = BlockSize;
    rules.Convert(block, codes, header);
    benchmark::DoNotOptimize(out[0]);
    if (block.outputHeld) {
      state.SkipWithError("a block's output did not fit");
      break;
    }
    std::memset(out.data(), 0, block.outPos);
  }
  veldor::SetVectorWidth(veldor::VectorWidth::Avx2);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * BlockSize);
}

}  // namespace

// BM_ConvertStory and the like take the widest vector path the processor has; the same text
// follows through the narrower paths, "/sse2" and "/bytes" (byte by byte).
int main(int argc, char** argv) {
  using veldor::VectorWidth;
  const VectorWidth widest = veldor::SetVectorWidth(VectorWidth::Avx2);
  struct Text {
    const char* name;
    std::string bytes;
  };
  constexpr std::size_t TextSize = 256 * std::size_t{BlockSize};  // 16 MiB
  static const Text texts[] = {{"Story", StoryText(TextSize)},
                               {"Mixed", MixedText(TextSize)},
                               {"Indented", IndentedText(TextSize)},
                               {"RuleDense", RuleDenseText(TextSize)},
                               {"Dense", DenseText(TextSize)}};
  struct Path {
    const char* suffix;
    VectorWidth width;
  };
  const Path paths[] = {{"", widest}, {"/sse2", VectorWidth::Sse2}, {"/bytes", VectorWidth::None}};
  for (const Text& text : texts) {
    for (const Path& path : paths) {
      if (path.width > widest || (*path.suffix != 0 && path.width == widest)) continue;
      std::string name = std::string("BM_Convert") + text.name + path.suffix;
      benchmark::RegisterBenchmark(name.c_str(), [&text, width = path.width](benchmark::State& s) {
        ConvertBlocks(s, text.bytes, width);
      });
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
