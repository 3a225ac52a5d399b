// veldor-convert's input encodings: UTF-8 decoded here and the single-byte encodings through a
// table of their 256 bytes; ASCII copied as it stands, each character beyond ASCII given the
// ASCII form that ICU's Latin-ASCII transform makes of it, worked out once per character, and
// only what the transform reads in context (combining marks with their letter) taken to ICU.
#include "decode.h"

#include <unicode/normalizer2.h>
#include <unicode/parseerr.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ascii_transform.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace veldor::convert {
namespace {

// The forms of the premade blocks' characters, worked out when the program was built.
struct PremadeForm {
  UChar32 code;
  std::uint8_t length;
  const char* form;
};
#include "ascii_forms.inc"

// The premade form of a character, or nullptr outside the premade blocks.
const PremadeForm* FindPremade(UChar32 code) {
  const PremadeForm* end = std::end(PremadeForms);
  const PremadeForm* found =
      std::lower_bound(std::begin(PremadeForms), end, code,
                       [](const PremadeForm& form, UChar32 wanted) { return form.code < wanted; });
  return found != end && found->code == code ? found : nullptr;
}

constexpr UChar32 Replacement = 0xFFFD;  // a byte of an invalid sequence, when lenient
constexpr UChar32 ByteOrderMark = 0xFEFF;
constexpr UChar32 NoContext = U_SENTINEL;

// A stretch of characters that the transform reads together (a letter and its combining marks)
// is held until it is whole, unless it grows this long: then it is taken in pieces, each after the
// stretch's first character.
constexpr std::size_t LongestStretch = 4096;

bool IsMark(UChar32 code) {
  return (U_GET_GC_MASK(code) & U_GC_M_MASK) != 0;
}

// Finds the first byte from `at` that is 80h or above, or, when `stopAtLf`, an LF; `end` when
// there is none.
std::size_t NextSpecial(const unsigned char* bytes, std::size_t at, std::size_t end,
                        bool stopAtLf) {
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  while (at + 16 <= end) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
    if (stopAtLf) v = _mm_or_si128(v, _mm_and_si128(_mm_cmpeq_epi8(v, lf), _mm_set1_epi8(-128)));
    if (unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(v)); mask != 0)
      return at + static_cast<unsigned>(__builtin_ctz(mask));
    at += 16;
  }
#endif
  while (at < end && bytes[at] < 0x80 && !(stopAtLf && bytes[at] == '\n')) ++at;
  return at;
}

// Decodes the UTF-8 sequence at bytes[at] (a byte 80h or above). The result is the code point
// and its length; a length of 0 means the sequence is cut by `end`, and a code point of -1 an
// invalid sequence, whose bytes (the length) are the longest start of a valid one, or 1.
struct Utf8Step {
  UChar32 code;
  std::size_t length;
};
Utf8Step DecodeUtf8(const unsigned char* bytes, std::size_t at, std::size_t end) {
  const unsigned lead = bytes[at];
  std::size_t need = 0;
  unsigned low = 0x80, high = 0xBF;  // the range of the second byte
  UChar32 code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
    code = static_cast<UChar32>(lead & 0x1F);
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    code = static_cast<UChar32>(lead & 0x0F);
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    code = static_cast<UChar32>(lead & 0x07);
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {-1, 1};
  }
  for (std::size_t i = 1; i <= need; ++i) {
    if (at + i >= end) return {-1, 0};
    const unsigned b = bytes[at + i];
    if (b < (i == 1 ? low : 0x80) || b > (i == 1 ? high : 0xBF)) return {-1, i};
    code = (code << 6) | static_cast<UChar32>(b & 0x3F);
  }
  return {code, need + 1};
}

}  // namespace

struct AsciiDecoder::State {
  Encoding encoding = Encoding::Utf8;
  bool lenient = false;
  LineEnds lineEnds = LineEnds::CrOnly;
  // Compiled when first needed (Transform()): a story of ASCII and the premade blocks' characters
  // alone never needs it.
  std::unique_ptr<icu::Transliterator> transform;
  bool transformTried = false;
  const icu::Normalizer2* nfc = nullptr;

  // What is known of each character met: its ASCII form (an offset and length in `forms`, and
  // the form's bytes themselves when it has at most four), and whether the transform reads it
  // together with the characters before it (a combining mark, or a character that composes with
  // what precedes it). Pages of 256 characters, made as needed.
  static constexpr std::uint32_t Known = 1u << 31;
  static constexpr std::uint32_t Free = 1u << 30;  // read on its own, whatever comes before it
  static constexpr std::uint32_t Mark = 1u << 29;
  static constexpr std::uint32_t Kept = 1u << 28;   // its form is in `forms`
  static constexpr std::uint32_t Quick = 1u << 27;  // free, kept, and its form in `bytes`
  static constexpr std::uint32_t LengthShift = 22;
  static constexpr std::uint32_t LongestForm = 31;
  static constexpr std::uint32_t OffsetMask = (1u << LengthShift) - 1;
  struct Entry {
    std::uint32_t bits = 0;
    std::array<char, 4> bytes{};  // the form, when Quick; unused bytes are zero
  };
  using Page = std::array<Entry, 256>;
  std::vector<std::unique_ptr<Page>> pages = std::vector<std::unique_ptr<Page>>(0x110000 / 256);
  std::string forms;

