// The one-row line editor behind every typed answer: always inserting, with cursor and word keys,
// Backspace and Del, ending on Enter or one configurable exit key. It reads keys through DOS
// console input and writes through the BIOS video services, cell by cell.
#include "platform/platform.h"
#include "screen/screen.h"

namespace veldor {

namespace {

constexpr std::uint8_t Blank = 0x20;

int Length(const String255& text) {
  return static_cast<int>(text.length());
}
bool IsBlank(const String255& text, int index) {
  return text[index - 1] == Blank;
}

// One call of the editor: the field, the text's cursor and the settings of the call, with the
// actions of the keys on them.
struct LineEditor {
  int FieldLeft = 0;              // column of the field's first cell
  int FieldRight = 0;             // column of the field's last cell
  std::uint8_t MaxLength = 0;     // longest text the field takes
  int TextEnd = 0;                // column of the text's last character (FieldLeft - 1 when empty)
  int CursorIndex = 1;            // 1 .. length + 1
  int CursorColumn = 0;           // FieldLeft + CursorIndex - 1
  std::uint8_t ExitChar = 0;      // plain key that ends with status 2, 0 for none
  std::uint8_t ExitScanCode = 0;  // extended key that ends with status 2, 0 for none
  bool CaseConvert = false;
  bool CaseUpper = false;
  bool EraseAfter = false;
  std::uint8_t EditStatus = 0;

  std::uint8_t FieldRow = 0;  // 1-based screen row of the field
  std::uint8_t FieldAttr = 0;

  void PlaceCursor() {
    CursorColumn = FieldLeft + CursorIndex - 1;
    pc::BiosSetCursorPosition(static_cast<std::uint8_t>(FieldRow - 1),
                              static_cast<std::uint8_t>(CursorColumn - 1));
  }

  void WriteCellAt(int column, std::uint8_t ch) {
    pc::BiosSetCursorPosition(static_cast<std::uint8_t>(FieldRow - 1),
                              static_cast<std::uint8_t>(column - 1));
    pc::BiosWriteCharAttr(ch, FieldAttr);
  }

  // Rewrites the text from `index` to its end and, after a deletion, one blank after the new end;
  // then puts the hardware cursor back on the cursor cell.
  void Redraw(const String255& text, int index) {
    TextEnd = FieldLeft + Length(text) - 1;
    for (int i = index; i <= Length(text); ++i) WriteCellAt(FieldLeft + i - 1, text[i - 1]);
    if (EraseAfter) {
      WriteCellAt(TextEnd + 1, Blank);
      EraseAfter = false;
    }
    PlaceCursor();
  }

  void DeleteAt(String255& text, int index) {
    text.erase(static_cast<std::size_t>(index - 1));
    EraseAfter = true;
    Redraw(text, index);
  }

  bool OnFirstCell() { return CursorIndex == 1; }
  bool OnLastCell() { return FieldLeft + CursorIndex - 1 == FieldRight; }
  bool AfterText(const String255& text) { return CursorIndex == Length(text) + 1; }

  // Start of the nearest word that begins before the cursor, or 1.
  int WordStartBefore(const String255& text) {
    for (int p = CursorIndex - 1; p >= 1; --p) {
      if (!IsBlank(text, p) && (p == 1 || IsBlank(text, p - 1))) return p;
    }
    return 1;
  }

  // The next blank that ends a word after the cursor, or the end of the text.
  int WordEndAfter(const String255& text) {
    for (int k = CursorIndex + 1; k <= Length(text); ++k) {
      if (IsBlank(text, k) && !IsBlank(text, k - 1)) return k;
    }
    return Length(text) == MaxLength ? Length(text) : Length(text) + 1;
  }

