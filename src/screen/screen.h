// The screen layer: the program-wide globals, screen setup and direct video writes, frames and
// saved regions, the centred and word-wrapped writers, the line editor, the error box and keys.
// This is the face of screen/ to the other subsystems.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/counted_string.h"
#include "platform/platform.h"

namespace veldor {

// =============================================================================================
// Program-wide globals (all zero before anything runs; they live in pc::Globals)
// =============================================================================================

// Outcome of the last operation that sets it: 0 ok; 1-4 DrawFrame refusals (1 also: a text longer
// than its field in WriteCentred or EditLine); 2 Esc ended the line editor; 99 GuardedAlloc
// refused; 127 a DOS or file error was reported to the user.
inline constinit std::uint8_t& StatusCode = pc::Globals.statusCode;
// The user pressed Esc (or declined a step) and the current step is to be abandoned.
inline constinit bool& AbortFlag = pc::Globals.abortFlag;
// The last key read by GetKey was an extended key; GetKey then returned its scan code.
inline constinit bool& ExtendedKey = pc::Globals.extendedKey;

inline constexpr std::uint8_t StatusOk = 0;
inline constexpr std::uint8_t StatusEscape = 2;
inline constexpr std::uint8_t StatusNoMemory = 99;
inline constexpr std::uint8_t StatusDosError = 127;

// =============================================================================================
// Screen setup and video writes
// =============================================================================================

// The adapter's video segment (B800h colour, B000h mono), the dialog attribute (1Fh colour, 07h
// mono), the menu attribute (38h colour, 07h mono) and the cursor shape saved at start-up (start
// line high byte, end line low byte).
inline constinit std::uint16_t& VideoSegment = pc::Globals.videoSegment;
inline constinit std::uint8_t& DialogAttr = pc::Globals.dialogAttr;
inline constinit std::uint8_t& MenuAttr = pc::Globals.menuAttr;
inline constinit std::uint16_t& SavedCursorShape = pc::Globals.savedCursorShape;

// Called once at start, after the console's own start: adapter, attributes, cursor shape saved,
// StatusCode 0.
void InitScreen();
std::uint16_t GetCursorShape();
void SetCursorShape(std::uint8_t start, std::uint8_t end);  // (20h, 20h) hides the cursor
void RestoreCursorShape();

// The one way the program takes heap memory: granted only when the total free memory is larger
// than `size` (StatusCode 0), otherwise nullptr and StatusCode 99.
void* GuardedAlloc(std::int32_t size);  // the block granted is all zero
// Gives back a block taken with GuardedAlloc (with the size it was taken with).
void GuardedFree(void* block, std::int32_t size);

// Store one cell (character low byte, attribute high byte) at a byte offset of video memory and
// move the offset on to the next cell. Offsets outside the 4000 bytes store nothing.
void PutCell(std::uint16_t& offset, std::uint16_t cell);
// The same, timed to the colour adapter's retrace; leaves interrupts disabled on colour.
void PutCellSynced(std::uint16_t& offset, std::uint16_t cell);

// Byte offset of the cell at (column, row), 1-based.
using pc::CellOffset;
constexpr std::uint16_t MakeCell(std::uint8_t ch, std::uint8_t attr) {
  return static_cast<std::uint16_t>(ch | (attr << 8));
}

// =============================================================================================
// Frames and saved regions
// =============================================================================================

// Styles: 'D' or 'd' double lines, anything else single. Sets StatusCode 0, or 1-4 for the first
// refused argument (top, left, width, height).
void DrawFrame(char horizontal, char vertical, std::uint8_t left, std::uint8_t top,
               std::uint8_t width, std::uint8_t height, std::uint8_t attr);

// A RegionBuffer holds width x height cells, rows top down, each cell character then attribute.
// The span's size bounds every copy: no operation writes outside the screen or the buffer.
using RegionBuffer = std::span<std::uint8_t>;
constexpr std::size_t RegionBytes(int width, int height) {
  return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 2;
}

void SaveAndClearRegion(RegionBuffer buffer, std::uint8_t left, std::uint8_t top,
                        std::uint8_t width, std::uint8_t height, std::uint8_t attr);
void SaveRegion(RegionBuffer buffer, std::uint8_t left, std::uint8_t top, std::uint8_t width,
                std::uint8_t height);
void RestoreRegion(std::span<const std::uint8_t> buffer, std::uint8_t left, std::uint8_t top,
                   std::uint8_t width, std::uint8_t height);
// Sets the attribute of `count` consecutive cells from (left, top), running on to the next rows.
void PaintAttribute(std::uint8_t left, std::uint8_t top, std::uint16_t count, std::uint8_t attr);

// =============================================================================================
// Text writers
// =============================================================================================

// Centres text in the `width` cells from (column, row): blanks in padAttr around the text in
// textAttr. StatusCode 1 when the text is longer than the field (it is then written whole).
void WriteCentred(std::string_view text, std::uint8_t column, std::uint8_t row, std::uint8_t width,
                  std::uint8_t padAttr, std::uint8_t textAttr);
// Flows text over columns left..right from (column, row), breaking between words; hands back in
// column and row where the next text continues. Does not touch StatusCode.
void WriteWrapped(std::string_view text, std::uint8_t& column, std::uint8_t& row, std::uint8_t left,
                  std::uint8_t right, std::uint8_t attr);

// =============================================================================================
// Line editor
// =============================================================================================

// Edits `text` in place in the field of `width` cells from (column, row) (full-screen
// coordinates). Ends on Enter (StatusCode 0) or the exit key (StatusCode 2); StatusCode 1 when
// the text is longer than the field. caseMode 'U' upper-cases typed letters, 'L' lower-cases.
void EditLine(String255& text, std::uint8_t column, std::uint8_t row, std::uint8_t attr,
              std::uint8_t width, std::uint8_t startPos, std::uint8_t exitKey,
              std::uint8_t exitKeyPlain, char caseMode);

// The same call with its arguments named at the call site:
//   EditLine(name, {.column = 4, .row = 9, .attr = 0x07, .width = 77, .caseMode = 'U'});
// startPos 1 puts the cursor on the first character; the exit key is Esc unless told, taken as a
// plain key (character code) unless exitKeyPlain is 0 (then a scan code).
struct LineField {
  std::uint8_t column = 0;
  std::uint8_t row = 0;
  std::uint8_t attr = 0x07;
  std::uint8_t width = 0;
  std::uint8_t startPos = 1;
  std::uint8_t exitKey = pc::ascii::Esc;
  std::uint8_t exitKeyPlain = 1;
  char caseMode = 'N';
};
inline void EditLine(String255& text, const LineField& field) {
  EditLine(text, field.column, field.row, field.attr, field.width, field.startPos, field.exitKey,
           field.exitKeyPlain, field.caseMode);
}

// =============================================================================================
// Message boxes and keys
// =============================================================================================

// The beeping error box on rows 9 to 13; returns when a key has been pressed, screen restored.
void ShowError(std::string_view message);
void Beep();  // 440 Hz for 100 ms
// Reads one key: clears ExtendedKey and AbortFlag; an extended key returns its scan code with
// ExtendedKey set; Esc sets AbortFlag.
std::uint8_t GetKey();
// "Press Enter to go on." and a console line read.
void WaitForEnter();
// 1-based position of the last `ch` in text, 0 when it does not occur.
std::uint8_t LastPos(std::string_view text, char ch);

}  // namespace veldor