  // The single-byte encodings: the character of each byte 80h-FFh, -1 where there is none, and
  // its entry; `allFree` when every one is a free character with a known form.
  std::array<UChar32, 128> upper{};
  std::array<Entry, 128> upperEntry{};
  bool allFree = false;
  // The one byte of each such byte's form, -1 where the form is of another length or the byte
  // stands for no free character; and whether it stands for a free character.
  std::array<int, 128> oneByte{};
  std::array<bool, 128> freeByte{};
  // The one-byte forms again, 0 for the other bytes, for the wide way, which the processor must
  // be able to take.
  std::array<char, 128> oneByteForms{};
  bool wide = false;
  // The entries of the characters of two-byte UTF-8 sequences, by lead and following byte.
  std::array<Entry, 30 * 64> twoByte{};
  std::array<Entry, 4 * 64> punctuation{};

  // The wide way through UTF-8 writes, in one pass over a window, the forms of the two-byte
  // characters and of general punctuation that fit in the bytes of their own sequence, and makes
  // lone LFs CRs. Each such sequence (or lone LF) has its form here, learnt the first time a
  // window holds it: the form's bytes, how many of them, the sequence's length, whether the wide
  // way may write it, and whether the character is read on its own.
  static constexpr std::uint8_t WideUsable = 0, WideUnknown = 1, WideUnusable = 2;
  struct WideForm {
    std::array<char, 4> form{};
    std::uint8_t length = 0;
    std::uint8_t sequence = 1;
    std::uint8_t state = WideUnknown;
    std::uint8_t free = 0;
  };
  static constexpr std::size_t WidePunctuation = 30 * 64;
  static constexpr std::size_t WideLoneLf = WidePunctuation + 4 * 64;
  std::array<WideForm, WideLoneLf + 1> wideForms{};
  bool wideUtf8 = false;
  // The narrow way is quicker where sequences are sparse (a window holds one at most: it writes
  // it where it stands), the wide way where they are dense. Each call counts the sequences the
  // quick ways write, and the next takes the wide way if there was at least one in every
  // DenseSpan bytes.
  static constexpr std::size_t DenseSpan = 32;
  std::size_t sequencesSeen = 0;
  bool dense = false;

  // The story so far.
  std::uint64_t before = 0;  // bytes of the story taken before the current call
  std::uint64_t invalidAt = 0;
  bool atStart = true;
  std::array<unsigned char, 4> cut{};  // a UTF-8 sequence cut by the end of the last call
  std::size_t cutCount = 0;
  bool lastWasCr = false;  // the last character was a CR
  // The characters beyond ASCII the transform must still see together, and the character before
  // them (its context); `runStart`: they begin a run of characters beyond ASCII.
  // A free character with a known form is held alone in `pending` (-1: none) while `stretch` is
  // empty.
  std::vector<UChar32> stretch;
  UChar32 pending = -1;
  Entry pendingEntry;
  UChar32 context = NoContext;
  bool runStart = false;

  // Where the text goes: the room of the current call, [outAt, outEnd), and after it what did
  // not fit, held from `spillAt` on for the next call.
  char* outAt = nullptr;
  char* outEnd = nullptr;
  std::string spill;
  std::size_t spillAt = 0;
  std::string transformed;  // the transform's text of one stretch

  void Put(const char* text, std::size_t length) {
    std::size_t fit = 0;
    if (spillAt == spill.size()) {
      fit = std::min(length, static_cast<std::size_t>(outEnd - outAt));
      std::memcpy(outAt, text, fit);
      outAt += fit;
    }
    spill.append(text + fit, length - fit);
  }
  void Put(char c) { Put(&c, 1); }

  // The room is full, or text is held for the next call: no more bytes of the story are taken.
  bool Full() const { return outAt == outEnd || spillAt < spill.size(); }

  // Nothing is held for the transform: the next character beyond ASCII can be written at once.
  bool Clean() const { return pending < 0 && stretch.empty(); }

  Entry Find(UChar32 code) {
    const std::unique_ptr<Page>& page = pages[static_cast<std::size_t>(code) >> 8];
    if (page) {
      const Entry& entry = (*page)[static_cast<std::size_t>(code) & 0xFF];
      if (entry.bits != 0) return entry;
    }
    return Learned(code);
  }

  [[gnu::noinline]] Entry Learned(UChar32 code) {
    std::unique_ptr<Page>& page = pages[static_cast<std::size_t>(code) >> 8];
    if (!page) page = std::make_unique<Page>();
    Entry& entry = (*page)[static_cast<std::size_t>(code) & 0xFF];
    entry = Learn(code);
    return entry;
  }

  // The transform, compiled at the first call. The build compiled it from the same ICU to work
  // out the premade forms, so it fails only if ICU's data changed since; the characters it was
  // needed for then have no ASCII form, and the run says so once.
  icu::Transliterator* Transform() {
    if (!transformTried) {
      transformTried = true;
      std::string error;
      transform = MakeTransform(&error);
      if (!transform) std::fprintf(stderr, "veldor-convert: %s\n", error.c_str());
    }
    return transform.get();
  }

  // The transform's form of one character on its own.
  Entry Learn(UChar32 code) {
    Entry entry;
    entry.bits = Known;
    const bool mark = IsMark(code);
    if (mark) entry.bits |= Mark;
    if (!mark && nfc->hasBoundaryBefore(code)) entry.bits |= Free;
    std::string form;
    if (const PremadeForm* premade = FindPremade(code)) {
      form.assign(premade->form, premade->length);
    } else if (icu::Transliterator* t = Transform()) {
      form = FormAlone(*t, code);
    } else {
      form = NoAsciiForm;
    }
    if (form.size() <= LongestForm && forms.size() + form.size() <= OffsetMask) {
      entry.bits |= Kept | static_cast<std::uint32_t>(form.size()) << LengthShift |
                    static_cast<std::uint32_t>(forms.size());
      forms += form;
      if ((entry.bits & Free) != 0 && form.size() <= entry.bytes.size()) {
        entry.bits |= Quick;
        std::memcpy(entry.bytes.data(), form.data(), form.size());
      }
    }
    return entry;
  }

