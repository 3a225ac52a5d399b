// veldor-convert's input encodings: ICU's converter decodes each block of a story into UTF-16, and
// each stretch of characters beyond ASCII goes through ICU's Latin-ASCII transform, so that the
// ASCII text in between is copied as it stands.
#include "decode.h"

#include <unicode/parseerr.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

namespace veldor::convert {
namespace {

// Latin-ASCII itself writes the low and angle quotation marks as commas and angle brackets, and
// keeps the narrow no-break space; these are the typographic quotes and the no-break space of
// stories, so they are taken first.
constexpr const char16_t* TransformRules =
    u"[\\u201E\\u201F\\u00AB\\u00BB\\u301D\\u301E\\u301F] > '\"';"
    u"[\\u201A\\u201B\\u2039\\u203A] > \\';"
    u"\\u202F > ' ';"
    u"::Latin-ASCII;";

// A stretch beyond ASCII at the end of a block waits for the next block, so that the transform
// sees it whole, unless it is this long (a story in another script).
constexpr std::size_t LongestHeldBack = 1024;
// The transform's results for single characters are kept, up to this many.
constexpr std::size_t MostRemembered = 65536;

std::unique_ptr<icu::Transliterator> MakeTransform(std::string* error) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError parseError{};
  std::unique_ptr<icu::Transliterator> transform(icu::Transliterator::createFromRules(
      "veldor-ascii", icu::UnicodeString(TransformRules), UTRANS_FORWARD, parseError, status));
  if (U_FAILURE(status) || !transform) {
    *error = std::string("ICU has no Latin-ASCII transform: ") + u_errorName(status);
    return nullptr;
  }
  return transform;
}

bool IsMark(UChar32 code) {
  return (U_GET_GC_MASK(code) & U_GC_M_MASK) != 0;
}

}  // namespace

struct AsciiDecoder::State {
  Encoding encoding = Encoding::Utf8;
  bool lenient = false;
  UConverter* converter = nullptr;
  std::unique_ptr<icu::Transliterator> transform;
  // Where the block being decoded starts, and how many bytes of the story came before it, for the
  // offset of an invalid sequence.
  const char* blockStart = nullptr;
  std::uint64_t before = 0;
  std::uint64_t invalidAt = 0;
  bool atStart = true;
  std::vector<UChar> units;       // the block decoded
  std::u16string text;            // the characters held back from the last block, then the block's
  UChar32 previous = U_SENTINEL;  // the character before `text`, the transform's context
  std::unordered_map<UChar32, std::string> remembered;

  ~State() {
    if (converter != nullptr) ucnv_close(converter);
  }

  // Called by the converter for each invalid sequence: each of its bytes becomes one character
  // without an ASCII form when lenient; otherwise its offset is noted and the decoding stops.
  static void OnInvalid(const void* context, UConverterToUnicodeArgs* args, const char* /*bytes*/,
                        int32_t length, UConverterCallbackReason reason, UErrorCode* status) {
    if (reason > UCNV_IRREGULAR) return;  // a reset, close or clone: nothing to do
    auto* state = const_cast<State*>(static_cast<const State*>(context));
    if (state->lenient) {
      std::vector<UChar> substitutes(static_cast<std::size_t>(length), 0xFFFD);
      *status = U_ZERO_ERROR;
      ucnv_cbToUWriteUChars(args, substitutes.data(), length, 0, status);
      return;
    }
    state->invalidAt = state->before +
                       static_cast<std::uint64_t>(args->source - state->blockStart) -
                       static_cast<std::uint64_t>(length);
  }

  // The ASCII form of one stretch of characters beyond ASCII, after the character `previous`.
  void Transform(const char16_t* run, std::size_t length, std::string& ascii) {
    UChar32 first = 0;
    std::size_t at = 0;
    U16_NEXT(run, at, length, first);
    bool single = at == length && !IsMark(first);
    if (single) {
      auto known = remembered.find(first);
      if (known != remembered.end()) {
        ascii += known->second;
        return;
      }
    }
    icu::UnicodeString piece;
    if (previous != U_SENTINEL && !single) piece.append(previous);
    int32_t start = piece.length();
    piece.append(reinterpret_cast<const UChar*>(run), static_cast<int32_t>(length));
    UTransPosition position{0, piece.length(), start, piece.length()};
    transform->finishTransliteration(piece, position);
    std::string bytes;
    for (int32_t i = start; i < piece.length();) {
      UChar32 code = piece.char32At(i);
      bytes += code < 0x80 ? static_cast<char>(code) : NoAsciiForm;
      i += U16_LENGTH(code);
    }
    ascii += bytes;
    if (single) {
      if (remembered.size() >= MostRemembered) remembered.clear();
      remembered.emplace(first, bytes);
    }
  }

