// Tests of the PC screen on a terminal: PC colour order to ANSI order, bright foregrounds, blink,
// colour pairs and the looks without colour; glyphs, ASCII stand-ins and line-drawing letters;
// the rows a 24-row terminal shows.
#include "platform/colour.h"

#include <gtest/gtest.h>

#include <set>

namespace veldor::pc {
namespace {

TEST(Colour, PcOrderToAnsiOrder) {
  // black blue green cyan red magenta brown grey, then the bright ones
  const int ansi[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  for (int pc = 0; pc < 16; ++pc) EXPECT_EQ(PcToAnsi(pc), ansi[pc]) << "PC colour " << pc;
}

TEST(Colour, AttributesInColour) {
  struct Case {
    std::uint8_t attribute;
    ColourDepth depth;
    int fg, bg;
    bool bold, blink;
  };
  const Case cases[] = {
      {0x07, ColourDepth::Sixteen, 7, 0, false, false},
      {0x1F, ColourDepth::Sixteen, 15, 4, false, false},  // bright white on blue
      {0x1F, ColourDepth::Eight, 7, 4, true, false},
      {0x38, ColourDepth::Sixteen, 8, 6, false, false},  // dark grey on cyan
      {0x38, ColourDepth::Eight, 0, 6, true, false},
      {0x46, ColourDepth::Eight, 3, 1, false, false},    // brown on red
      {0x9E, ColourDepth::Sixteen, 11, 4, false, true},  // blinking yellow on blue
      {0xF0, ColourDepth::Eight, 0, 7, false, true},     // blink bit, not a bright background
  };
  for (const Case& c : cases) {
    CellLook look = LookFor(c.attribute, c.depth, false);
    SCOPED_TRACE(testing::Message() << "attribute " << std::hex << int(c.attribute) << " depth "
                                    << static_cast<int>(c.depth));
    EXPECT_EQ(look.foreground, c.fg);
    EXPECT_EQ(look.background, c.bg);
    EXPECT_EQ(look.bold, c.bold);
    EXPECT_EQ(look.blink, c.blink);
    EXPECT_EQ(look.pair, PairIndex(c.fg, c.bg));
    EXPECT_FALSE(look.reverse || look.underline || look.hidden);
  }
}

TEST(Colour, PairsAreDistinctAndGreyOnBlackIsTheDefault) {
  std::set<int> seen;
  for (int fg = 0; fg < 16; ++fg) {
    for (int bg = 0; bg < 8; ++bg) {
      int pair = PairIndex(fg, bg);
      EXPECT_GE(pair, 0);
      EXPECT_LT(pair, fg < 8 ? 64 : 128) << fg << " on " << bg;
      EXPECT_TRUE(seen.insert(pair).second) << fg << " on " << bg;
    }
  }
  EXPECT_EQ(PairIndex(7, 0), 0);
}

TEST(Colour, DepthFromTerminal) {
  EXPECT_EQ(ChooseDepth(false, 256, 65536), ColourDepth::None);
  EXPECT_EQ(ChooseDepth(true, 256, 65536), ColourDepth::Sixteen);
  EXPECT_EQ(ChooseDepth(true, 16, 256), ColourDepth::Sixteen);
  EXPECT_EQ(ChooseDepth(true, 256, 64), ColourDepth::Eight);  // too few pairs for 16
  EXPECT_EQ(ChooseDepth(true, 8, 64), ColourDepth::Eight);
  EXPECT_EQ(ChooseDepth(true, 8, 16), ColourDepth::None);
}

struct MonoCase {
  std::uint8_t attribute;
  bool bold, blink, reverse, underline, hidden;
};

void ExpectMono(const MonoCase& c, const CellLook& look) {
  SCOPED_TRACE(testing::Message() << "attribute " << std::hex << int(c.attribute));
  EXPECT_EQ(look.bold, c.bold);
  EXPECT_EQ(look.blink, c.blink);
  EXPECT_EQ(look.reverse, c.reverse);
  EXPECT_EQ(look.underline, c.underline);
  EXPECT_EQ(look.hidden, c.hidden);
  EXPECT_EQ(look.pair, 0);
}

TEST(Colour, MonochromeAdapterAttributes) {
  const MonoCase cases[] = {
      {0x07, false, false, false, false, false},  // normal
      {0x0F, true, false, false, false, false},   // intense
      {0x01, false, false, false, true, false},   // underline
      {0x09, true, false, false, true, false},    // intense underline
      {0x70, false, false, true, false, false},   // reverse
      {0x00, false, false, false, false, true},   // not shown
      {0x87, false, true, false, false, false},   // blinking
  };
  for (const MonoCase& c : cases) {
    // The adapter decides, whatever colours the terminal has.
    ExpectMono(c, LookFor(c.attribute, ColourDepth::Sixteen, true));
    ExpectMono(c, LookFor(c.attribute, ColourDepth::None, true));
  }
}

TEST(Colour, ColourAttributesOnATerminalWithoutColours) {
  const MonoCase cases[] = {
      {0x07, false, false, false, false, false},  // grey on black
      {0x1F, true, false, false, false, false},   // bright white on blue: a dark background
      {0x70, false, false, true, false, false},   // black on grey
      {0x38, false, false, true, false, false},   // dark grey on cyan
      {0x11, false, false, false, false, true},   // blue on blue
      {0xCF, true, true, false, false, false},    // blinking bright white on red
  };
  for (const MonoCase& c : cases) ExpectMono(c, LookFor(c.attribute, ColourDepth::None, false));
}

TEST(Glyph, NoByteIsDrawnAsAControlCharacter) {
  for (bool utf8 : {true, false}) {
    for (int b = 0; b < 256; ++b) {
      wchar_t g = GlyphFor(static_cast<std::uint8_t>(b), utf8);
      SCOPED_TRACE(testing::Message() << "byte " << b << (utf8 ? " utf8" : " ascii"));
      EXPECT_GE(g, 0x20);
      EXPECT_FALSE(g >= 0x7F && g < 0xA0);
      if (!utf8) {
        EXPECT_LT(g, 0x7F);
      }
    }
  }
}

TEST(Glyph, GlyphsAndStandIns) {
  struct Case {
    std::uint8_t byte;
    wchar_t utf8, ascii;
  };
  const Case cases[] = {
      {0x41, L'A', L'A'},   {0x00, L' ', L' '},   {0xFF, L' ', L' '},
      {0x1B, 0x2190, L'<'},                        // ESC shows its arrow, never acts
      {0x11, 0x25C4, L'<'}, {0xD9, 0x2518, L'+'},  // the Enter sign
      {0x18, 0x2191, L'^'}, {0x19, 0x2193, L'v'}, {0x1A, 0x2192, L'>'},
      {0x7F, 0x2302, L'^'}, {0xB3, 0x2502, L'|'}, {0xC4, 0x2500, L'-'},
      {0xCD, 0x2550, L'-'}, {0xBA, 0x2551, L'|'}, {0xC9, 0x2554, L'+'},
      {0xB0, 0x2591, L'#'}, {0xB1, 0x2592, L'#'}, {0xDB, 0x2588, L'#'},
      {0x82, 0x00E9, L'e'}, {0x9A, 0x00DC, L'U'}, {0xE0, 0x03B1, L'a'},
      {0xF1, 0x00B1, L'+'}, {0xA8, 0x00BF, L'?'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GlyphFor(c.byte, true), c.utf8) << "byte " << int(c.byte);
    EXPECT_EQ(GlyphFor(c.byte, false), c.ascii) << "byte " << int(c.byte);
  }
}

// Without UTF-8 every byte still shows something readable: only the question marks themselves
// (3Fh and the inverted one, A8h) are drawn as '?'.
TEST(Glyph, NoStandInIsAnUnknownMark) {
  for (int b = 0; b < 256; ++b) {
    if (b == '?' || b == 0xA8) continue;
    EXPECT_NE(GlyphFor(static_cast<std::uint8_t>(b), false), L'?') << "byte " << b;
  }
}

TEST(Glyph, FramePiecesHaveLineDrawingLetters) {
  // The frames the program draws: single and double corners, lines, tees and crossings.
  const std::pair<std::uint8_t, char> cases[] = {
      {0xDA, 'l'}, {0xBF, 'k'}, {0xC0, 'm'}, {0xD9, 'j'}, {0xC4, 'q'}, {0xB3, 'x'},
      {0xC9, 'l'}, {0xBB, 'k'}, {0xC8, 'm'}, {0xBC, 'j'}, {0xCD, 'q'}, {0xBA, 'x'},
      {0xC3, 't'}, {0xB4, 'u'}, {0xC2, 'w'}, {0xC1, 'v'}, {0xC5, 'n'}, {0xCE, 'n'},
      {0xD5, 'l'}, {0xB8, 'k'}, {0xD3, 'm'}, {0xBD, 'j'}, {0xCC, 't'}, {0xB9, 'u'},
  };
  for (const auto& [byte, letter] : cases) EXPECT_EQ(AcsLetterFor(byte), letter) << int(byte);
  // Every other byte has none: shades, blocks, arrows and text come as stand-ins.
  for (int b = 0; b < 256; ++b) {
    bool frame = b >= 0xB3 && b <= 0xDA;
    EXPECT_EQ(AcsLetterFor(static_cast<std::uint8_t>(b)) != 0, frame) << "byte " << b;
  }
}

TEST(ShortView, FollowsTheCursorBetweenTheTopAndTheBottomRow) {
  ShortView view;
  struct Step {
    int cursorRow;
    int firstOn24, firstOn25;
  };
  const Step steps[] = {
      {1, 1, 1},   // the banner
      {12, 1, 1},  // a prompt
      {25, 2, 1},  // the console reached the last row: rows 2-25
      {10, 2, 1},  // a window opened above: the view stays
      {24, 2, 1},  //
      {1, 1, 1},   // the screen cleared: rows 1-24 again
      {24, 1, 1},  //
  };
  for (const Step& s : steps) {
    view.Follow(s.cursorRow);
    EXPECT_EQ(view.FirstRow(24), s.firstOn24) << "cursor on row " << s.cursorRow;
    EXPECT_EQ(view.FirstRow(25), s.firstOn25) << "cursor on row " << s.cursorRow;
    EXPECT_EQ(view.FirstRow(40), 1);
  }
}

}  // namespace
}  // namespace veldor::pc
