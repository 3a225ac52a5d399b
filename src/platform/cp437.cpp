// Code page 437, the PC's character set, and Unicode: the glyph of every byte (the graphic
// symbols of 01h-1Fh and 7Fh included) and back, UTF-8 text for display, and the one UTF-8
// decoder: its steps, its validity and UTF-8 text in code page 437.
#include "platform/internal.h"

namespace veldor::pc {

namespace {

// 00h is the null character and FFh the no-break space; both show as a blank.
constexpr char32_t Glyphs[256] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 38
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 48
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 58
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 68
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 78
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// Characters typed or written in another form of a glyph the code page has.
constexpr struct {
  char32_t codePoint;
  std::uint8_t byte;
} Alternatives[] = {
    {0x03B2, 0xE1},  // Greek beta, drawn as the sharp s
    {0x03BC, 0xE6},  // Greek mu, drawn as the micro sign
    {0x2126, 0xEA},  // ohm sign
    {0x2211, 0xE4},  // summation sign
    {0x2205, 0xED},  // empty set, drawn as phi
    {0x2208, 0xEE},  // element of, drawn as epsilon
};

}  // namespace

void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

char32_t Cp437ToUnicode(std::uint8_t byte) {
  return Glyphs[byte];
}

// The control characters themselves map to their bytes too, so text holding a tab or a line end
// converts as the PC would store it.
std::optional<std::uint8_t> UnicodeToCp437(char32_t codePoint) {
  if (codePoint < 0x20 || codePoint == 0x7F) return static_cast<std::uint8_t>(codePoint);
  for (int byte = 0; byte < 256; ++byte)
    if (Glyphs[byte] == codePoint) return static_cast<std::uint8_t>(byte);
  for (const auto& alternative : Alternatives)
    if (alternative.codePoint == codePoint) return alternative.byte;
  return std::nullopt;
}

std::string Printable(std::string_view text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string shown;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      shown += "\\x";
      shown += hex[byte >> 4];
      shown += hex[byte & 15];
    } else {
      shown += c;
    }
  }
  return shown;
}

// Text for a display: every byte as its glyph, never a control character (00h and FFh, which
// have none, as a blank).
std::string Cp437ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 3);
  for (char c : bytes) {
    auto byte = static_cast<std::uint8_t>(c);
    AppendUtf8(out, byte == 0x00 || byte == 0xFF ? U' ' : Glyphs[byte]);
  }
  return out;
}

// The lead byte tells the length; the tail is checked byte by byte as it comes, so that a cut-off
// sequence is told from a broken one, and the value (overlong forms, surrogates, beyond
// U+10FFFF) only once the sequence is whole.
Utf8Step NextUtf8(std::string_view text) {
  if (text.empty()) return {};
  auto lead = static_cast<std::uint8_t>(text[0]);
  if (lead < 0x80) return {Utf8Step::Valid, 1, lead};
  std::size_t need;
  char32_t code;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 4;
    code = lead & 0x07;
  } else {
    return {Utf8Step::Invalid, 1, 0};  // a stray continuation byte or no lead at all
  }
  for (std::size_t i = 1; i < need; ++i) {
    if (i >= text.size()) return {Utf8Step::Incomplete, text.size(), 0};
    auto next = static_cast<std::uint8_t>(text[i]);
    if ((next & 0xC0) != 0x80) return {Utf8Step::Invalid, i, 0};  // cut short by another byte
    code = (code << 6) | (next & 0x3F);
  }
  bool valid = need == 2 || (need == 3 && code >= 0x800 && (code < 0xD800 || code > 0xDFFF)) ||
               (need == 4 && code >= 0x10000 && code <= 0x10FFFF);
  if (!valid) return {Utf8Step::Invalid, need, 0};
  return {Utf8Step::Valid, need, code};
}

std::optional<std::size_t> Utf8FaultAt(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    Utf8Step step = NextUtf8(text.substr(at));
    if (step.kind != Utf8Step::Valid) return at;
    at += step.length;
  }
  return std::nullopt;
}

Cp437Text Utf8ToCp437(std::string_view utf8) {
  Cp437Text text;
  text.bytes.reserve(utf8.size());
  for (std::size_t at = 0; at < utf8.size();) {
    Utf8Step step = NextUtf8(utf8.substr(at));
    text.at = at;
    text.length = step.length;
    if (step.kind != Utf8Step::Valid) {
      text.fault = Cp437Text::NotUtf8;
      return text;
    }
    std::optional<std::uint8_t> byte = UnicodeToCp437(step.code);
    if (!byte) {
      text.fault = Cp437Text::NoGlyph;
      return text;
    }
    text.bytes += static_cast<char>(*byte);
    at += step.length;
  }
  text.at = text.length = 0;
  return text;
}

}  // namespace veldor::pc
