// How a PC screen cell looks on a terminal: the glyph of its code page 437 byte, and its attribute
// as ANSI colours (bright foregrounds on 8-colour terminals, blink) or as monochrome looks.
#pragma once

#include <cstdint>

namespace veldor::pc {

// What the terminal can show: no colours, the 8 ANSI colours, or 16 (with the bright ones).
enum class ColourDepth { None, Eight, Sixteen };

// Picks the depth from what the terminal reports (colour support, number of colours, number of
// colour pairs); the pairs must cover every foreground on every background of PairIndex.
ColourDepth ChooseDepth(bool hasColours, int colours, int pairs);

// A PC colour (0-15: black, blue, green, cyan, red, magenta, brown, light grey, then the bright
// ones) as the ANSI colour number (black, red, green, yellow, blue, magenta, cyan, white, then
// the bright ones): bits 0 and 2 trade places.
int PcToAnsi(int pcColour);

// The colour pair for an ANSI foreground (0-15) on an ANSI background (0-7). Light grey on black
// is pair 0, the terminal's default pair, so a plain screen needs no colour changes.
int PairIndex(int ansiForeground, int ansiBackground);

struct CellLook {
  int foreground = 7;  // ANSI colour (only with colours)
  int background = 0;
  int pair = 0;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  bool underline = false;
  bool hidden = false;  // the character is not to be seen (drawn as a blank)
  bool operator==(const CellLook&) const = default;
};

// The look of an attribute. `monoAdapter`: the attribute is a monochrome adapter's (normal,
// intense, underline 01h, reverse 70h, hidden 00h), always shown without colours. A colour
// attribute on a terminal without colours is shown in reverse when its background is lighter
// than its foreground, and bold when its foreground is bright.
CellLook LookFor(std::uint8_t attribute, ColourDepth depth, bool monoAdapter);

// The character drawn for a code page 437 byte: its Unicode glyph (`utf8`) or an ASCII stand-in
// (line drawing as + - |, shades and blocks as #, anything else as ?). 00h and FFh are blanks.
// Never a control character, so screen content cannot drive the terminal.
wchar_t GlyphFor(std::uint8_t byte, bool utf8);

}  // namespace veldor::pc
