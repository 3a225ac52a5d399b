// Attribute to terminal look: colour order, bright foregrounds, blink and monochrome looks.
#include "platform/colour.h"

#include "platform/platform.h"

namespace veldor::pc {

namespace {

// Perceived brightness (0-255) of the 16 PC colours, for showing colour attributes without colour.
constexpr int Brightness[16] = {0,  19,  100, 119, 51,  70,  101, 170,
                                85, 104, 185, 205, 136, 155, 235, 255};

// An ASCII character standing in for a glyph.
wchar_t AsciiStandIn(char32_t cp) {
  if (cp >= 0x20 && cp < 0x7F) return static_cast<wchar_t>(cp);
  switch (cp) {
    case 0x2500:
    case 0x2550:
      return L'-';  // horizontal lines
    case 0x2502:
    case 0x2551:
      return L'|';  // vertical lines
    default:
      break;
  }
  if (cp >= 0x2500 && cp <= 0x257F) return L'+';  // corners, tees and crossings
  if (cp >= 0x2580 && cp <= 0x259F) return L'#';  // blocks and shades
  return L'?';
}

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
  char32_t cp = Cp437ToUnicode(byte);
  bool control = cp < 0x20 || (cp >= 0x7F && cp < 0xA0);
  if (control) return L'?';
  return utf8 ? static_cast<wchar_t>(cp) : AsciiStandIn(cp);
}

}  // namespace veldor::pc