  // Turns `text` into ASCII, holding back a stretch beyond ASCII at its end unless `last`.
  void ToAscii(bool last, std::string& ascii) {
    std::size_t end = text.size();
    if (!last) {
      std::size_t tail = end;
      while (tail > 0 && text[tail - 1] >= 0x80) --tail;
      if (end - tail <= LongestHeldBack) end = tail;
    }
    const char16_t* units16 = text.data();
    ascii.reserve(ascii.size() + end);
    for (std::size_t i = 0; i < end;) {
      if (units16[i] < 0x80) {
        std::size_t j = i;
        while (j < end && units16[j] < 0x80) ++j;
        std::size_t at = ascii.size();
        ascii.resize(at + (j - i));
        std::copy(units16 + i, units16 + j, ascii.begin() + static_cast<std::ptrdiff_t>(at));
        previous = units16[j - 1];
        i = j;
        continue;
      }
      std::size_t j = i;
      while (j < end && units16[j] >= 0x80) ++j;
      Transform(units16 + i, j - i, ascii);
      std::size_t back = j;
      U16_PREV(units16, i, back, previous);
      i = j;
    }
    text.erase(0, end);
  }
};

AsciiDecoder::AsciiDecoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
AsciiDecoder::~AsciiDecoder() = default;

std::unique_ptr<AsciiDecoder> AsciiDecoder::Create(Encoding encoding, bool lenient,
                                                   std::string* error) {
  auto state = std::make_unique<State>();
  state->encoding = encoding;
  state->lenient = lenient;
  UErrorCode status = U_ZERO_ERROR;
  state->converter = ucnv_open(EncodingName(encoding), &status);
  if (U_FAILURE(status) || state->converter == nullptr) {
    *error = std::string("ICU has no converter for ") + EncodingName(encoding) + ": " +
             u_errorName(status);
    return nullptr;
  }
  ucnv_setToUCallBack(state->converter, State::OnInvalid, state.get(), nullptr, nullptr, &status);
  state->transform = MakeTransform(error);
  if (U_FAILURE(status) || !state->transform) return nullptr;
  std::unique_ptr<AsciiDecoder> decoder(new AsciiDecoder(std::move(state)));
  decoder->Start();
  return decoder;
}

void AsciiDecoder::Start() {
  State& s = *state_;
  ucnv_resetToUnicode(s.converter);
  s.before = 0;
  s.invalidAt = 0;
  s.atStart = true;
  s.text.clear();
  s.previous = U_SENTINEL;
}

std::uint64_t AsciiDecoder::InvalidAt() const {
  return state_->invalidAt;
}

bool AsciiDecoder::Decode(const char* bytes, std::size_t count, bool last, std::string& ascii) {
  State& s = *state_;
  // Each byte gives at most two UTF-16 units; a sequence held from the last block, a few more.
  s.units.resize(2 * count + 16);
  s.blockStart = bytes;
  const char* source = bytes;
  UChar* target = s.units.data();
  UErrorCode status = U_ZERO_ERROR;
  for (;;) {
    ucnv_toUnicode(s.converter, &target, s.units.data() + s.units.size(), &source, bytes + count,
                   nullptr, last, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR) break;
    std::size_t done = static_cast<std::size_t>(target - s.units.data());
    s.units.resize(2 * s.units.size());
    target = s.units.data() + done;
    status = U_ZERO_ERROR;
  }
  if (U_FAILURE(status)) {
    if (status != U_ILLEGAL_CHAR_FOUND && status != U_INVALID_CHAR_FOUND &&
        status != U_TRUNCATED_CHAR_FOUND)
      s.invalidAt = s.before + static_cast<std::uint64_t>(source - bytes);
    return false;
  }
  s.before += count;
  std::size_t decoded = static_cast<std::size_t>(target - s.units.data());
  const UChar* first = s.units.data();
  if (s.atStart && decoded > 0) {
    s.atStart = false;
    if (s.encoding == Encoding::Utf8 && first[0] == 0xFEFF) ++first, --decoded;
  }
  s.text.append(reinterpret_cast<const char16_t*>(first), decoded);
  s.ToAscii(last, ascii);
  return true;
}

std::optional<std::string> AsciiFromUtf8(std::string_view text, std::string* error) {
  std::unique_ptr<AsciiDecoder> decoder = AsciiDecoder::Create(Encoding::Utf8, true, error);
  if (!decoder) return std::nullopt;
  std::string ascii;
  decoder->Decode(text.data(), text.size(), true, ascii);
  for (char& c : ascii)
    if (c == NoAsciiForm) c = '*';
  return ascii;
}

}  // namespace veldor::convert
