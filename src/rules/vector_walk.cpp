// The vector walk of the conversion rules: long stretches of a block taken 16 or 32 bytes to a
// register (SSE2, AVX2), with the rules it settles at once; the choice of vector width.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

#include "rules/byte_rules.h"
#include "rules/rules.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define VELDOR_AVX2 1
#include <immintrin.h>
#endif

namespace veldor {

namespace byte_rules {

namespace {

// ---------------------------------------------------------------------------------------------
// The vector paths. Long stretches of a block are converted 16 (SSE2) or 32 (AVX2) bytes at a
// time: the bytes are stored as they stand, with every control byte (below 20h other than CR and
// 04h, 7Fh, and 80h-FFh) replaced by the '*' it becomes, up to the next flagged byte, one whose
// rule writes something else or looks at more than the byte itself: CR, 04h, '"', '#', '=', and
// a blank or a dash before a blank. ApplyRule applies that rule (a line end with the indent after
// it, a quote, a spaced dash, a run) when every byte it looks at is data and it can be settled at
// once; otherwise the walk returns and the byte-by-byte loop of ConvertText applies it, waiting
// in State where the rule needs the next block. So at a block end the vector paths leave
// everything to that loop, and every block size gives the output of one single block.
// ---------------------------------------------------------------------------------------------

// The most one rule applied by ApplyRule writes: the lone-equals text.
constexpr std::size_t MostRuleOutput = sizeof LoneEquals;
// The paragraph marker's room, all of it copied by ApplyRule; or a blank in the same room.
constexpr std::size_t MarkerSize = decltype(SetupCodes::ParagraphMarker)::Capacity;
constexpr char OneBlank[MarkerSize] = {Blank};
static_assert(MarkerSize <= MostRuleOutput);

// Number of consecutive bytes equal to ch from in[start], looking at no position from limit on;
// sixteen bytes are compared at a time while all of them are before limit.
inline std::size_t RunLength(const std::uint8_t* in, std::size_t start, std::size_t limit,
                             std::uint8_t ch) {
  std::size_t at = start;
#if defined(__SSE2__)
  const __m128i want = _mm_set1_epi8(static_cast<char>(ch));
  while (at + 16 <= limit) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at));
    unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, want))) & 0xFFFFu;
    if (other != 0) return at + static_cast<unsigned>(__builtin_ctz(other)) - start;
    at += 16;
  }
#endif
  while (at < limit && in[at] == ch) ++at;
  return at - start;
}

// Applies the rule of the flagged byte at c.pos as ConvertText does with no rule waiting, and
// moves both positions on; returns false, having changed nothing, where the rule looks at a byte
// beyond the data or is not settled here. The caller ensures that in[c.pos + 1] is data and that
// there is room for MostRuleOutput bytes at c.opos. Each rule leaves in[c.pos - 1] as the byte
// consumed last, which is what the dash rule looks back at.
[[gnu::always_inline]] inline bool ApplyRule(Cursor& c, const SetupCodes& codes) {
  const std::uint8_t* in = c.in;
  std::uint8_t* out = c.out;
  const std::uint8_t b = in[c.pos];
  if (b == Cr) {
    // A line end, CR LF or a lone CR; the next line's first bytes decide what it gives. Blanks
    // there are counted up to the first byte that is no blank, which must be data: a count that
    // reaches the end of the block is left to ConvertText, which holds it in State. What the line
    // end writes is chosen without a branch, as paragraphs and plain line ends come in no
    // foreseeable order.
    std::size_t next = c.pos + 1 + (in[c.pos + 1] == Lf ? 1 : 0);
    if (next >= c.count) return false;
    const std::uint8_t first = in[next];
    std::size_t blanks = 0;
    if (first == Blank) {
      blanks = RunLength(in, next, c.count, Blank);
      if (next + blanks >= c.count) return false;
    }
    // The CR or TAB of an empty or TAB line is converted by its own rule after this one.
    const bool paragraph = StartsParagraph(blanks, first, codes);
    std::memcpy(out + c.opos, paragraph ? codes.ParagraphMarker.data() : OneBlank, MarkerSize);
    c.opos += paragraph ? codes.ParagraphMarker.length() : 1;
    c.quoteOpen = c.quoteOpen && !paragraph;
    c.pos = next + blanks;
    return true;
  }
  if (b == Quote) {
    // '"' opens a quotation, '' closes it.
    out[c.opos] = c.quoteOpen ? Apostrophe : Quote;
    out[c.opos + 1] = Apostrophe;
    c.opos += c.quoteOpen ? 2 : 1;
    c.quoteOpen = !c.quoteOpen;
    ++c.pos;
    return true;
  }
  if (b == Dash) {
    // Flagged, so a blank follows: after a blank the dash and that blank give "_ ", else the dash
    // stands. c.pos > 0: the walks start at an ordinary byte, so what they flag comes after it.
    bool spaced = in[c.pos - 1] == Blank;
    out[c.opos] = spaced ? Underscore : Dash;
    out[c.opos + 1] = Blank;
    c.opos += spaced ? 2 : 1;
    c.pos += spaced ? 2 : 1;
    return true;
  }
  if (b == Blank) {
    // Flagged, so a blank follows: a run of blanks gives one, if it ends inside the data.
    std::size_t blanks = RunLength(in, c.pos, c.count, Blank);
    if (c.pos + blanks >= c.count) return false;
    out[c.opos++] = Blank;
    c.pos += blanks;
    return true;
  }
  if (b == Equals) {
    // A lone '=' gives the lone-equals text; a run of two or more, ending inside the data, gives
    // nothing.
    std::size_t equals = RunLength(in, c.pos, c.count, Equals);
    if (equals == 1) {
      std::memcpy(out + c.opos, LoneEquals, sizeof LoneEquals);
      c.opos += sizeof LoneEquals;
    } else if (c.pos + equals >= c.count) {
      return false;
    }
    c.pos += equals;
    return true;
  }
  // '#' and 04h are dropped.
  ++c.pos;
  return true;
}

