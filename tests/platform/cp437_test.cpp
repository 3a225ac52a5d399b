// Tests of the code page 437 glyph table, its conversions to and from Unicode and UTF-8, and the
// one UTF-8 decoder: its steps (whole, broken, cut off) and text in code page 437.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace veldor::pc {
namespace {

TEST(Cp437, KnownGlyphs) {
  struct Case {
    std::uint8_t byte;
    char32_t glyph;
  };
  const Case cases[] = {
      {0x00, 0x0000}, {0x01, 0x263A}, {0x07, 0x2022}, {0x0A, 0x25D9}, {0x0D, 0x266A},
      {0x11, 0x25C4}, {0x1A, 0x2192}, {0x1B, 0x2190}, {0x1F, 0x25BC}, {0x20, 0x0020},
      {0x41, 0x0041}, {0x7E, 0x007E}, {0x7F, 0x2302}, {0x80, 0x00C7}, {0x82, 0x00E9},
      {0x9E, 0x20A7}, {0xA9, 0x2310}, {0xB0, 0x2591}, {0xB3, 0x2502}, {0xBA, 0x2551},
      {0xBB, 0x2557}, {0xC4, 0x2500}, {0xC9, 0x2554}, {0xCD, 0x2550}, {0xD9, 0x2518},
      {0xDA, 0x250C}, {0xDB, 0x2588}, {0xE0, 0x03B1}, {0xE1, 0x00DF}, {0xE6, 0x00B5},
      {0xF9, 0x2219}, {0xFA, 0x00B7}, {0xFE, 0x25A0}, {0xFF, 0x00A0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cp437ToUnicode(c.byte), c.glyph) << std::hex << int(c.byte);
    EXPECT_EQ(UnicodeToCp437(c.glyph), c.byte) << std::hex << int(c.byte);
  }
}

TEST(Cp437, EveryByteHasItsOwnGlyphAndComesBack) {
  std::set<char32_t> seen;
  for (int byte = 0; byte < 256; ++byte) {
    char32_t glyph = Cp437ToUnicode(static_cast<std::uint8_t>(byte));
    EXPECT_TRUE(seen.insert(glyph).second) << "glyph of " << byte << " is not unique";
    EXPECT_EQ(UnicodeToCp437(glyph), byte);
    // Only the null byte is a control character; the rest are visible glyphs.
    if (byte != 0) {
      EXPECT_FALSE(glyph < 0x20 || (glyph >= 0x7F && glyph < 0xA0)) << byte;
    }
  }
}

TEST(Cp437, UnicodeWithoutAByte) {
  for (char32_t code : {char32_t(0x20AC), char32_t(0x00C0), char32_t(0x4E2D), char32_t(0x1F600),
                        char32_t(0x0080), char32_t(0x009F)})
    EXPECT_FALSE(UnicodeToCp437(code)) << std::hex << int(code);
  // Control characters map to their own bytes, and a few look-alike letters to their glyphs.
  EXPECT_EQ(UnicodeToCp437(U'\t'), 0x09);
  EXPECT_EQ(UnicodeToCp437(U'\x1b'), 0x1B);
  EXPECT_EQ(UnicodeToCp437(0x03B2), 0xE1);
}

TEST(Cp437, Utf8ForDisplayHasNoControlCharacters) {
  EXPECT_EQ(Cp437ToUtf8("Hi!"), "Hi!");
  EXPECT_EQ(Cp437ToUtf8("\xc9\xcd\xbb"), "╔═╗");
  EXPECT_EQ(Cp437ToUtf8("\x11\xd9"), "◄┘");
  EXPECT_EQ(Cp437ToUtf8(std::string("\x00\xff", 2)), "  ");
  EXPECT_EQ(Cp437ToUtf8("\x1b[2J\x07\x0d\x0a\x7f"), "←[2J•♪◙⌂");
  std::string all;
  for (int byte = 0; byte < 256; ++byte) all += static_cast<char>(byte);
  for (char c : Cp437ToUtf8(all)) {
    auto b = static_cast<unsigned char>(c);
    EXPECT_FALSE(b < 0x20 || b == 0x7F) << int(b);
  }
}

// Each step: a whole character, a broken sequence with the bytes dropped for it, or one cut off
// at the end, which a later read may complete. The value is judged only once a sequence is whole.
TEST(Utf8, StepsTellWholeBrokenAndCutOff) {
  struct Case {
    std::string_view bytes;
    Utf8Step::Kind kind;
    std::size_t length;
    char32_t code;
  };
  using K = Utf8Step;
  const Case cases[] = {
      {"A", K::Valid, 1, U'A'},
      {"\xc3\xa9x", K::Valid, 2, 0xE9},
      {"\xe2\x80\x9c", K::Valid, 3, 0x201C},
      {"\xf0\x9f\x98\x80", K::Valid, 4, 0x1F600},
      {"\xf4\x8f\xbf\xbf", K::Valid, 4, 0x10FFFF},
      {"", K::Incomplete, 0, 0},
      {"\xc3", K::Incomplete, 1, 0},
      {"\xe2\x80", K::Incomplete, 2, 0},
      {"\xe0\x80", K::Incomplete, 2, 0},  // overlong, but not yet whole
      {"\x80", K::Invalid, 1, 0},         // a stray continuation byte
      {"\xc0\xaf", K::Invalid, 1, 0},     // C0h and C1h lead only overlong forms
      {"\xf5\x80\x80\x80", K::Invalid, 1, 0},
      {"\xe2x", K::Invalid, 1, 0},  // cut short by another byte, which is not dropped
      {"\xe2\x80x", K::Invalid, 2, 0},
      {"\xe0\x80\xaf", K::Invalid, 3, 0},      // overlong
      {"\xed\xa0\x80", K::Invalid, 3, 0},      // a surrogate
      {"\xf4\x90\x80\x80", K::Invalid, 4, 0},  // beyond U+10FFFF
  };
  for (const Case& c : cases) {
    Utf8Step step = NextUtf8(c.bytes);
    SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
    EXPECT_EQ(step.kind, c.kind);
    EXPECT_EQ(step.length, c.length);
    if (c.kind == K::Valid) {
      EXPECT_EQ(step.code, c.code);
    }
  }
  EXPECT_EQ(Utf8FaultAt("caf\xc3\xa9 \xe2\x80\x9cok\xe2\x80\x9d"), std::nullopt);
  EXPECT_EQ(Utf8FaultAt("ab\xc3"), 2u);
  EXPECT_EQ(Utf8FaultAt("x\xed\xa0\x80"), 1u);
}

TEST(Utf8, TextInCodePage437StopsAtTheFirstFault) {
  Cp437Text whole = Utf8ToCp437("d\xce\xb1k\t\xe2\x95\x94");
  EXPECT_EQ(whole.fault, Cp437Text::None);
  EXPECT_EQ(whole.bytes, "d\xe0k\t\xc9");

  Cp437Text broken = Utf8ToCp437("ok\xa9x");
  EXPECT_EQ(broken.fault, Cp437Text::NotUtf8);
  EXPECT_EQ(broken.at, 2u);
  EXPECT_EQ(broken.bytes, "ok");

  Cp437Text lacking = Utf8ToCp437(
      "a\xe2\x82\xac"
      "b");  // the euro sign
  EXPECT_EQ(lacking.fault, Cp437Text::NoGlyph);
  EXPECT_EQ(lacking.at, 1u);
  EXPECT_EQ(lacking.length, 3u);
}

}  // namespace
}  // namespace veldor::pc
