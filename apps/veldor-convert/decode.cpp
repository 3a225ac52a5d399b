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

  // What is known of each character met: its ASCII form (an offset and length in `forms`), and
  // whether the transform reads it together with the characters before it (a combining mark, or
  // a character that composes with what precedes it). Pages of 256 characters, made as needed.
  static constexpr std::uint32_t Known = 1u << 31;
  static constexpr std::uint32_t Free = 1u << 30;  // read on its own, whatever comes before it
  static constexpr std::uint32_t Mark = 1u << 29;
  static constexpr std::uint32_t Kept = 1u << 28;  // its form is in `forms`
  static constexpr std::uint32_t LengthShift = 23;
  static constexpr std::uint32_t LongestForm = 31;
  static constexpr std::uint32_t OffsetMask = (1u << LengthShift) - 1;
  std::vector<std::unique_ptr<std::array<std::uint32_t, 256>>> pages =
      std::vector<std::unique_ptr<std::array<std::uint32_t, 256>>>(0x110000 / 256);
  std::string forms;

  // The single-byte encodings: the character of each byte 80h-FFh, -1 where there is none, and
  // its entry; `allFree` when every one is a free character with a known form.
  std::array<UChar32, 128> upper{};
  std::array<std::uint32_t, 128> upperEntry{};
  bool allFree = false;

  // The story so far.
  std::uint64_t before = 0;  // bytes of the story before the current call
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
  std::uint32_t pendingEntry = 0;
  UChar32 context = NoContext;
  bool runStart = false;

  std::uint32_t Entry(UChar32 code) {
    auto& page = pages[static_cast<std::size_t>(code) >> 8];
    if (!page) page = std::make_unique<std::array<std::uint32_t, 256>>();
    std::uint32_t& entry = (*page)[static_cast<std::size_t>(code) & 0xFF];
    if (entry == 0) entry = Learn(code);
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
  std::uint32_t Learn(UChar32 code) {
    std::uint32_t entry = Known;
    const bool mark = IsMark(code);
    if (mark) entry |= Mark;
    if (!mark && nfc->hasBoundaryBefore(code)) entry |= Free;
    std::string form;
    if (const PremadeForm* premade = FindPremade(code)) {
      form.assign(premade->form, premade->length);
    } else if (icu::Transliterator* t = Transform()) {
      form = FormAlone(*t, code);
    } else {
      form = NoAsciiForm;
    }
    if (form.size() <= LongestForm && forms.size() + form.size() <= OffsetMask) {
      entry |= Kept | static_cast<std::uint32_t>(form.size()) << LengthShift |
               static_cast<std::uint32_t>(forms.size());
      forms += form;
    }
    return entry;
  }

  void AppendForm(std::uint32_t entry, std::string& ascii) const {
    const std::size_t length = (entry >> LengthShift) & LongestForm;
    const char* form = forms.data() + (entry & OffsetMask);
    if (length == 1) {
      ascii.push_back(*form);
    } else {
      ascii.append(form, length);
    }
  }

  // Writes what is held: the one free character, or the stretch (see SettleStretch).
  void Settle(bool runEnds, std::string& ascii) {
    if (pending >= 0) {
      AppendForm(pendingEntry, ascii);
      context = pending;
      pending = -1;
    } else if (!stretch.empty()) {
      SettleStretch(runEnds, ascii);
    }
  }

  // Writes the held stretch. `runEnds`: an ASCII character or the end of the story follows it.
  // One character that the transform reads on its own (one that is free, or a whole stretch
  // beyond ASCII that is no mark) has its known form, or goes through the transform alone; any
  // other stretch goes through the transform after its context.
  [[gnu::noinline]] void SettleStretch(bool runEnds, std::string& ascii) {
    bool alone = false;
    if (stretch.size() == 1) {
      std::uint32_t entry = Entry(stretch[0]);
      alone = (entry & Free) != 0 || (runEnds && runStart && (entry & Mark) == 0);
      if (alone && (entry & Kept) != 0) {
        AppendForm(entry, ascii);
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
    if (icu::Transliterator* t = Transform()) {
      t->finishTransliteration(piece, position);
      AppendOutput(piece, start, ascii);
    } else {
      ascii.append(stretch.size(), NoAsciiForm);
    }
    context = stretch.back();
    stretch.clear();
  }

  // Takes one character beyond ASCII.
  void Take(UChar32 code, std::string& ascii) {
    if (atStart) {
      atStart = false;
      if (code == ByteOrderMark && encoding == Encoding::Utf8) return;
    }
    lastWasCr = false;
    std::uint32_t entry = Entry(code);
    if ((entry & (Free | Kept)) == (Free | Kept)) {
      // Held until the next character shows whether marks follow it.
      Settle(false, ascii);
      pending = code;
      pendingEntry = entry;
      return;
    }
    if (pending >= 0) {
      stretch.push_back(pending);
      pending = -1;
    }
    if ((entry & Free) != 0) {
      Settle(false, ascii);
    } else if (stretch.empty()) {
      runStart = context < 0x80;  // after ASCII, or at the story's start
    }
    if (stretch.size() >= LongestStretch) {
      // Taken in pieces: the rest after the stretch's first character.
      UChar32 first = stretch[0];
      Settle(false, ascii);
      context = first;
    }
    stretch.push_back(code);
  }

  // Copies the ASCII bytes [at, end), in which only the last byte may be an LF where LF ends
  // lines too: a lone one becomes a CR.
  void CopyAscii(const unsigned char* bytes, std::size_t at, std::size_t end, std::string& ascii) {
    if (at == end) return;
    Settle(true, ascii);
    atStart = false;
    ascii.append(reinterpret_cast<const char*>(bytes + at), end - at);
    const bool crBefore = end - 1 > at ? bytes[end - 2] == '\r' : lastWasCr;
    if (lineEnds == LineEnds::CrOrLf && bytes[end - 1] == '\n' && !crBefore) ascii.back() = '\r';
    lastWasCr = bytes[end - 1] == '\r';
    context = bytes[end - 1];
  }

  // A byte of an invalid sequence at `offset` in the story: one Replacement when lenient,
  // otherwise the end of the decoding.
  bool Invalid(std::uint64_t offset, std::size_t count, std::string& ascii) {
    if (!lenient) {
      invalidAt = offset;
      return false;
    }
    for (std::size_t i = 0; i < count; ++i) Take(Replacement, ascii);
    return true;
  }

  bool DecodeUtf8Block(const unsigned char* bytes, std::size_t count, bool last,
                       std::string& ascii) {
    std::size_t at = 0;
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
        return true;
      }
      if (step.length == 0) step.length = cutCount + more;  // cut by the story's end
      if (step.code < 0) {
        if (!Invalid(start, step.length, ascii)) return false;
      } else {
        Take(step.code, ascii);
      }
      at = step.length - cutCount;
      cutCount = 0;
    }
    while (at < count) {
      std::size_t plain = NextSpecial(bytes, at, count, lineEnds == LineEnds::CrOrLf);
      if (plain < count && bytes[plain] == '\n') ++plain;  // an LF is copied with the ASCII
      CopyAscii(bytes, at, plain, ascii);
      at = plain;
      while (at < count && bytes[at] >= 0x80) {
        Utf8Step step = DecodeUtf8(bytes, at, count);
        if (step.length == 0) {
          if (!last) {
            cutCount = count - at;
            std::memcpy(cut.data(), bytes + at, cutCount);
            before += count;
            return true;
          }
          step.length = count - at;
        }
        if (step.code < 0) {
          if (!Invalid(before + at, step.length, ascii)) return false;
        } else {
          Take(step.code, ascii);
        }
        at += step.length;
      }
    }
    before += count;
    return true;
  }

  bool DecodeSingleByteBlock(const unsigned char* bytes, std::size_t count, std::string& ascii) {
    std::size_t at = 0;
    if (allFree) {
      // No byte's character is read with its neighbours: each has its form at once.
      while (at < count) {
        std::size_t plain = NextSpecial(bytes, at, count, lineEnds == LineEnds::CrOrLf);
        if (plain < count && bytes[plain] == '\n') ++plain;
        CopyAscii(bytes, at, plain, ascii);
        at = plain;
        for (; at < count && bytes[at] >= 0x80; ++at)
          AppendForm(upperEntry[bytes[at] - 0x80], ascii);
        if (at > plain) {
          lastWasCr = false;
          atStart = false;
          context = upper[bytes[at - 1] - 0x80];
        }
      }
      before += count;
      return true;
    }
    while (at < count) {
      std::size_t plain = NextSpecial(bytes, at, count, lineEnds == LineEnds::CrOrLf);
      if (plain < count && bytes[plain] == '\n') ++plain;
      CopyAscii(bytes, at, plain, ascii);
      at = plain;
      while (at < count && bytes[at] >= 0x80) {
        UChar32 code = upper[bytes[at] - 0x80];
        if (code < 0) {
          if (!Invalid(before + at, 1, ascii)) return false;
        } else {
          Take(code, ascii);
        }
        ++at;
      }
    }
    before += count;
    return true;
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
      state->upperEntry[i] = state->Entry(state->upper[i]);
      if ((state->upperEntry[i] & (State::Free | State::Kept)) != (State::Free | State::Kept))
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
}

std::uint64_t AsciiDecoder::InvalidAt() const {
  return state_->invalidAt;
}

bool AsciiDecoder::Decode(const char* bytes, std::size_t count, bool last, std::string& ascii) {
  State& s = *state_;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes);
  bool valid = s.encoding == Encoding::Utf8 ? s.DecodeUtf8Block(data, count, last, ascii)
                                            : s.DecodeSingleByteBlock(data, count, ascii);
  if (valid && last) s.Settle(true, ascii);
  return valid;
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