// The vector walk over a block, `Lanes::Count` bytes at a time, while the bytes it reads are data
// and the output has room for one window and one rule. The input is taken in windows at fixed
// steps. A window's test gives a mask of its flagged lanes, which are then taken one after
// another: the bytes up to the next one are copied (Count stored, those behind it overwritten
// later or cleared by Convert), its rule is applied, and the lanes the rule consumed are cleared
// from the mask. A lane's flag depends only on its byte and the next, so it holds however the
// lanes before it were consumed, and no window is tested twice.
template <class Lanes>
[[gnu::always_inline]] inline void Walk(Cursor& cursor, const SetupCodes& codes) {
  constexpr std::size_t Count = Lanes::Count;
  using Mask = typename Lanes::Mask;
  constexpr Mask All = ~Mask{0};
  Cursor c = cursor;  // a local copy: stores through the byte pointers cannot alias it
  // A window's test reads Count + 1 bytes from its start, a copy Count bytes from c.pos, which is
  // inside the window: so a window is walked while two windows of data are left.
  auto walkable = [&c](std::size_t window) { return window + 2 * Count <= c.count; };
  std::size_t window = c.pos;
  Mask ahead = walkable(window) ? Lanes::Flagged(c.in + window) : 0;
  bool going = true;
  while (going && walkable(window)) {
    Mask mask = ahead & (All << (c.pos - window));
    // The next window is tested before the rules of this one are applied, so that a branch
    // among them foretold wrong does not throw that work away.
    if (walkable(window + Count)) ahead = Lanes::Flagged(c.in + window + Count);
    for (;;) {
      if (c.opos + Count - 1 + MostRuleOutput > c.size) {
        going = false;
        break;
      }
      Lanes::Copy(c.in + c.pos, c.out + c.opos);
      if (mask == 0) {
        c.opos += window + Count - c.pos;
        c.pos = window + Count;
        break;
      }
      std::size_t flagged = window + static_cast<std::size_t>(std::countr_zero(mask));
      c.opos += flagged - c.pos;
      c.pos = flagged;
      if (!ApplyRule(c, codes)) {
        going = false;
        break;
      }
      if (c.pos >= window + Count) break;
      mask &= All << (c.pos - window);
    }
    window += Count;
    if (c.pos >= window + Count) {
      // A rule (a long run) consumed the next window too: go on where it ended.
      window = c.pos;
      if (walkable(window)) ahead = Lanes::Flagged(c.in + window);
    }
  }
  cursor = c;
}

#if defined(__SSE2__)
// The lanes of the SSE2 walk: sixteen bytes.
struct Sse2Lanes {
  static constexpr std::size_t Count = 16;
  using Mask = unsigned;

  // The mask of the flagged lanes among the bytes from in[0]: CR, 04h, '"', '#', '=', and a
  // blank or a dash followed by a blank (so the next byte is loaded too).
  [[gnu::always_inline]] static unsigned Flagged(const std::uint8_t* in) {
    const __m128i blank = _mm_set1_epi8(Blank);
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 1));
    __m128i flagged =
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(Cr)), _mm_cmpeq_epi8(v, _mm_set1_epi8(0x04)));
    flagged = _mm_or_si128(flagged, _mm_cmpeq_epi8(v, _mm_set1_epi8(Quote)));
    flagged = _mm_or_si128(flagged, _mm_cmpeq_epi8(v, _mm_set1_epi8('#')));
    flagged = _mm_or_si128(flagged, _mm_cmpeq_epi8(v, _mm_set1_epi8(Equals)));
    __m128i spacedBefore =
        _mm_or_si128(_mm_cmpeq_epi8(v, blank), _mm_cmpeq_epi8(v, _mm_set1_epi8(Dash)));
    flagged = _mm_or_si128(flagged, _mm_and_si128(spacedBefore, _mm_cmpeq_epi8(next, blank)));
    return static_cast<unsigned>(_mm_movemask_epi8(flagged));
  }

  // Stores the bytes from in[0] at out[0], each control byte as '*'. A signed compare below 20h
  // takes in 80h-FFh. CR and 04h are flagged, so the '*' stored for them is overwritten.
  [[gnu::always_inline]] static void Copy(const std::uint8_t* in, std::uint8_t* out) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    __m128i control = _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(0x20)),
                                   _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F)));
    __m128i copy =
        _mm_or_si128(_mm_and_si128(control, _mm_set1_epi8(Star)), _mm_andnot_si128(control, v));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), copy);
  }
};