  // Acts on one extended key; returns true when it ends the editing.
  bool ExtendedKeyAction(String255& text, std::uint8_t code) {
    if (ExitScanCode != 0 && code == ExitScanCode) {
      EditStatus = StatusEscape;
      return true;
    }
    switch (code) {
      case pc::scan::Left:
        if (OnFirstCell()) break;
        --CursorIndex;
        PlaceCursor();
        break;
      case pc::scan::Right:
        if (OnLastCell() || AfterText(text)) break;
        ++CursorIndex;
        PlaceCursor();
        break;
      case pc::scan::CtrlLeft:
        if (OnFirstCell()) break;
        CursorIndex = WordStartBefore(text);
        PlaceCursor();
        break;
      case pc::scan::CtrlRight:
        if (OnLastCell() || AfterText(text)) break;
        CursorIndex = WordEndAfter(text);
        PlaceCursor();
        break;
      case pc::scan::Del:
        if (AfterText(text)) break;
        DeleteAt(text, CursorIndex);
        break;
      default:
        break;
    }
    return false;
  }

  // Acts on one plain key; returns true when it ends the editing.
  bool PlainKeyAction(String255& text, std::uint8_t code) {
    if (ExitChar != 0 && code == ExitChar) {
      EditStatus = StatusEscape;
      return true;
    }
    if (CaseConvert) {
      char typed = static_cast<char>(code);
      code = static_cast<std::uint8_t>(CaseUpper ? pc::AsciiUpper(typed) : pc::AsciiLower(typed));
    }
    if (code == pc::ascii::Enter) {
      EditStatus = StatusOk;
      return true;
    }
    if (code == pc::ascii::Backspace) {
      if (OnFirstCell()) return false;
      --CursorIndex;
      DeleteAt(text, CursorIndex);
      return false;
    }
    if (code < Blank) return false;
    if (Length(text) >= MaxLength) return false;

    bool wasOnLastCell = OnLastCell();
    int index = CursorIndex;
    text.insert(static_cast<std::size_t>(index - 1), static_cast<char>(code));
    if (!wasOnLastCell) ++CursorIndex;
    Redraw(text, index);
    return false;
  }
};

}  // namespace

void EditLine(String255& text, std::uint8_t column, std::uint8_t row, std::uint8_t attr,
              std::uint8_t width, std::uint8_t startPos, std::uint8_t exitKey,
              std::uint8_t exitKeyPlain, char caseMode) {
  LineEditor editor;
  editor.EditStatus = StatusOk;
  if (exitKeyPlain != 0) {
    editor.ExitChar = exitKey;
    editor.ExitScanCode = 0;
  } else {
    editor.ExitScanCode = exitKey;
    editor.ExitChar = 0;
  }
  editor.CaseConvert = caseMode == 'U' || caseMode == 'u' || caseMode == 'L' || caseMode == 'l';
  editor.CaseUpper = caseMode == 'U' || caseMode == 'u';
  editor.EraseAfter = false;

  if (row == 0 || column == 0 || width == 0) {
    StatusCode = StatusOk;
    return;
  }
  if (Length(text) > width) {
    StatusCode = 1;
    return;
  }

  editor.FieldLeft = column;
  editor.FieldRight = column + width - 1;
  editor.MaxLength = width;
  editor.FieldRow = row;
  editor.FieldAttr = attr;
  editor.TextEnd = editor.FieldLeft + Length(text) - 1;
  // Callers start at 1 at least; a 0 is taken as 1 so that the cursor stays inside the field.
  editor.CursorIndex = startPos > Length(text) ? Length(text) + 1 : (startPos == 0 ? 1 : startPos);
  editor.CursorColumn = editor.FieldLeft + editor.CursorIndex - 1;
  if (editor.CursorColumn > editor.FieldRight) {
    StatusCode = StatusOk;
    return;
  }
  editor.PlaceCursor();

  for (;;) {
    std::uint8_t code = pc::DosReadKey();
    bool done = code == 0 ? editor.ExtendedKeyAction(text, pc::DosReadKey())
                          : editor.PlainKeyAction(text, code);
    if (done) break;
  }
  StatusCode = editor.EditStatus;
}

}  // namespace veldor
