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

  // The quick way through the bytes from `at` while nothing is held and the room has space: 16
  // bytes at a time are copied as they stand, and each character beyond ASCII that is read on its
  // own, and is not followed by one that is read with it, is written at once from its entry. It
  // stops before the first character that needs more (returning where), near the end of the
  // bytes or of the room. The bytes before `at` in this block, or the state, tell whether an LF
  // follows a CR.
  template <bool Utf8>
  std::size_t Quickly(const unsigned char* bytes, std::size_t at, std::size_t count) {
#if defined(__SSE2__)
    constexpr std::size_t Ahead = 32;  // a window, a character and the next after it
    constexpr std::ptrdiff_t Slack = 48;
    const std::size_t from = at;
    const bool lfEnds = lineEnds == LineEnds::CrOrLf;
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i high = _mm_set1_epi8(-128);
    char* out = outAt;
    UChar32 last = context;  // the last character beyond ASCII written
    while (at + Ahead <= count && outEnd - out >= Slack) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
      if (lfEnds) v = _mm_or_si128(v, _mm_and_si128(_mm_cmpeq_epi8(v, lf), high));
      const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(v));
      if (mask == 0) {
        at += 16;
        out += 16;
        continue;
      }
      const unsigned skip = static_cast<unsigned>(__builtin_ctz(mask));
      at += skip;
      out += skip;
      const unsigned lead = bytes[at];
      if (lead == '\n') {
        const bool crBefore = at > 0 ? bytes[at - 1] == '\r' : lastWasCr;
        *out++ = crBefore ? '\n' : '\r';
        ++at;
        continue;
      }
      UChar32 code;
      std::size_t length;
      Entry entry;
      if constexpr (Utf8) {
        if (lead >= 0xC2 && lead <= 0xDF && (bytes[at + 1] & 0xC0) == 0x80) {
          code = static_cast<UChar32>((lead & 0x1F) << 6 | (bytes[at + 1] & 0x3F));
          length = 2;
        } else {
          Utf8Step step = DecodeUtf8(bytes, at, count);
          if (step.code < 0) break;
          code = step.code;
          length = step.length;
        }
        entry = Find(code);
        if ((entry.bits & Quick) == 0) break;
        if (bytes[at + length] >= 0x80) {
          // Written now only if the next character is read on its own too.
          Utf8Step next = DecodeUtf8(bytes, at + length, count);
          if (next.code < 0 || (Find(next.code).bits & Free) == 0) break;
        }
      } else {
        entry = upperEntry[lead - 0x80];
        if ((entry.bits & Quick) == 0) break;
        code = upper[lead - 0x80];
        length = 1;
      }
      std::memcpy(out, entry.bytes.data(), entry.bytes.size());
      out += FormLength(entry);
      at += length;
      last = code;
    }
    outAt = out;
    if (at > from) {
      atStart = false;
      lastWasCr = bytes[at - 1] == '\r';
      context = bytes[at - 1] < 0x80 ? bytes[at - 1] : last;
    }
#endif
    return at;
  }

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
        at = Quickly<true>(bytes, at, count);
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
    return valid;
  }

  bool DecodeSingleByteBlock(const unsigned char* bytes, std::size_t count, std::size_t* taken) {
    const bool lfEnds = lineEnds == LineEnds::CrOrLf;
    std::size_t at = 0;
    bool valid = true;
    while (at < count && !Full() && valid) {
      if (allFree && !atStart) {
        // No byte's character is read with its neighbours: each has its form at once.
        at = Quickly<false>(bytes, at, count);
        if (at == count || Full()) break;
      }
      if (bytes[at] < 0x80) {
        std::size_t plain = NextSpecial(bytes, at, count, lfEnds);
        if (plain < count && bytes[plain] == '\n') ++plain;
        at += CopyAscii(bytes, at, plain);
        continue;
      }
      if (allFree) {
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
      if (state->upper[i] < 0) {
        state->allFree = false;
        continue;
      }
      state->upperEntry[i] = state->Find(state->upper[i]);
      if ((state->upperEntry[i].bits & (State::Free | State::Kept)) != (State::Free | State::Kept))
        state->allFree = false;
    }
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
    std::memcpy(out, s.spill.data() + s.spillAt, n);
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
