// The console: a window on the screen with a current attribute, the writer that wraps and
// scrolls inside it, the line reader, and the Ctrl+Break handling of console reads and writes.
#include <algorithm>

#include "platform/machine_state.h"

namespace veldor::pc {

std::uint8_t TextAttribute = 0x07;

namespace {

constexpr std::size_t LineLimit = 126;

ConsoleState& Console() {
  return ThePc().console;
}

std::uint8_t* Video() {
  return VideoMemory(CurrentConfig().adapter == Adapter::Mono ? MonoSegment : ColourSegment);
}

std::uint8_t* Cell(int x, int y) {
  return Video() + CellOffset(x, y);
}

// The console's cursor is the BIOS cursor, in 1-based screen coordinates.
int CursorX() {
  return BiosReadCursor().column + 1;
}
int CursorY() {
  return BiosReadCursor().row + 1;
}
void PlaceCursor(int x, int y) {
  BiosSetCursorPosition(static_cast<std::uint8_t>(y - 1), static_cast<std::uint8_t>(x - 1));
}

void BlankRow(int y) {
  const ConsoleWindow& window = Console().window;
  for (int x = window.left; x <= window.right; ++x) {
    Cell(x, y)[0] = ' ';
    Cell(x, y)[1] = TextAttribute;
  }
}

// Moves the window's rows up by one and blanks its last row in TextAttribute.
void ScrollUp() {
  const ConsoleWindow& window = Console().window;
  for (int y = window.top; y < window.bottom; ++y)
    for (int x = window.left; x <= window.right; ++x) {
      Cell(x, y)[0] = Cell(x, y + 1)[0];
      Cell(x, y)[1] = Cell(x, y + 1)[1];
    }
  BlankRow(window.bottom);
}

void LineFeed() {
  const ConsoleWindow& window = Console().window;
  int y = CursorY() + 1;
  if (y > window.bottom) {
    ScrollUp();
    y = window.bottom;
  }
  PlaceCursor(CursorX(), y);
}

void Beep() {
  ToneOn(800);
  Wait(200);
  ToneOff();
}

// A cursor left outside the window (the BIOS position may be set directly) is brought back in
// before anything is written, so the writer never stores outside its window.
void KeepInWindow() {
  const ConsoleWindow& window = Console().window;
  int x = std::clamp(CursorX(), window.left, window.right);
  int y = std::clamp(CursorY(), window.top, window.bottom);
  if (x != CursorX() || y != CursorY()) PlaceCursor(x, y);
}

void Put(std::uint8_t ch) {
  const ConsoleWindow& window = Console().window;
  KeepInWindow();
  switch (ch) {
    case '\r':
      PlaceCursor(window.left, CursorY());
      return;
    case '\n':
      LineFeed();
      return;
    case 0x07:
      Beep();
      return;
    case 0x08:
      if (CursorX() > window.left) PlaceCursor(CursorX() - 1, CursorY());
      return;
    default:
      break;
  }
  std::uint8_t* cell = Cell(CursorX(), CursorY());
  cell[0] = ch;
  cell[1] = TextAttribute;
  if (CursorX() < window.right) {
    PlaceCursor(CursorX() + 1, CursorY());
  } else {
    PlaceCursor(window.left, CursorY());
    LineFeed();
  }
}

void CheckBreak() {
  if (Console().breakPending.exchange(false)) ActOnCtrlBreak();
}

// Takes back the last echoed character of a line being read: the cell before the cursor, which
// may be the end of the row above when the echo wrapped.
void Unecho() {
  const ConsoleWindow& window = Console().window;
  int x = CursorX(), y = CursorY();
  if (x > window.left) {
    --x;
  } else if (y > window.top) {
    x = window.right;
    --y;
  } else {
    return;
  }
  PlaceCursor(x, y);
  Cell(x, y)[0] = ' ';
  Cell(x, y)[1] = TextAttribute;
}

}  // namespace

void ActOnCtrlBreak() {
  Console().breakPending = false;
  Put('^');
  Put('C');
  Put('\r');
  Put('\n');
  Halt(255);
}

void PostCtrlBreak() {
  Console().breakPending = true;
}

void ConsoleStart() {
  Console().window = ConsoleWindow{};
  KeepInWindow();
  TextAttribute = Cell(CursorX(), CursorY())[1] & 0x7F;
}

void SetWindow(int x1, int y1, int x2, int y2) {
  if (x1 < 1 || x1 > x2 || x2 > ScreenColumns || y1 < 1 || y1 > y2 || y2 > ScreenRows) return;
  Console().window = ConsoleWindow{x1, y1, x2, y2};
  PlaceCursor(x1, y1);
}

ConsoleWindow CurrentWindow() {
  return Console().window;
}

void ClearWindow() {
  const ConsoleWindow& window = Console().window;
  for (int y = window.top; y <= window.bottom; ++y) BlankRow(y);
  PlaceCursor(window.left, window.top);
}

void GoTo(int x, int y) {
  const ConsoleWindow& window = Console().window;
  if (x < 1 || y < 1 || x > window.right - window.left + 1 || y > window.bottom - window.top + 1)
    return;
  PlaceCursor(window.left + x - 1, window.top + y - 1);
}

int WhereColumn() {
  const ConsoleWindow& window = Console().window;
  return CursorX() - window.left + 1;
}
int WhereRow() {
  const ConsoleWindow& window = Console().window;
  return CursorY() - window.top + 1;
}

void LowVideo() {
  TextAttribute &= 0xF7;
}

void Write(std::string_view bytes) {
  CheckBreak();
  for (char ch : bytes) Put(static_cast<std::uint8_t>(ch));
}

void WriteChar(std::uint8_t ch) {
  CheckBreak();
  Put(ch);
}

void WriteNumber(long long value) {
  Write(std::to_string(value));
}

void EndLine() {
  Write("\r\n");
}

std::string ReadLine() {
  CheckBreak();
  std::string line;
  for (;;) {
    Key key = TakeKey();
    if (key.ctrlBreak) ActOnCtrlBreak();
    switch (key.ch) {
      case ascii::Enter:
        Put('\r');
        Put('\n');
        return line;
      case ascii::Backspace:
        if (!line.empty()) {
          line.pop_back();
          Unecho();
        }
        continue;
      case ascii::Esc:
        while (!line.empty()) {
          line.pop_back();
          Unecho();
        }
        continue;
      default:
        break;
    }
    // Extended keys and the other control characters have no meaning in a line.
    if (IsExtended(key) || key.ch < 0x20) continue;
    if (line.size() >= LineLimit) continue;
    line += static_cast<char>(key.ch);
    Put(key.ch);
  }
}

}  // namespace veldor::pc
