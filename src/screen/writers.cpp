// The two direct text writers: a text centred in a field of one row, and a text flowed over the
// rows of a text area with line breaks between words.
#include <cstddef>

#include "platform/platform.h"
#include "screen/screen.h"

namespace veldor {

namespace {

constexpr std::uint8_t Blank = 0x20;

}  // namespace

// The cells are stored one after the other in video memory order, so a field or a longer text
// passing column 80 runs on at column 1 of the next row; nothing is stored past the last cell of
// the screen, and a field starting off the screen stores nothing.
void WriteCentred(std::string_view text, std::uint8_t column, std::uint8_t row, std::uint8_t width,
                  std::uint8_t padAttr, std::uint8_t textAttr) {
  text = text.substr(0, 255);
  int excess = width - static_cast<int>(text.size());
  bool overflow = excess < 0;
  if (overflow) excess = 0;
  int leftPad = excess / 2;
  int rightPad = excess - leftPad;

  if (column >= 1 && column <= 80 && row >= 1 && row <= 25) {
    std::uint16_t offset = CellOffset(column, row);
    for (int i = 0; i < leftPad; ++i) PutCell(offset, MakeCell(Blank, padAttr));
    for (char ch : text) PutCell(offset, MakeCell(static_cast<std::uint8_t>(ch), textAttr));
    for (int i = 0; i < rightPad; ++i) PutCell(offset, MakeCell(Blank, padAttr));
  }
  StatusCode = overflow ? 1 : StatusOk;
}

void WriteWrapped(std::string_view text, std::uint8_t& column, std::uint8_t& row, std::uint8_t left,
                  std::uint8_t right, std::uint8_t attr) {
  text = text.substr(0, 255);
  if (row < 1 || row > 25 || column < 1 || column > 80 || left < 1 || left > 80 || right < 1 ||
      right > 80 || left >= right || column < left || column > right || text.empty()) {
    return;
  }

  const std::size_t last = text.size() - 1;
  auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };

  int x = column;
  int y = row;
  std::size_t breakChar = 0;  // the break point: where the cut word starts in the text ...
  int breakCell = column;     // ... and on the current line
  bool wroteCells = false;
  enum class End { AtPosition, LineFull, Bottom } end = End::AtPosition;

  auto store = [&](int cellColumn, std::uint8_t ch) {
    std::uint16_t offset = CellOffset(cellColumn, y);
    PutCellSynced(offset, MakeCell(ch, attr));
    wroteCells = true;
  };

  std::size_t i = 0;
  for (;;) {
    std::uint8_t ch = at(i);
    if (ch == Blank) {
      breakChar = i + 1;
      breakCell = x;
    }
    // One or two blanks opening a line are dropped; a run of three or more is kept whole.
    if (ch == Blank && x == left && !(i + 2 <= last && at(i + 1) == Blank && at(i + 2) == Blank)) {
      if (i == last) break;
      ++i;
      continue;
    }

    store(x, ch);
    ++x;
    if (i == last) {
      if (x > right) end = End::LineFull;
      break;
    }

    if (x > right) {
      if (ch == Blank || at(i + 1) == Blank || breakCell == left) {
        // The line ends between words, or a word longer than the line is split at its edge.
        ++i;
      } else {
        // The cut word is blanked out here and written whole on the next line.
        for (int c = breakCell; c <= right; ++c) store(c, Blank);
        i = breakChar;
      }
      ++y;
      x = left;
      breakCell = left;
      if (y > 25) {
        end = End::Bottom;
        break;
      }
      continue;
    }
    ++i;
  }

  switch (end) {
    case End::LineFull:
      column = left;
      row = static_cast<std::uint8_t>(y + 1);
      break;
    case End::Bottom:
      if (right == 80) {
        column = 1;
        row = 26;
      } else {
        column = static_cast<std::uint8_t>(right + 1);
        row = 25;
      }
      break;
    case End::AtPosition:
      column = static_cast<std::uint8_t>(x);
      row = static_cast<std::uint8_t>(y);
      break;
  }
  if (wroteCells && VideoSegment != pc::MonoSegment) pc::EnableInterrupts();
}

}  // namespace veldor