  static std::size_t FormLength(const Entry& entry) {
    return (entry.bits >> LengthShift) & LongestForm;
  }

  void PutForm(const Entry& entry) {
    Put(forms.data() + (entry.bits & OffsetMask), FormLength(entry));
  }

  // Writes what is held: the one free character, or the stretch (see SettleStretch).
  void Settle(bool runEnds) {
    if (pending >= 0) {
      PutForm(pendingEntry);
      context = pending;
      pending = -1;
    } else if (!stretch.empty()) {
      SettleStretch(runEnds);
    }
  }

  // Writes the held stretch. `runEnds`: an ASCII character or the end of the story follows it.
  // One character that the transform reads on its own (one that is free, or a whole stretch
  // beyond ASCII that is no mark) has its known form, or goes through the transform alone; any
  // other stretch goes through the transform after its context.
  [[gnu::noinline]] void SettleStretch(bool runEnds) {
    bool alone = false;
    if (stretch.size() == 1) {
      Entry entry = Find(stretch[0]);
      alone = (entry.bits & Free) != 0 || (runEnds && runStart && (entry.bits & Mark) == 0);
      if (alone && (entry.bits & Kept) != 0) {
        PutForm(entry);
        context = stretch[0];
        stretch.clear();
        return;
      }
    }
    icu::UnicodeString piece;
    if (!alone && context != NoContext) piece.append(context);
    const int32_t start = piece.length();
    for (UChar32 code : stretch) piece.append(code);
    UTransPosition position{0, piece.length(), start, piece.length()};
    transformed.clear();
    if (icu::Transliterator* t = Transform()) {
      t->finishTransliteration(piece, position);
      AppendOutput(piece, start, transformed);
    } else {
      transformed.append(stretch.size(), NoAsciiForm);
    }
    Put(transformed.data(), transformed.size());
    context = stretch.back();
    stretch.clear();
  }

  // Takes one character beyond ASCII.
  void Take(UChar32 code) {
    if (atStart) {
      atStart = false;
      if (code == ByteOrderMark && encoding == Encoding::Utf8) return;
    }
    lastWasCr = false;
    Entry entry = Find(code);
    if ((entry.bits & (Free | Kept)) == (Free | Kept)) {
      // Held until the next character shows whether marks follow it.
      Settle(false);
      pending = code;
      pendingEntry = entry;
      return;
    }
    if (pending >= 0) {
      stretch.push_back(pending);
      pending = -1;
    }
    if ((entry.bits & Free) != 0) {
      Settle(false);
    } else if (stretch.empty()) {
      runStart = context < 0x80;  // after ASCII, or at the story's start
    }
    if (stretch.size() >= LongestStretch) {
      // Taken in pieces: the rest after the stretch's first character.
      UChar32 first = stretch[0];
      Settle(false);
      context = first;
    }
    stretch.push_back(code);
  }

  // Copies as many of the ASCII bytes [at, end) as there is room for, and tells how many; only
  // the last byte of them may be an LF where LF ends lines too: a lone one becomes a CR.
  std::size_t CopyAscii(const unsigned char* bytes, std::size_t at, std::size_t end) {
    if (at == end) return 0;
    Settle(true);
    if (Full()) return 0;
    end = std::min(end, at + static_cast<std::size_t>(outEnd - outAt));
    atStart = false;
    std::memcpy(outAt, bytes + at, end - at);
    outAt += end - at;
    const bool crBefore = end - 1 > at ? bytes[end - 2] == '\r' : lastWasCr;
    if (lineEnds == LineEnds::CrOrLf && bytes[end - 1] == '\n' && !crBefore) outAt[-1] = '\r';
    lastWasCr = bytes[end - 1] == '\r';
    context = bytes[end - 1];
    return end - at;
  }

  // A byte of an invalid sequence at `offset` in the story: one Replacement when lenient,
  // otherwise the end of the decoding.
  bool Invalid(std::uint64_t offset, std::size_t count) {
    if (!lenient) {
      invalidAt = offset;
      return false;
    }
    for (std::size_t i = 0; i < count; ++i) Take(Replacement);
    return true;
  }

  // The entry of the character of a two-byte UTF-8 sequence, from a table of its own, so that the
  // commonest characters beyond ASCII are found with one look.
  Entry TwoByte(unsigned lead, unsigned next) {
    Entry& entry = twoByte[(lead - 0xC2) << 6 | (next & 0x3F)];
    if (entry.bits == 0) entry = Find(static_cast<UChar32>((lead & 0x1F) << 6 | (next & 0x3F)));
    return entry;
  }

  // The same for the general punctuation of stories, U+2000-U+20FF (quotes, dashes, spaces).
  Entry Punctuation(unsigned second, unsigned third) {
    Entry& entry = punctuation[(second & 0x03) << 6 | (third & 0x3F)];
    if (entry.bits == 0)
      entry = Find(static_cast<UChar32>(0x2000 | (second & 0x3F) << 6 | (third & 0x3F)));
    return entry;
  }

