// Private to rules/: the bytes the rules look for, the paragraph decision that every path takes,
// and the entry to the vector walk (vector_walk.cpp) that the byte rules (text_rules.cpp) call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rules/rules.h"

namespace veldor::byte_rules {

inline constexpr std::uint8_t Blank = 0x20;
inline constexpr std::uint8_t Cr = 0x0D;
inline constexpr std::uint8_t Lf = 0x0A;
inline constexpr std::uint8_t Tab = 0x09;
inline constexpr std::uint8_t Quote = 0x22;
inline constexpr std::uint8_t Equals = 0x3D;
inline constexpr std::uint8_t Dash = 0x2D;
inline constexpr std::uint8_t Star = 0x2A;
inline constexpr std::uint8_t Apostrophe = 0x27;
inline constexpr std::uint8_t Underscore = 0x5F;

inline constexpr std::uint8_t LoneEquals[] = {'(', 'E', 'Q', 'U', 'A', 'L', 'S', ')'};
inline constexpr std::uint8_t SpacedDash[] = {Underscore, Blank};
inline constexpr std::uint8_t ClosingQuote[] = {Apostrophe, Apostrophe};

// A line end followed by `blanks` blanks and then `first`, the first byte that is no blank, starts
// a paragraph, written as the paragraph marker, when the line is indented by IndentSize blanks or
// more, or when it is empty or a TAB line (no blanks, then CR or TAB); any other line end gives
// one blank. A paragraph also closes an open quotation.
[[gnu::always_inline]] inline bool StartsParagraph(std::size_t blanks, std::uint8_t first,
                                                   const SetupCodes& codes) {
  return blanks != 0 ? blanks >= codes.IndentSize : first == Cr || first == Tab;
}

// The positions of a vector path: in[pos] is the next byte to convert, out[opos] the next byte
// to write.
struct Cursor {
  const std::uint8_t* in;
  std::size_t pos;
  std::size_t count;
  std::uint8_t* out;
  std::size_t opos;
  std::size_t size;
  bool quoteOpen;
};

// The farthest beyond the output that a vector path stores (the lanes of a copy from the next
// flagged byte on): at most the lanes of the widest walk. Convert clears them.
inline constexpr std::size_t LongestOverrun = 64;

// Converts the stretch of a block from c.pos, which holds an ordinary byte, with the vector walks
// up to `width` (not None; the AVX2 walk leaves its last windows to the SSE2 walk), as far as the
// walks go: they stop before a rule that is not settled in the block, and where the data or the
// output's room runs short.
void WalkVectors(Cursor& c, const SetupCodes& codes, VectorWidth width);

// The width the walk may take now: the widest there is, limited by SetVectorWidth.
VectorWidth WalkWidth();

}  // namespace veldor::byte_rules
