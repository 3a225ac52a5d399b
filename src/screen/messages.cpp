// The beeping error box, the beep, the key reader, the closing wait for Enter and LastPos.
#include <algorithm>
#include <array>

#include "platform/platform.h"
#include "screen/screen.h"

namespace veldor {

namespace {

constexpr std::uint8_t ErrorBoxAttr = 0x70;  // black on light grey, on both adapters
constexpr std::uint8_t ErrorBoxTop = 9;
constexpr std::uint8_t ErrorBoxHeight = 5;
constexpr std::size_t ErrorBoxLongest = 74;  // the longest message the box shows
// A box for a short message still holds "(Press any key)" with a blank on each side inside its
// frame: 15 + 2 + 2 columns.
constexpr int ErrorBoxNarrowest = 19;

}  // namespace

// The box is centred by its left column, (77 - L) div 2, and is L + 6 wide; a message shorter
// than 13 characters gets the narrowest box instead, which still ends well before column 80.
void ShowError(std::string_view message) {
  std::string_view shown = message.substr(0, ErrorBoxLongest);
  int length = static_cast<int>(shown.size());
  Beep();

  auto left = static_cast<std::uint8_t>((77 - length) / 2);
  auto width = static_cast<std::uint8_t>(std::max(length + 6, ErrorBoxNarrowest));
  auto inner = static_cast<std::uint8_t>(width - 2);
  auto innerLeft = static_cast<std::uint8_t>(left + 1);

  std::array<std::uint8_t, RegionBytes(80, ErrorBoxHeight)> saved{};
  SaveAndClearRegion(saved, left, ErrorBoxTop, width, ErrorBoxHeight, ErrorBoxAttr);
  DrawFrame('D', 'D', left, ErrorBoxTop, width, ErrorBoxHeight, ErrorBoxAttr);
  WriteCentred("Error!", innerLeft, ErrorBoxTop + 1, inner, ErrorBoxAttr, ErrorBoxAttr);
  WriteCentred("(Press any key)", innerLeft, ErrorBoxTop + 3, inner, ErrorBoxAttr, ErrorBoxAttr);
  WriteCentred(shown, innerLeft, ErrorBoxTop + 2, inner, ErrorBoxAttr, ErrorBoxAttr);
  GetKey();
  RestoreRegion(saved, left, ErrorBoxTop, width, ErrorBoxHeight);
}

void Beep() {
  pc::ToneOn(440);
  pc::Wait(100);
  pc::ToneOff();
}

std::uint8_t GetKey() {
  ExtendedKey = false;
  AbortFlag = false;
  pc::Key key = pc::BiosReadKey();
  // E0h without a scan code is the typed character alpha, not a grey key.
  if (key.ch == 0x00 || (key.ch == 0xE0 && key.scan != 0)) {
    ExtendedKey = true;
    return key.scan;
  }
  if (key.ch == pc::ascii::Esc) AbortFlag = true;
  return key.ch;
}

// The console collects the whole line; its first character is taken and the rest left unread,
// so nothing of it matters here.
void WaitForEnter() {
  pc::Write("Press Enter to go on.");
  pc::ReadLine();
}

std::uint8_t LastPos(std::string_view text, char ch) {
  std::size_t i = std::min<std::size_t>(text.size(), 255);
  while (i > 0 && text[i - 1] != ch) --i;
  return static_cast<std::uint8_t>(i);
}

}  // namespace veldor