  // What the quick ways leave behind them when they have gone from `from` to `at`: the state
  // the next bytes are read in. `last`: the last character beyond ASCII written.
  void Passed(const unsigned char* bytes, std::size_t from, std::size_t at, UChar32 last) {
    if (at == from) return;
    atStart = false;
    const unsigned final = bytes[at - 1];
    lastWasCr = final == '\r';
    context = final < 0x80 ? static_cast<UChar32>(final) : last;
  }

#if defined(__SSE2__)
  // The 16 bytes at `at` as they are written: each lone LF a CR where LF ends lines too. The byte
  // before them comes from the story, or from the state at the start of the bytes.
  __m128i Written(const unsigned char* bytes, std::size_t at, __m128i v, bool lfEnds) const {
    if (!lfEnds) return v;
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i previous =
        at > 0 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at - 1))
               : _mm_or_si128(_mm_slli_si128(v, 1), _mm_cvtsi32_si128(lastWasCr ? '\r' : 0));
    const __m128i lone = _mm_andnot_si128(_mm_cmpeq_epi8(previous, cr), _mm_cmpeq_epi8(v, lf));
    return _mm_or_si128(_mm_andnot_si128(lone, v), _mm_and_si128(lone, cr));
  }
#endif

  // The wide way from `at`, and each 32-byte window it leaves the quick way, the wide way going
  // on once the quick way has passed that window; where the quick way stopped within one.
  template <typename Wide, typename Quick>
  static std::size_t WideThenQuick(std::size_t at, const Wide& wide, const Quick& quick) {
    std::size_t left;
    do {
      left = wide(at);
      at = quick(left, left + 32);
    } while (at >= left + 32);
    return at;
  }

  // The quick way through UTF-8 from `at` while nothing is held and the room has space: 16 bytes
  // at a time are copied as they stand, and each character beyond ASCII that is read on its own,
  // and is not followed by one that is read with it, is written at once from its entry. It stops
  // before the first character that needs more (returning where), and near the end of the bytes
  // or of the room.
  std::size_t QuickUtf8(const unsigned char* bytes, std::size_t at, std::size_t count,
                        std::size_t stop = SIZE_MAX) {
#if defined(__SSE2__)
    constexpr std::size_t Ahead = 32;  // a window, a character and the next after it
    constexpr std::ptrdiff_t Slack = 48;
    const std::size_t from = at;
    const bool lfEnds = lineEnds == LineEnds::CrOrLf;
    char* out = outAt;
    UChar32 last = context;
    while (at + Ahead <= count && outEnd - out >= Slack && at < stop) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), Written(bytes, at, v, lfEnds));
      const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(v));
      if (high == 0) {
        at += 16;
        out += 16;
        continue;
      }
      const unsigned skip = static_cast<unsigned>(__builtin_ctz(high));
      at += skip;
      out += skip;
      const unsigned lead = bytes[at];
      Entry entry;
      std::size_t length;
      UChar32 code;
      if (lead - 0xC2 < 30 && (bytes[at + 1] & 0xC0) == 0x80) {
        entry = TwoByte(lead, bytes[at + 1]);
        code = static_cast<UChar32>((lead & 0x1F) << 6 | (bytes[at + 1] & 0x3F));
        length = 2;
      } else if (lead == 0xE2 && bytes[at + 1] - 0x80u < 4 && (bytes[at + 2] & 0xC0) == 0x80) {
        entry = Punctuation(bytes[at + 1], bytes[at + 2]);
        code = static_cast<UChar32>(0x2000 | (bytes[at + 1] & 0x3F) << 6 | (bytes[at + 2] & 0x3F));
        length = 3;
      } else {
        Utf8Step step = DecodeUtf8(bytes, at, count);
        if (step.code < 0) break;
        entry = Find(step.code);
        code = step.code;
        length = step.length;
      }
      if ((entry.bits & Quick) == 0) break;
      if (const unsigned after = bytes[at + length]; after >= 0x80) {
        // Written now only if the next character is read on its own too.
        if (after - 0xC2 < 30 && (bytes[at + length + 1] & 0xC0) == 0x80) {
          if ((TwoByte(after, bytes[at + length + 1]).bits & Free) == 0) break;
        } else {
          Utf8Step next = DecodeUtf8(bytes, at + length, count);
          if (next.code < 0 || (Find(next.code).bits & Free) == 0) break;
        }
      }
      std::memcpy(out, entry.bytes.data(), entry.bytes.size());
      out += FormLength(entry);
      at += length;
      last = code;
      ++sequencesSeen;
    }
    outAt = out;
    Passed(bytes, from, at, last);
#endif
    return at;
  }

  // The quick way through a single-byte encoding, 16 bytes at a time (see QuickUtf8), up to
  // `stop` at most: each byte beyond ASCII whose form is one byte is put in its place.
  std::size_t QuickBytes(const unsigned char* bytes, std::size_t at, std::size_t count,
                         std::size_t stop = SIZE_MAX) {
#if defined(__SSE2__)
    constexpr std::size_t Ahead = 32;
    constexpr std::ptrdiff_t Slack = 48;
    const std::size_t from = at;
    const bool lfEnds = lineEnds == LineEnds::CrOrLf;
    char* out = outAt;
    // A byte's character is written at once only if the next is read on its own too.
    auto freeAfter = [&](std::size_t i) {
      return allFree || bytes[i + 1] < 0x80 || freeByte[bytes[i + 1] - 0x80];
    };
    while (at + Ahead <= count && outEnd - out >= Slack && at < stop) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), Written(bytes, at, v, lfEnds));
      unsigned high = static_cast<unsigned>(_mm_movemask_epi8(v));
      while (high != 0) {
        const unsigned i = static_cast<unsigned>(__builtin_ctz(high));
        const int form = oneByte[bytes[at + i] - 0x80];
        if (form < 0 || !freeAfter(at + i)) break;
        out[i] = static_cast<char>(form);
        high &= high - 1;
      }
      if (high == 0) {
        at += 16;
        out += 16;
        continue;
      }
      // A form of another length, at the first byte left.
      const unsigned skip = static_cast<unsigned>(__builtin_ctz(high));
      at += skip;
      out += skip;
      const Entry entry = upperEntry[bytes[at] - 0x80];
      if ((entry.bits & Quick) == 0 || !freeAfter(at)) break;
      std::memcpy(out, entry.bytes.data(), entry.bytes.size());
      out += FormLength(entry);
      ++at;
    }
    outAt = out;
    Passed(bytes, from, at, at > from && bytes[at - 1] >= 0x80 ? upper[bytes[at - 1] - 0x80] : 0);
