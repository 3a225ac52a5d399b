// The transform that gives characters beyond ASCII their ASCII form, shared by the decoder and
// the build step that works out the forms of the characters stories hold most.
#pragma once

#include <unicode/parseerr.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>
#include <string>

#include "decode.h"

namespace veldor::convert {

// Latin-ASCII itself writes the low and angle quotation marks as commas and angle brackets, and
// keeps the narrow no-break space; these are the typographic quotes and the no-break space of
// stories, so they are taken first.
inline constexpr const char16_t* TransformRules =
    u"[\\u201E\\u201F\\u00AB\\u00BB\\u301D\\u301E\\u301F] > '\"';"
    u"[\\u201A\\u201B\\u2039\\u203A] > \\';"
    u"\\u202F > ' ';"
    u"::Latin-ASCII;";

// The transform, compiled from its rules (some tens of milliseconds); nullptr, with the reason in
// *error, when ICU cannot provide it.
inline std::unique_ptr<icu::Transliterator> MakeTransform(std::string* error) {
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

// What one character of the transform's output becomes: itself in ASCII; nothing for an
// invisible format character (a zero-width space or joiner, a direction mark, a variation
// selector, a byte order mark), as ICU's converters drop them; otherwise NoAsciiForm.
inline void AppendOutput(const icu::UnicodeString& text, int32_t from, std::string& ascii) {
  for (int32_t i = from; i < text.length();) {
    UChar32 code = text.char32At(i);
    if (code < 0x80) {
      ascii += static_cast<char>(code);
    } else if (!u_hasBinaryProperty(code, UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) {
      ascii += NoAsciiForm;
    }
    i += U16_LENGTH(code);
  }
}

// The transform's form of one character read on its own.
inline std::string FormAlone(icu::Transliterator& transform, UChar32 code) {
  icu::UnicodeString piece(code);
  UTransPosition position{0, piece.length(), 0, piece.length()};
  transform.finishTransliteration(piece, position);
  std::string form;
  AppendOutput(piece, 0, form);
  return form;
}

// The blocks whose characters have their forms worked out when the program is built, so that a
// story holding only these (and ASCII) needs no transform compiled: Latin-1 and the Latin
// extensions, general punctuation, currency signs, letterlike symbols, variation selectors and
// the byte order mark.
struct CodeRange {
  UChar32 first;
  UChar32 last;
};
inline constexpr CodeRange PremadeRanges[] = {
    {0x0080, 0x02FF}, {0x1E00, 0x1EFF}, {0x2000, 0x214F}, {0xFE00, 0xFE0F}, {0xFEFF, 0xFEFF}};

}  // namespace veldor::convert
