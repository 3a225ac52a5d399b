// Dialog windows: initialising, opening with a double or single frame, titles and footers on the
// frame rows, word-wrapped text in a text window, and closing, which gives back the screen cells,
// the console window, TextAttribute and the cursor position.
#include <algorithm>
#include <cstddef>
#include <span>

#include "dialogs/dialogs.h"
#include "dialogs/entry_field.h"
#include "platform/platform.h"
#include "screen/screen.h"

namespace veldor {

namespace {

std::int32_t SaveBytes(const DialogWindow& window) {
  return static_cast<std::int32_t>(RegionBytes(window.Width, window.Height));
}

RegionBuffer SaveSpan(DialogWindow& window) {
  return RegionBuffer(window.SaveBuffer, RegionBytes(window.Width, window.Height));
}

// Makes the inside the console window; the cursor goes to its top-left cell.
void UseInside(const DialogWindow& window) {
  pc::SetWindow(window.Left + 1, window.Top + 1, window.Left + window.Width - 2,
                window.Top + window.Height - 2);
}

void Open(DialogWindow& window, char style) {
  if (window.SaveBuffer != nullptr) {
    SaveAndClearRegion(SaveSpan(window), window.Left, window.Top, window.Width, window.Height,
                       window.Attr);
  }
  DrawFrame(style, style, window.Left, window.Top, window.Width, window.Height, window.Attr);
  UseInside(window);
}

// Writes a title or footer on one frame row, centred one column left of the middle, through the
// console writer. The console window is narrowed to that row so nothing can wrap onto another
// row; a character landing in column 80 would still make the console move on and scroll its
// one-row window, so that last cell is stored directly instead.
void WriteOnFrameRow(DialogWindow& window, std::string_view text, std::uint8_t row) {
  text = text.substr(0, std::min<std::size_t>(80, window.Width));
  const int len = static_cast<int>(text.size());
  const int column = window.Left + std::max(0, (window.Width - len) / 2 - 1);
  // The frame lies on the screen, so the text ends in column 80 at the latest; never let it
  // run past that column whatever the record holds.
  text = text.substr(0, static_cast<std::size_t>(std::max(0, std::min(len, 81 - column))));
  if (!text.empty()) {
    pc::SetWindow(1, row, pc::ScreenColumns, row);
    pc::GoTo(column, 1);
    const int last = column + static_cast<int>(text.size()) - 1;
    if (last == pc::ScreenColumns) {
      pc::Write(text.substr(0, text.size() - 1));
      std::uint16_t offset = CellOffset(last, row);
      PutCell(offset, MakeCell(static_cast<std::uint8_t>(text.back()), pc::TextAttribute));
    } else {
      pc::Write(text);
    }
  }
  UseInside(window);
}

}  // namespace

std::uint8_t HighlightOf(std::uint8_t attr) {
  return static_cast<std::uint8_t>(((attr & 0x07) << 4) | ((attr >> 4) & 0x07));
}

void InitWindow(DialogWindow& window, std::uint8_t x1, std::uint8_t y1, std::uint8_t x2,
                std::uint8_t y2, std::uint8_t attr) {
  window.Left = x1;
  window.Top = y1;
  window.Width = static_cast<std::uint8_t>(x2 - x1);
  window.Height = static_cast<std::uint8_t>(y2 - y1);
  window.Attr = attr;
  window.HighlightAttr = HighlightOf(attr);
  window.SavedX = static_cast<std::uint8_t>(pc::WhereColumn());
  window.SavedY = static_cast<std::uint8_t>(pc::WhereRow());
  window.SavedAttr = pc::TextAttribute;
  pc::TextAttribute = attr;
  window.SaveBuffer = static_cast<std::uint8_t*>(GuardedAlloc(SaveBytes(window)));
}

void OpenDouble(DialogWindow& window) {
  Open(window, 'D');
}

void OpenSingle(DialogWindow& window) {
  Open(window, 'S');
}

void SetTitle(DialogWindow& window, std::string_view text) {
  WriteOnFrameRow(window, text, window.Top);
}

void SetFooter(DialogWindow& window, std::string_view text) {
  WriteOnFrameRow(window, text, static_cast<std::uint8_t>(window.Top + window.Height - 1));
}

void CloseWindow(DialogWindow& window) {
  if (window.SaveBuffer != nullptr) {
    RestoreRegion(SaveSpan(window), window.Left, window.Top, window.Width, window.Height);
    GuardedFree(window.SaveBuffer, SaveBytes(window));
    window.SaveBuffer = nullptr;
  }
  pc::SetWindow(1, 1, pc::ScreenColumns, pc::ScreenRows);
  pc::TextAttribute = window.SavedAttr;
  pc::GoTo(window.SavedX, window.SavedY);
}

void OpenTextWindow(TextWindow& window, std::uint8_t x1, std::uint8_t y1, std::uint8_t x2,
                    std::uint8_t y2, std::uint8_t margin, std::uint8_t attr) {
  InitWindow(window, x1, y1, x2, y2, attr);
  window.Attr = window.HighlightAttr;
  window.Margin = margin;
  window.WriteColumn = static_cast<std::uint8_t>(x1 + margin);
  window.WriteRow = static_cast<std::uint8_t>(y1 + margin);
  OpenDouble(window);
}

void WriteText(TextWindow& window, std::string_view text) {
  WriteWrapped(text, window.WriteColumn, window.WriteRow,
               static_cast<std::uint8_t>(window.Left + window.Margin),
               static_cast<std::uint8_t>(TextAreaRight(window)), window.HighlightAttr);
}

void NewLine(TextWindow& window, std::uint8_t n) {
  window.WriteColumn = static_cast<std::uint8_t>(window.Left + window.Margin);
  window.WriteRow = static_cast<std::uint8_t>(window.WriteRow + n);
}

}  // namespace veldor