#endif
    return at;
  }

#if defined(__x86_64__)
  // The single-byte encodings where every byte beyond ASCII is a free character: 32 bytes at a
  // time, each byte beyond ASCII given the one byte of its form by table look-ups in the vector,
  // without a branch for the bytes. It stops at the first window holding a byte whose form is of
  // another length (returning where), and near the end of the bytes or of the room.
  [[gnu::target("avx2")]] std::size_t WideBytes(const unsigned char* bytes, std::size_t at,
                                                std::size_t count) {
    constexpr std::ptrdiff_t Slack = 64;
    const std::size_t from = at;
    const bool lfEnds = lineEnds == LineEnds::CrOrLf;
    const __m256i lf = _mm256_set1_epi8('\n');
    const __m256i cr = _mm256_set1_epi8('\r');
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i zero = _mm256_setzero_si256();
    __m256i tables[8];
    for (std::size_t k = 0; k < 8; ++k)
      tables[k] = _mm256_broadcastsi128_si256(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(oneByteForms.data() + 16 * k)));
    char* out = outAt;
    while (at + 64 <= count && outEnd - out >= Slack) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + at));
      __m256i written = v;
      {
        const unsigned high = static_cast<unsigned>(_mm256_movemask_epi8(v));
        const __m256i low = _mm256_and_si256(v, nibble);
        const __m256i row = _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble);
        __m256i found = zero;
        for (std::size_t k = 0; k < 8; ++k) {
          const __m256i inRow = _mm256_cmpeq_epi8(row, _mm256_set1_epi8(static_cast<char>(8 + k)));
          found =
              _mm256_or_si256(found, _mm256_and_si256(_mm256_shuffle_epi8(tables[k], low), inRow));
        }
        const unsigned other =
            static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(found, zero))) & high;
        if (other != 0) break;
        // The last byte's character waits if the next is read with it (or is no character).
        if (const unsigned next = bytes[at + 32];
            (high >> 31) != 0 && next >= 0x80 && !freeByte[next - 0x80])
          break;
        written = _mm256_blendv_epi8(v, found, v);
      }
      if (lfEnds) {
        const __m256i previous =
            at > 0 ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + at - 1))
                   : _mm256_set_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 15)),
                                      _mm_or_si128(_mm_slli_si128(_mm256_castsi256_si128(v), 1),
                                                   _mm_cvtsi32_si128(lastWasCr ? '\r' : 0)));
        const __m256i lone =
            _mm256_andnot_si256(_mm256_cmpeq_epi8(previous, cr), _mm256_cmpeq_epi8(v, lf));
        written = _mm256_blendv_epi8(written, cr, lone);
      }
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), written);
      at += 32;
      out += 32;
    }
    outAt = out;
    Passed(bytes, from, at, at > from && bytes[at - 1] >= 0x80 ? upper[bytes[at - 1] - 0x80] : 0);
    return at;
  }
#endif

