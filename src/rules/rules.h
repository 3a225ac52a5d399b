// The byte rules of the conversion and the set-up codes they follow: story text in, HRX copy out,
// block by block, with the state a rule carries from one block to the next. The face of rules/;
// it needs nothing of the PC, the screen or the dialogs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/counted_string.h"

namespace veldor {

// The five set-up codes, as one value (the conversion job, CopyFilter, holds its codes as one).
struct SetupCodes {
  std::uint8_t IndentSize = 0;
  CountedString<3> ParagraphMarker;
  CountedString<3> HeadingStartMarker;
  std::uint8_t HeadingEndMarker = 0;
  std::uint8_t EndOfTextMarker = 0;
};

// One block as the rules see it. `in` holds `inCount` bytes of input and is zero behind them;
// the rules consume from its start and write to `out`, which has room for `size` bytes and is
// zero throughout on entry. On return `inPos` bytes were consumed and `outPos` bytes written;
// `outputHeld` says the rules hold output that did not fit and must be given a block again.
// `inputEnded`: nothing follows the data in `in`, so the end-of-text marker may be written.
struct RuleBlock {
  const std::uint8_t* in = nullptr;
  std::uint16_t inCount = 0;
  std::uint8_t* out = nullptr;
  std::uint16_t size = 0;
  bool inputEnded = false;
  std::uint16_t inPos = 0;
  std::uint16_t outPos = 0;
  bool outputHeld = false;
};

// The rules applied as one pass over the whole input, whatever the block size: a rule that needs
// a byte beyond the end of a block waits in State for the next block, and output that does not
// fit in the block's room waits in Held, with the input behind it left unconsumed for the caller
// to carry. So every block size gives the output of one single block. A fresh value starts a
// story.
class TextRules {
 public:
  // Converts one block under `codes`; the first block begins with the heading made of `header`
  // between the heading markers (none for an empty header).
  void Convert(RuleBlock& block, const SetupCodes& codes, const CountedString<255>& header);

  // A double quote has opened a quotation (the next one closes it); a paragraph ends it.
  bool QuoteOpen = false;
  // Nothing has been written yet: the heading comes first.
  bool FirstBlock = true;

  enum class Pending : std::uint8_t {
    None,
    BlankRun,    // a blank was written; further blanks of its run are skipped
    EqualsSeen,  // one '=' consumed, its next byte not yet seen
    EqualsRun,   // two or more '=' consumed; further '=' are skipped
    Dash,        // a '-' after a blank consumed, its next byte not yet seen
    AfterCr,     // a CR consumed; an LF may follow
    LineStart,   // a line end consumed; the next line's first byte not yet seen
    LineBlanks,  // blanks at a line start being counted (IndentBlanks)
  };
  Pending State = Pending::None;
  std::uint8_t PrevByte = 0;       // the last input byte consumed (0 before the first)
  std::uint16_t IndentBlanks = 0;  // blanks counted at a line start, held at 256 at most
  bool EndWritten = false;         // the end-of-text marker has been written
  // Output that did not fit in the block's room, written first by the next Convert: at most the
  // heading or the output of one rule plus the end of the input.
  static constexpr std::size_t HeldCapacity = 288;
  std::array<std::uint8_t, HeldCapacity> Held{};
  std::uint16_t HeldCount = 0;

 private:
  void Emit(RuleBlock& block, const std::uint8_t* bytes, std::size_t count);
  void EmitByte(RuleBlock& block, std::uint8_t byte) { Emit(block, &byte, 1); }
  void EmitParagraph(RuleBlock& block, const SetupCodes& codes);
  void DrainHeld(RuleBlock& block);
  void ConvertText(RuleBlock& block, const SetupCodes& codes);
  void FinishText(RuleBlock& block, const SetupCodes& codes);
};

// The vector instructions the rules use for long stretches of a block. Every width gives the
// same output; tests and benchmarks limit it to compare the paths.
enum class VectorWidth : std::uint8_t { None, Sse2, Avx2 };

// Lets Convert use vector instructions up to `widest` (by default, the widest there are) and
// returns the width it will use: `widest`, or less where this build or processor has less.
VectorWidth SetVectorWidth(VectorWidth widest);

// Number of consecutive bytes equal to ch from `start`, counting no position beyond `limit`.
std::uint16_t CountRun(const std::uint8_t* buffer, std::uint16_t start, std::uint16_t limit,
                       std::uint8_t ch);

}  // namespace veldor
