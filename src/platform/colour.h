// How a PC screen shows on a terminal: the glyph of each code page 437 byte (or what a terminal
// without it draws), each attribute as ANSI colours (bright foregrounds on 8-colour terminals,
// blink) or as monochrome looks, and which 24 rows a terminal one row short shows.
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

// The character drawn for a code page 437 byte: its Unicode glyph (`utf8`) or a readable ASCII
// stand-in (line drawing as + - |, arrows as ^ v < >, shades and blocks as #, letters with
// accents as the bare letter, and so on; never '?' but for the question marks themselves).
// 00h and FFh are blanks. Never a control character, so screen content cannot drive the terminal.
wchar_t GlyphFor(std::uint8_t byte, bool utf8);

// The line-drawing character of the terminals' alternate character set (the VT100 letters of
// ncurses' ACS: 'l' upper left corner, 'q' horizontal line, 'x' vertical line, ...) that draws a
// code page 437 frame byte where the terminal cannot show its glyph; double lines as single ones.
// 0 for a byte that is no frame piece.
char AcsLetterFor(std::uint8_t byte);

// Which screen rows a terminal of 24 rows shows, rows 1 to 24 or 2 to 25. The view follows the
// cursor: it moves down to rows 2 to 25 when the cursor goes to row 25 and stays there, while
// windows open and close above, until the cursor goes back to row 1.
class ShortView {
 public:
  // The cursor's screen row (1-based) at the latest presentation of the screen.
  void Follow(int cursorRow);
  // The first screen row a terminal of `terminalRows` rows shows: 1 where all 25 fit.
  int FirstRow(int terminalRows) const;

 private:
  int first_ = 1;
};

}  // namespace veldor::pc