#if defined(__x86_64__)
  // Where a sequence's wide form is kept: a two-byte sequence by its two bytes, general
  // punctuation (E2 80-83 xx) by its last two, a lone LF at the end. Without a branch, so that
  // the wide way's loop over a window's sequences is not slowed by their mixture.
  static std::size_t WideKey(const unsigned char* s) {
    const unsigned b0 = s[0], b1 = s[1], b2 = s[2];
    std::size_t key = (b0 - 0xC2u) << 6 | (b1 & 0x3Fu);
    key = b0 == 0xE2 ? WidePunctuation + ((b1 & 0x03u) << 6 | (b2 & 0x3Fu)) : key;
    return b0 == '\n' ? WideLoneLf : key;
  }

  // Whether the bytes at `s` are a sequence the wide way knows of: two bytes, or general
  // punctuation.
  static bool WideSequence(const unsigned char* s) {
    return (s[0] - 0xC2u < 30 && (s[1] & 0xC0) == 0x80) ||
           (s[0] == 0xE2 && (s[1] & 0xFC) == 0x80 && (s[2] & 0xC0) == 0x80);
  }

  // Works out the wide form of the sequence at `s` (one WideSequence knows of); false when it
  // was known already.
  bool LearnWide(const unsigned char* s) {
    WideForm& f = wideForms[WideKey(s)];
    if (f.state != WideUnknown) return false;
    const bool general = s[0] == 0xE2;
    const Entry entry = general ? Punctuation(s[1], s[2]) : TwoByte(s[0], s[1]);
    f.sequence = general ? 3 : 2;
    f.free = (entry.bits & Free) != 0 ? 1 : 0;
    f.state = WideUnusable;
    if ((entry.bits & Quick) != 0 && FormLength(entry) <= f.sequence) {
      std::memcpy(f.form.data(), entry.bytes.data(), f.form.size());
      f.length = static_cast<std::uint8_t>(FormLength(entry));
      f.state = WideUsable;
    }
    return true;
  }

  // Whether the character at `s`, which follows a window ending in a character beyond ASCII,
  // lets that character be written now: it must be read on its own.
  std::uint8_t NextState(const unsigned char* s) const {
    if (!WideSequence(s)) return WideUnusable;
    const WideForm& f = wideForms[WideKey(s)];
    if (f.state == WideUnknown) return WideUnknown;
    return f.free != 0 ? WideUsable : WideUnusable;
  }

  // The character beyond ASCII that ends the bytes [from, at), when one does.
  static UChar32 LastCode(const unsigned char* bytes, std::size_t from, std::size_t at) {
    if (at == from || bytes[at - 1] < 0x80) return 0;
    std::size_t lead = at - 1;
    while (lead > from && (bytes[lead] & 0xC0) == 0x80) --lead;
    return DecodeUtf8(bytes, lead, at).code;
  }

  // The wide way through UTF-8, 32 bytes at a time while nothing is held: a window of ASCII is
  // copied as it stands; in a window whose every byte beyond ASCII belongs to a two-byte
  // character or general punctuation (a sequence may run past the window's end) whose form fits
  // in its own bytes, the text between the sequences and lone LFs is copied and each writes its
  // form, in one loop over them. It stops at the first window holding anything else, or whose
  // last character is followed by one read with it (returning where), and near the end of the
  // bytes or of the room.
  [[gnu::target("avx2,bmi,popcnt")]] std::size_t WideUtf8(const unsigned char* bytes,
                                                          std::size_t at, std::size_t count) {
    constexpr std::ptrdiff_t Slack = 128;
    const std::size_t from = at;
    const bool lfEnds = lineEnds == LineEnds::CrOrLf;
    const __m256i lf = _mm256_set1_epi8('\n');
    const __m256i cr = _mm256_set1_epi8('\r');
    const __m256i lowestLead = _mm256_set1_epi8(static_cast<char>(0xC1));
    const __m256i pastLead = _mm256_set1_epi8(static_cast<char>(0xE0));
    const __m256i pastContinuation = _mm256_set1_epi8(static_cast<char>(0xC0));
    const __m256i punctuationLead = _mm256_set1_epi8(static_cast<char>(0xE2));
    const __m256i punctuationRow = _mm256_set1_epi8(static_cast<char>(0xFC));
    const __m256i firstRow = _mm256_set1_epi8(static_cast<char>(0x80));
    char* out = outAt;
    // The byte before the window tells a lone LF. The window's sequences may reach two bytes past
    // it, the text after the last is copied 32 bytes at a time from there, and the character
    // after the window is read: all within the bytes given.
    constexpr std::size_t Ahead = 72;
    while (at > 0 && at + Ahead <= count && outEnd - out >= Slack) {
      const unsigned char* in = bytes + at;
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
      const auto high = static_cast<std::uint32_t>(_mm256_movemask_epi8(v));
      std::uint32_t lone = 0;
      if (lfEnds) {
        const __m256i previous = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in - 1));
        lone = static_cast<std::uint32_t>(_mm256_movemask_epi8(
            _mm256_andnot_si256(_mm256_cmpeq_epi8(previous, cr), _mm256_cmpeq_epi8(v, lf))));
      }
      if ((high | lone) == 0) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v);
        at += 32;
        out += 32;
        continue;
      }
      // Bytes compared as signed: continuations are 80h-BFh, below C0h; two-byte leads C2h-DFh.
      const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 1));
      const __m256i after = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 2));
      const __m256i continued = _mm256_cmpgt_epi8(pastContinuation, next);
      const __m256i twoLead =
          _mm256_and_si256(_mm256_cmpgt_epi8(v, lowestLead), _mm256_cmpgt_epi8(pastLead, v));
      const auto two =
          static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(twoLead, continued)));
      const __m256i isPunctuation = _mm256_and_si256(
          _mm256_and_si256(_mm256_cmpeq_epi8(v, punctuationLead),
                           _mm256_cmpeq_epi8(_mm256_and_si256(next, punctuationRow), firstRow)),
          _mm256_cmpgt_epi8(pastContinuation, after));
      const auto three = static_cast<std::uint32_t>(_mm256_movemask_epi8(isPunctuation));
      const std::uint64_t covered = two | std::uint64_t{two} << 1 | three |
                                    std::uint64_t{three} << 1 | std::uint64_t{three} << 2;
      if ((high & ~static_cast<std::uint32_t>(covered)) != 0) break;
      const std::size_t end =
          at + 32 + static_cast<std::size_t>(__builtin_popcountll(covered >> 32));
      // The text before each sequence or lone LF, then its form; then the text after the last.
      std::uint32_t events = two | three | lone;
      const unsigned char* source = in;
      char* o = out;
      std::uint8_t state = WideUsable;
      while (events != 0) {
        const unsigned char* s = in + __builtin_ctz(events);
        events &= events - 1;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source)));
        o += s - source;
        const WideForm& f = wideForms[WideKey(s)];
        std::memcpy(o, f.form.data(), f.form.size());
        o += f.length;
        source = s + f.sequence;
        state |= f.state;
      }
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(o),
                          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source)));
      o += bytes + end - source;
      if (bytes[end - 1] >= 0x80 && bytes[end] >= 0x80) state |= NextState(bytes + end);
      if (state != WideUsable) {
        // Forms not yet learnt are learnt and the window is taken again; anything else is left
        // to the narrow way.
        bool learnt = false;
        if ((state & WideUnknown) != 0) {
          for (std::uint32_t leads = two | three; leads != 0; leads &= leads - 1)
            learnt |= LearnWide(in + __builtin_ctz(leads));
          if (bytes[end - 1] >= 0x80 && WideSequence(bytes + end)) learnt |= LearnWide(bytes + end);
        }
        if (learnt) continue;
        break;
      }
      out = o;
      at = end;
      sequencesSeen += static_cast<std::size_t>(__builtin_popcount(two | three));
    }
    outAt = out;
    Passed(bytes, from, at, LastCode(bytes, from, at));
    return at;
  }