static_assert(Sse2Lanes::Count <= LongestOverrun);

void CopySse2(Cursor& c, const SetupCodes& codes) {
  Walk<Sse2Lanes>(c, codes);
}
#endif

#if defined(VELDOR_AVX2)
// The lanes of the AVX2 walk: sixty-four bytes, two registers, tested and copied as in
// Sse2Lanes. The wider window means fewer windows with no flagged byte to leave early, the branch
// that is hardest to foretell on story text. (These are inlined into CopyAvx2 once Walk is; they
// cannot be forced inline into Walk itself, which is not compiled for AVX2.)
struct Avx2Lanes {
  static constexpr std::size_t Count = 64;
  using Mask = std::uint64_t;

  __attribute__((target("avx2"))) static std::uint32_t Flagged32(const std::uint8_t* in) {
    const __m256i blank = _mm256_set1_epi8(Blank);
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
    __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 1));
    __m256i flagged = _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(Cr)),
                                      _mm256_cmpeq_epi8(v, _mm256_set1_epi8(0x04)));
    flagged = _mm256_or_si256(flagged, _mm256_cmpeq_epi8(v, _mm256_set1_epi8(Quote)));
    flagged = _mm256_or_si256(flagged, _mm256_cmpeq_epi8(v, _mm256_set1_epi8('#')));
    flagged = _mm256_or_si256(flagged, _mm256_cmpeq_epi8(v, _mm256_set1_epi8(Equals)));
    __m256i spacedBefore =
        _mm256_or_si256(_mm256_cmpeq_epi8(v, blank), _mm256_cmpeq_epi8(v, _mm256_set1_epi8(Dash)));
    flagged =
        _mm256_or_si256(flagged, _mm256_and_si256(spacedBefore, _mm256_cmpeq_epi8(next, blank)));
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(flagged));
  }

  __attribute__((target("avx2"))) static Mask Flagged(const std::uint8_t* in) {
    return Flagged32(in) | static_cast<Mask>(Flagged32(in + 32)) << 32;
  }

  __attribute__((target("avx2"))) static void Copy32(const std::uint8_t* in, std::uint8_t* out) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
    __m256i control = _mm256_or_si256(_mm256_cmpgt_epi8(_mm256_set1_epi8(0x20), v),
                                      _mm256_cmpeq_epi8(v, _mm256_set1_epi8(0x7F)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        _mm256_blendv_epi8(v, _mm256_set1_epi8(Star), control));
  }

  __attribute__((target("avx2"))) static void Copy(const std::uint8_t* in, std::uint8_t* out) {
    Copy32(in, out);
    Copy32(in + 32, out + 32);
  }
};

static_assert(Avx2Lanes::Count <= LongestOverrun);

__attribute__((target("avx2"))) void CopyAvx2(Cursor& c, const SetupCodes& codes) {
  Walk<Avx2Lanes>(c, codes);
}
#endif

// The widest vector path this build and this processor have.
VectorWidth WidestAvailable() {
#if defined(VELDOR_AVX2)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return VectorWidth::Avx2;
#endif
#if defined(__SSE2__)
  return VectorWidth::Sse2;
#else
  return VectorWidth::None;
#endif
}

VectorWidth Widest() {
  static const VectorWidth widest = WidestAvailable();
  return widest;
}

// The widest vector path Convert may take (see SetVectorWidth), if the processor has it.
std::atomic<VectorWidth> WidthLimit{VectorWidth::Avx2};

}  // namespace

void WalkVectors(Cursor& c, const SetupCodes& codes, VectorWidth width) {
#if defined(VELDOR_AVX2)
  if (width == VectorWidth::Avx2) CopyAvx2(c, codes);
#endif
#if defined(__SSE2__)
  if (width != VectorWidth::None) CopySse2(c, codes);
#endif
}

VectorWidth WalkWidth() {
  return std::min(WidthLimit.load(std::memory_order_relaxed), Widest());
}

}  // namespace byte_rules

VectorWidth SetVectorWidth(VectorWidth widest) {
  using namespace byte_rules;
  VectorWidth width = std::min(widest, Widest());
  WidthLimit.store(width, std::memory_order_relaxed);
  return width;
}

}  // namespace veldor
