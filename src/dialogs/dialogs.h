// The dialog layer: framed windows that give back the screen when closed, selection windows with
// a highlight bar, prompted text entry with #nnn character codes, yes/no questions and number
// entry within limits. This is the face of dialogs/ to the other subsystems.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "screen/screen.h"

namespace veldor {

// =============================================================================================
// Window records
// =============================================================================================

// A framed rectangle: columns Left to Left + Width - 1, rows Top to Top + Height - 1. While it is
// open the console window is its inside. SavedX/SavedY/SavedAttr are the console cursor and
// TextAttribute at initialisation; SaveBuffer holds the Width x Height cells under the frame
// (RegionBuffer layout), or is null when the memory was refused.
struct DialogWindow {
  std::uint8_t Left = 0;
  std::uint8_t Top = 0;
  std::uint8_t Width = 0;
  std::uint8_t Height = 0;
  std::uint8_t Attr = 0;
  std::uint8_t HighlightAttr = 0;
  std::uint8_t SavedX = 0;
  std::uint8_t SavedY = 0;
  std::uint8_t SavedAttr = 0;
  std::uint8_t* SaveBuffer = nullptr;
};

// A single-line framed list; BarRow is the bar's row counted from the frame's top row (1 is the
// first inside row).
struct SelectionWindow : DialogWindow {
  std::uint8_t BarRow = 0;
};

// A double-line framed text area with a running write position (full-screen coordinates). The
// text area spans columns Left + Margin to Left + Width - Margin from row Top + Margin on.
struct TextWindow : DialogWindow {
  std::uint8_t WriteRow = 0;
  std::uint8_t WriteColumn = 0;
  std::uint8_t Margin = 0;
};

// =============================================================================================
// Dialog window
// =============================================================================================

// Foreground (without intensity) and background swapped, blink and intensity cleared:
// 1Fh -> 71h, 07h -> 70h, 38h -> 03h.
std::uint8_t HighlightOf(std::uint8_t attr);

// Sets the geometry (x2, y2 are the first column and row beyond the frame) and colours,
// remembers the console cursor and TextAttribute, switches TextAttribute to attr and takes the
// save buffer through GuardedAlloc (StatusCode 0, or 99 with a null SaveBuffer). Draws nothing.
void InitWindow(DialogWindow& window, std::uint8_t x1, std::uint8_t y1, std::uint8_t x2,
                std::uint8_t y2, std::uint8_t attr);
// Saves and blanks the rectangle (when there is a buffer), draws a double or single frame in
// Attr (DrawFrame sets StatusCode) and makes the inside the console window.
void OpenDouble(DialogWindow& window);
void OpenSingle(DialogWindow& window);
// Writes a text (first Width characters) on the frame's top or bottom row through the console
// writer in TextAttribute, never wrapping or scrolling; leaves the console window on the inside
// with the cursor at its top-left cell.
void SetTitle(DialogWindow& window, std::string_view text);
void SetFooter(DialogWindow& window, std::string_view text);
// Gives back the saved cells (and frees the buffer), the full-screen console window,
// TextAttribute and the cursor position.
void CloseWindow(DialogWindow& window);

// InitWindow, Attr := HighlightAttr, the write position at the text area's start, OpenDouble.
void OpenTextWindow(TextWindow& window, std::uint8_t x1, std::uint8_t y1, std::uint8_t x2,
                    std::uint8_t y2, std::uint8_t margin, std::uint8_t attr);
// Word-wraps a text from the write position over the text area and moves the write position on.
void WriteText(TextWindow& window, std::string_view text);
// The write position to the text area's left column, n rows further down.
void NewLine(TextWindow& window, std::uint8_t n);

// =============================================================================================
// Selection reader
// =============================================================================================

// InitWindow; stops there when the save buffer was refused (StatusCode stays 99); otherwise sets
// BarRow, opens a single frame and hides the cursor. The bar is drawn by the key loops.
void OpenSelection(SelectionWindow& window, std::uint8_t x1, std::uint8_t y1, std::uint8_t x2,
                   std::uint8_t y2, std::uint8_t attr, std::uint8_t barRow);
void ShowBar(SelectionWindow& window);
void HideBar(SelectionWindow& window);
void BarUp(SelectionWindow& window);    // stops on the first inside row
void BarDown(SelectionWindow& window);  // stops on the last inside row
// Moves the bar with Up and Down until another key: Enter returns the first n characters of the
// bar's row (from the first inside column), Esc returns with AbortFlag set, any other key returns
// its code as a one-character text (an extended key's scan code, with ExtendedKey set).
// Returns at once when StatusCode is not 0.
CountedString<80> ReadSelection(SelectionWindow& window, std::uint8_t n);
// Enter: the character in column Left + n of the bar's row; a plain key: that character; both
// upper-cased (a to z only). Extended keys other than Up and Down are read past. Esc returns with
// AbortFlag set. Returns at once when StatusCode is not 0.
char SelectLetter(SelectionWindow& window, std::uint8_t n);
// Shows the cursor again and closes the window.
void CloseSelection(SelectionWindow& window);

// =============================================================================================
// Prompted entry
// =============================================================================================

// Edits a text after the prompt already written (one blank column after it), shows the initial
// text first; after Enter the #nnn character codes are expanded. AbortFlag is set after Esc (the
// text is returned as edited); StatusCode is the line editor's result.
String255 EnterText(TextWindow& window, std::string_view initial);
// Replaces each "#" followed by decimal digits with the character of that code modulo 256, from
// left to right; stops at a "#" without digits or with a number above 2^31 - 1.
void ExpandCharCodes(String255& text);
// Writes the question and reads one key with the cursor hidden: true for the character Y or y,
// never for an extended key. Esc answers no with AbortFlag set.
bool AskYesNo(TextWindow& window, std::string_view question);

// =============================================================================================
// Number entry
// =============================================================================================

// Asks for a number between lower and upper (both included), showing an error box and asking
// again at the same place for every unusable entry, until one is accepted or the user presses
// Esc (in the field or on an error box: AbortFlag set, the result is the field's number reduced
// to 16 bits, 0 when it held none).
std::uint16_t EnterNumber(TextWindow& window, std::string_view prompt, std::string_view initial,
                          std::uint16_t upper, std::uint16_t lower);
// The number syntax of an entry field: leading blanks, an optional sign, then decimal digits
// (within signed 32 bits) or "$" and hexadecimal digits fitting in 32 bits (a two's-complement
// value, so $FFFFFFFF is -1), nothing after. nullopt when the text is no number.
std::optional<std::int32_t> ParseNumber(std::string_view text);

}  // namespace veldor