#endif

  // Decodes from `at` until the bytes end or the room is full; the bytes taken in *taken.
  bool DecodeUtf8Block(const unsigned char* bytes, std::size_t count, bool last,
                       std::size_t* taken) {
    std::size_t at = 0;
    *taken = 0;
    if (cutCount > 0) {
      // The sequence cut by the last call, completed by the bytes of this one. Its held bytes
      // are a lead byte and valid continuations, so it ends in this call's bytes.
      std::array<unsigned char, 8> joined{};
      std::memcpy(joined.data(), cut.data(), cutCount);
      const std::size_t more = std::min<std::size_t>(count, joined.size() - cutCount);
      std::memcpy(joined.data() + cutCount, bytes, more);
      Utf8Step step = DecodeUtf8(joined.data(), 0, cutCount + more);
      const std::uint64_t start = before - cutCount;
      if (step.length == 0 && !last) {  // still cut: this call brought too few bytes
        std::memcpy(cut.data() + cutCount, bytes, count);
        cutCount += count;
        before += count;
        *taken = count;
        return true;
      }
      if (step.length == 0) step.length = cutCount + more;  // cut by the story's end
      if (step.code < 0) {
        if (!Invalid(start, step.length)) return false;
      } else {
        Take(step.code);
      }
      at = step.length - cutCount;
      cutCount = 0;
    }
    const bool lfEnds = lineEnds == LineEnds::CrOrLf;
    bool valid = true;
    while (at < count && !Full()) {
      if (!atStart && Clean()) {
#if defined(__x86_64__)
        if (wideUtf8 && dense)
          at = WideThenQuick(
              at, [&](std::size_t from) { return WideUtf8(bytes, from, count); },
              [&](std::size_t from, std::size_t stop) {
                return QuickUtf8(bytes, from, count, stop);
              });
#endif
        at = QuickUtf8(bytes, at, count);
        if (at == count || Full()) break;
      }
      if (bytes[at] < 0x80) {
        std::size_t plain = NextSpecial(bytes, at, count, lfEnds);
        if (plain < count && bytes[plain] == '\n') ++plain;  // an LF is copied with the ASCII
        at += CopyAscii(bytes, at, plain);
        continue;
      }
      while (at < count && bytes[at] >= 0x80 && !Full()) {
        Utf8Step step = DecodeUtf8(bytes, at, count);
        if (step.length == 0) {
          if (!last) {
            cutCount = count - at;
            std::memcpy(cut.data(), bytes + at, cutCount);
            at = count;
            break;
          }
          step.length = count - at;
        }
        if (step.code < 0) {
          if (!Invalid(before + at, step.length)) {
            valid = false;
            break;
          }
        } else {
          Take(step.code);
        }
        at += step.length;
      }
      if (!valid) break;
    }
    before += at;
    *taken = at;
    dense = sequencesSeen * DenseSpan >= at;
    sequencesSeen = 0;
    return valid;
  }

  bool DecodeSingleByteBlock(const unsigned char* bytes, std::size_t count, std::size_t* taken) {
    const bool lfEnds = lineEnds == LineEnds::CrOrLf;
    std::size_t at = 0;
    bool valid = true;
    while (at < count && !Full() && valid) {
      if (!atStart && Clean()) {
#if defined(__x86_64__)
        if (wide)
          at = WideThenQuick(
              at, [&](std::size_t from) { return WideBytes(bytes, from, count); },
              [&](std::size_t from, std::size_t stop) {
                return QuickBytes(bytes, from, count, stop);
              });
#endif
        at = QuickBytes(bytes, at, count);
        if (at == count || Full()) break;
      }
      if (bytes[at] < 0x80) {
        std::size_t plain = NextSpecial(bytes, at, count, lfEnds);
        if (plain < count && bytes[plain] == '\n') ++plain;
        at += CopyAscii(bytes, at, plain);
        continue;
      }
      if (allFree) {
        // No byte's character is read with its neighbours: each has its form at once.
        for (; at < count && bytes[at] >= 0x80 && !Full(); ++at)
          PutForm(upperEntry[bytes[at] - 0x80]);
        lastWasCr = false;
        atStart = false;
        context = upper[bytes[at - 1] - 0x80];
        continue;
      }
      for (; at < count && bytes[at] >= 0x80 && !Full(); ++at) {
        UChar32 code = upper[bytes[at] - 0x80];
        if (code < 0) {
          if (!Invalid(before + at, 1)) {
            valid = false;
            break;
          }
        } else {
          Take(code);
        }
      }
    }
    before += at;
    *taken = at;
    return valid;
  }

  // The character of each byte 80h-FFh of a single-byte encoding, from ICU's converter.
  bool LearnBytes(std::string* error) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(EncodingName(encoding), &status);
    if (U_FAILURE(status) || converter == nullptr) {
      *error = std::string("ICU has no converter for ") + EncodingName(encoding) + ": " +
               u_errorName(status);
      return false;
    }
    ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    for (int b = 0x80; b <= 0xFF; ++b) {
      const char byte = static_cast<char>(b);
      std::array<UChar, 4> units{};
      status = U_ZERO_ERROR;
      ucnv_resetToUnicode(converter);
      int32_t length = ucnv_toUChars(converter, units.data(), static_cast<int32_t>(units.size()),
                                     &byte, 1, &status);
      UChar32 code = -1;
      if (U_SUCCESS(status) && length > 0) U16_GET(units.data(), 0, 0, length, code);
      upper[static_cast<std::size_t>(b - 0x80)] = code;
    }
    ucnv_close(converter);
    return true;
  }
};

