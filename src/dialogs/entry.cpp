// Prompted entry in a text window: a text typed after the prompt (with #nnn character codes for
// characters that cannot be typed) and a yes/no question answered by one key.
#include <algorithm>
#include <cstdint>

#include "dialogs/dialogs.h"
#include "dialogs/entry_field.h"
#include "platform/platform.h"
#include "screen/screen.h"

namespace veldor {

namespace {

constexpr std::int64_t LargestCode = 2147483647;  // 2^31 - 1

bool IsDigit(std::uint8_t ch) {
  return ch >= '0' && ch <= '9';
}

// A field column or width for the line editor: one outside the screen's columns is given as 0,
// which makes the editor return at once, so it never writes outside the screen.
std::uint8_t FieldByte(int value) {
  return static_cast<std::uint8_t>(value >= 1 && value <= 80 ? value : 0);
}

}  // namespace

void EditEntryField(const TextWindow& window, String255& text, int column) {
  EditLine(text, {.column = FieldByte(column),
                  .row = window.WriteRow,
                  .attr = window.Attr,
                  .width = FieldByte(TextAreaRight(window) - window.WriteColumn),
                  .caseMode = 'U'});
}

String255 EnterText(TextWindow& window, std::string_view initial) {
  const String255 start(initial);
  window.WriteColumn = static_cast<std::uint8_t>(window.WriteColumn + 1);
  const std::uint8_t c0 = window.WriteColumn;
  if (!start.empty()) {
    WriteWrapped(start.view(), window.WriteColumn, window.WriteRow, c0,
                 static_cast<std::uint8_t>(TextAreaRight(window)), window.Attr);
  }
  const int length = static_cast<int>(start.length());

  // The field begins where the initial text began. An initial text that wrapped began on an
  // earlier row, possibly so far back that this column lies left of column 1; such a text is
  // always longer than what is left of the row, so the field's column is kept at 1 at least and
  // the editor refuses the text as too long (StatusCode 1) without writing anything.
  String255 text = start;
  EditEntryField(window, text, std::max(window.WriteColumn - length, 1));
  if (StatusCode == StatusOk) ExpandCharCodes(text);
  AbortFlag = StatusCode == StatusEscape;
  return text;
}

void ExpandCharCodes(String255& text) {
  std::size_t start = 0;  // 0-based index where the search for the next "#" begins
  for (;;) {
    std::size_t p = start;
    while (p < text.length() && text[p] != '#') ++p;
    if (p >= text.length()) return;

    std::size_t digits = 0;
    std::int64_t value = 0;
    while (p + 1 + digits < text.length() && IsDigit(text[p + 1 + digits])) {
      // Once past the limit the value only needs to stay past it.
      if (value <= LargestCode) value = value * 10 + (text[p + 1 + digits] - '0');
      ++digits;
    }
    if (digits == 0 || value > LargestCode) return;

    text.set(p, static_cast<char>(value % 256));
    text.erase(p + 1, digits);
    start = p;  // the character just produced is examined again
  }
}

bool AskYesNo(TextWindow& window, std::string_view question) {
  SetCursorShape(0x20, 0x20);
  WriteText(window, question);
  const std::uint8_t key = GetKey();
  RestoreCursorShape();
  // Only the character Y is a yes: an extended key whose scan code happens to be 59h or 79h
  // (Shift+F6, Alt+2) is a no.
  return !ExtendedKey && (key == 'Y' || key == 'y');
}

}  // namespace veldor
