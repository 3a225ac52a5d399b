// A text window's text area right limit (for writing and entry) and the entry field that prompted
// and number entry run the line editor in. Private to dialogs/.
#pragma once

#include "dialogs/dialogs.h"

namespace veldor {

// R, the last column of a text window's text area: Left + Width - Margin.
inline int TextAreaRight(const TextWindow& window) {
  return window.Left + window.Width - window.Margin;
}

// Edits `text` in the field from `column` on the write row up to the column before R, in the
// window's attribute: cursor on the first character, Esc ends the entry, typed letters upper-cased.
// A column or width outside the screen makes the editor return at once (StatusCode 0) without
// writing anything.
void EditEntryField(const TextWindow& window, String255& text, int column);

}  // namespace veldor