AsciiDecoder::AsciiDecoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
AsciiDecoder::~AsciiDecoder() = default;

std::unique_ptr<AsciiDecoder> AsciiDecoder::Create(Encoding encoding, bool lenient,
                                                   LineEnds lineEnds, std::string* error) {
  auto state = std::make_unique<State>();
  state->encoding = encoding;
  state->lenient = lenient;
  state->lineEnds = lineEnds;
  if (encoding != Encoding::Utf8 && !state->LearnBytes(error)) return nullptr;
  UErrorCode status = U_ZERO_ERROR;
  state->nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status) || state->nfc == nullptr) {
    *error = std::string("ICU has no NFC normalizer: ") + u_errorName(status);
    return nullptr;
  }
  if (encoding != Encoding::Utf8) {
    state->allFree = true;
    for (std::size_t i = 0; i < state->upper.size(); ++i) {
      state->oneByte[i] = -1;
      if (state->upper[i] < 0) {
        state->allFree = false;
        continue;
      }
      state->upperEntry[i] = state->Find(state->upper[i]);
      const State::Entry& entry = state->upperEntry[i];
      state->freeByte[i] = (entry.bits & State::Free) != 0;
      state->oneByte[i] =
          (entry.bits & State::Quick) != 0 && State::FormLength(entry) == 1 && entry.bytes[0] != 0
              ? static_cast<unsigned char>(entry.bytes[0])
              : -1;
      if ((state->upperEntry[i].bits & (State::Free | State::Kept)) != (State::Free | State::Kept))
        state->allFree = false;
    }
  }
#if defined(__x86_64__)
  if (encoding == Encoding::Utf8 && __builtin_cpu_supports("avx2") &&
      __builtin_cpu_supports("bmi")) {
    state->wideUtf8 = true;
    State::WideForm& lf = state->wideForms[State::WideLoneLf];
    lf.form[0] = '\r';
    lf.length = 1;
    lf.state = State::WideUsable;
    lf.free = 1;
  }
#endif
  if (encoding != Encoding::Utf8) {
    for (std::size_t i = 0; i < state->oneByte.size(); ++i)
      state->oneByteForms[i] = static_cast<char>(std::max(state->oneByte[i], 0));
#if defined(__x86_64__)
    state->wide = __builtin_cpu_supports("avx2");
#endif
  }
  std::unique_ptr<AsciiDecoder> decoder(new AsciiDecoder(std::move(state)));
  decoder->Start();
  return decoder;
}

void AsciiDecoder::Start() {
  State& s = *state_;
  s.before = 0;
  s.invalidAt = 0;
  s.atStart = true;
  s.cutCount = 0;
  s.lastWasCr = false;
  s.stretch.clear();
  s.pending = -1;
  s.context = NoContext;
  s.runStart = false;
  s.spill.clear();
  s.spillAt = 0;
  s.dense = false;
  s.sequencesSeen = 0;
}

std::uint64_t AsciiDecoder::InvalidAt() const {
  return state_->invalidAt;
}

bool AsciiDecoder::Holding() const {
  return state_->spillAt < state_->spill.size();
}

bool AsciiDecoder::Decode(const char* bytes, std::size_t count, bool last, char* out,
                          std::size_t room, Step& step) {
  State& s = *state_;
  s.outAt = out;
  s.outEnd = out + room;
  step = Step{};
  if (s.spillAt < s.spill.size()) {
    const std::size_t n = std::min(room, s.spill.size() - s.spillAt);
    std::copy_n(s.spill.data() + s.spillAt, n, out);
    s.outAt += n;
    s.spillAt += n;
    if (s.spillAt < s.spill.size()) {
      step.put = n;
      return true;
    }
    s.spill.clear();
    s.spillAt = 0;
  }
  const auto* data = reinterpret_cast<const unsigned char*>(bytes);
  bool valid = s.encoding == Encoding::Utf8 ? s.DecodeUtf8Block(data, count, last, &step.taken)
                                            : s.DecodeSingleByteBlock(data, count, &step.taken);
  if (valid && last && step.taken == count) s.Settle(true);
  step.put = static_cast<std::size_t>(s.outAt - out);
  return valid;
}

bool AsciiDecoder::Decode(const char* bytes, std::size_t count, bool last, std::string& ascii) {
  std::size_t taken = 0;
  do {
    const std::size_t at = ascii.size();
    ascii.resize(at + count - taken + 4096);
    Step step;
    const bool valid =
        Decode(bytes + taken, count - taken, last, ascii.data() + at, ascii.size() - at, step);
    ascii.resize(at + step.put);
    taken += step.taken;
    if (!valid) return false;
  } while (taken < count || Holding());
  return true;
}

std::optional<std::string> AsciiFromUtf8(std::string_view text, std::string* error) {
  std::unique_ptr<AsciiDecoder> decoder =
      AsciiDecoder::Create(Encoding::Utf8, true, LineEnds::CrOnly, error);
  if (!decoder) return std::nullopt;
  std::string ascii;
  decoder->Decode(text.data(), text.size(), true, ascii);
  for (char& c : ascii)
    if (c == NoAsciiForm) c = '*';
  return ascii;
}

}  // namespace veldor::convert
