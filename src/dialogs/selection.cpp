// Selection windows: a single-line frame with a highlight bar moved by Up and Down, and the two
// key loops that read the user's choice (the start of the bar's row, a key, or a letter).
#include <algorithm>
#include <array>

#include "dialogs/dialogs.h"
#include "platform/platform.h"
#include "screen/screen.h"

namespace veldor {

namespace {

char UpperCase(std::uint8_t ch) {
  return pc::AsciiUpper(static_cast<char>(ch));
}

// Covers the inside cells only, leaving both frame columns in their own colour: with Left 10 and
// Width 20 the bar spans columns 11 to 28.
void PaintBar(SelectionWindow& window, std::uint8_t attr) {
  PaintAttribute(static_cast<std::uint8_t>(window.Left + 1),
                 static_cast<std::uint8_t>(window.Top + window.BarRow),
                 static_cast<std::uint16_t>(window.Width - 2), attr);
}

}  // namespace

void OpenSelection(SelectionWindow& window, std::uint8_t x1, std::uint8_t y1, std::uint8_t x2,
                   std::uint8_t y2, std::uint8_t attr, std::uint8_t barRow) {
  InitWindow(window, x1, y1, x2, y2, attr);
  // Leaving here keeps the cursor visible and BarRow as it was, with nothing drawn.
  if (StatusCode != StatusOk) return;
  window.BarRow = barRow;
  OpenSingle(window);
  SetCursorShape(0x20, 0x20);
}

void ShowBar(SelectionWindow& window) {
  PaintBar(window, window.HighlightAttr);
}

void HideBar(SelectionWindow& window) {
  PaintBar(window, window.Attr);
}

void BarDown(SelectionWindow& window) {
  // Row Height - 1 is the bottom frame, so in a window of height 10 the bar stops at 8. The test
  // is for equality, so it relies on BarRow having started on an inside row.
  if (window.BarRow == window.Height - 2) return;
  // The old row must be repainted before BarRow changes, because PaintBar finds its row through
  // it.
  HideBar(window);
  ++window.BarRow;
  ShowBar(window);
}

void BarUp(SelectionWindow& window) {
  if (window.BarRow == 1) return;
  HideBar(window);
  --window.BarRow;
  ShowBar(window);
}

CountedString<80> ReadSelection(SelectionWindow& window, std::uint8_t n) {
  CountedString<80> result;
  if (StatusCode != StatusOk) return result;
  for (;;) {
    // Painted on every round, which also draws the bar for the first time after OpenSelection.
    ShowBar(window);
    const std::uint8_t key = GetKey();
    if (key == pc::ascii::Enter && !ExtendedKey) {
      // The bar's row from the first inside column through the right frame cell.
      const std::uint8_t cells = static_cast<std::uint8_t>(window.Width - 1);
      // Two bytes for each cell, the character at the even index, enough for a full 80-column row.
      std::array<std::uint8_t, 2 * 80> row{};
      SaveRegion(RegionBuffer(row.data(), RegionBytes(cells, 1)),
                 static_cast<std::uint8_t>(window.Left + 1),
                 static_cast<std::uint8_t>(window.Top + window.BarRow), cells, 1);
      // At least one character is taken and never more than were read: with Width 20, n = 0 gives
      // 1 and n = 40 gives 19.
      const int take = std::clamp<int>(n, 1, std::max<int>(cells, 1));
      for (int i = 0; i < take; ++i) result.push_back(static_cast<char>(row[2 * i]));
      return result;
    }
    // Esc leaves the result empty, which SelectLetter also checks for.
    if (AbortFlag) return result;
    // ExtendedKey has to be tested too, because the scan codes of Up and Down equal the letters H
    // and P.
    if (ExtendedKey && key == pc::scan::Up) {
      BarUp(window);
    } else if (ExtendedKey && key == pc::scan::Down) {
      BarDown(window);
    } else {
      result.push_back(static_cast<char>(key));
      return result;
    }
  }
}

char SelectLetter(SelectionWindow& window, std::uint8_t n) {
  if (StatusCode != StatusOk) return ' ';
  char candidate = ' ';
  do {
    const CountedString<80> t = ReadSelection(window, n);
    if (AbortFlag || t.empty()) return ' ';
    // A single character is the typed key itself, or the row's first cell when n is at most 1. A
    // longer text came from Enter, and its last wanted character counts: n = 3 picks index 2,
    // column Left + 3.
    const std::size_t index = t.length() == 1 ? 0 : std::min<std::size_t>(n, t.length()) - 1;
    candidate = UpperCase(t[index]);
  } while (ExtendedKey);
  return candidate;
}

void CloseSelection(SelectionWindow& window) {
  RestoreCursorShape();
  CloseWindow(window);
}

}  // namespace veldor
