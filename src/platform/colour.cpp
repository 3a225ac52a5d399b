// A PC screen on a terminal: attribute to look (colour order, bright foregrounds, blink and
// monochrome looks), ASCII stand-ins and line-drawing letters for the glyphs, the short view.
#include "platform/colour.h"

#include "platform/platform.h"

namespace veldor::pc {

namespace {

// Perceived brightness (0-255) of the 16 PC colours, for showing colour attributes without colour.
constexpr int Brightness[16] = {0,  19,  100, 119, 51,  70,  101, 170,
                                85, 104, 185, 205, 136, 155, 235, 255};

// The ASCII stand-in of every code page 437 byte: 00h-1Fh, then 7Fh-FFh (20h-7Eh stand for
// themselves). Frames become + - |, arrows ^ v < >, shades and blocks #, accented letters the
// bare letter, Greek letters their look-alikes.
constexpr char LowStandIns[] = " oo****o#o#%+~~*><|!PS_|^v><L-^v";
constexpr char HighStandIns[] =
    "^"                  // 7F house
    "CueaaaaceeeiiiAA"   // 80
    "EaAooouuyOUcLYPf"   // 90
    "aiounNao?--//!<>"   // A0
    "###|++++++|+++++"   // B0
    "++++-++++++++-++"   // C0
    "+++++++++++#####"   // D0
    "aBGpSsutFOOd8fen"   // E0
    "=+><()/~o..vn2# ";  // F0
static_assert(sizeof LowStandIns == 0x21 && sizeof HighStandIns == 0x82);

wchar_t AsciiStandIn(std::uint8_t byte) {
  if (byte < 0x20) return static_cast<wchar_t>(LowStandIns[byte]);
  if (byte < 0x7F) return static_cast<wchar_t>(byte);
  return static_cast<wchar_t>(HighStandIns[byte - 0x7F]);
}

// The ACS letter of each frame byte B3h-DAh.
constexpr char AcsLetters[] = "xuuukkuxkjjjkmvwtqnttmlvwtqnvvwwmmllnnjl";
static_assert(sizeof AcsLetters == 0xDA - 0xB3 + 2);

CellLook MonoAdapterLook(std::uint8_t a) {
  CellLook look;
  int fg = a & 0x07;
  int bg = (a >> 4) & 0x07;
  look.blink = (a & 0x80) != 0;
  look.bold = (a & 0x08) != 0;
  if (fg == 0 && bg == 0) {
    look = CellLook{};
    look.hidden = true;
  } else if (fg == 0 && bg == 7) {
    look.reverse = true;
  } else if (fg == 1 && bg == 0) {
    look.underline = true;
  }
  return look;
}

CellLook ColourlessLook(std::uint8_t a) {
  CellLook look;
  int fg = a & 0x0F;
  int bg = (a >> 4) & 0x07;
  look.blink = (a & 0x80) != 0;
  if (fg == bg) {
    look = CellLook{};
    look.hidden = true;
    return look;
  }
  look.reverse = Brightness[bg] > Brightness[fg];
  look.bold = !look.reverse && (fg & 0x08) != 0;
  return look;
}

}  // namespace

ColourDepth ChooseDepth(bool hasColours, int colours, int pairs) {
  if (!hasColours) return ColourDepth::None;
  if (colours >= 16 && pairs >= 128) return ColourDepth::Sixteen;
  if (colours >= 8 && pairs >= 64) return ColourDepth::Eight;
  return ColourDepth::None;
}

int PcToAnsi(int pc) {
  return (pc & 0x0A) | ((pc & 0x01) << 2) | ((pc & 0x04) >> 2);
}

int PairIndex(int fg, int bg) {
  return (fg ^ 7) * 8 + bg;
}

CellLook LookFor(std::uint8_t a, ColourDepth depth, bool monoAdapter) {
  if (monoAdapter) return MonoAdapterLook(a);
  if (depth == ColourDepth::None) return ColourlessLook(a);
  CellLook look;
  int fg = PcToAnsi(a & 0x0F);
  look.background = PcToAnsi((a >> 4) & 0x07);
  look.blink = (a & 0x80) != 0;
  if (depth == ColourDepth::Eight && fg >= 8) {
    fg -= 8;
    look.bold = true;
  }
  look.foreground = fg;
  look.pair = PairIndex(fg, look.background);
  return look;
}

wchar_t GlyphFor(std::uint8_t byte, bool utf8) {
  if (byte == 0x00 || byte == 0xFF) return L' ';
  if (!utf8) return AsciiStandIn(byte);
  char32_t cp = Cp437ToUnicode(byte);
  bool control = cp < 0x20 || (cp >= 0x7F && cp < 0xA0);
  return control ? AsciiStandIn(byte) : static_cast<wchar_t>(cp);
}

char AcsLetterFor(std::uint8_t byte) {
  if (byte < 0xB3 || byte > 0xDA) return 0;
  return AcsLetters[byte - 0xB3];
}

void ShortView::Follow(int cursorRow) {
  if (cursorRow == ScreenRows) first_ = 2;
  if (cursorRow == 1) first_ = 1;
}

int ShortView::FirstRow(int terminalRows) const {
  return terminalRows >= ScreenRows ? 1 : first_;
}

}  // namespace veldor::pc
