// Set-up codes: the 19-byte settings record, the settings file services (search along the PATH,
// open, create), loading and saving the codes, the settings menu with its code editors, and the
// story header prompt. The face of setup/. They work on a SetupCodes value and the settings file
// of one job; the job's own members over them are declared with it in conversion/conversion.h.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/platform.h"
#include "rules/rules.h"
#include "screen/screen.h"

namespace veldor {

// The settings file holds exactly one record of this many bytes:
//   0      IndentSize
//   1      length of ParagraphMarker, then its characters at 2..4
//   5      length of HeadingStartMarker, then its characters at 6..8
//   9      HeadingEndMarker
//   10     EndOfTextMarker
//   11..18 reserved, never read, written back as they were read
inline constexpr std::uint16_t SettingsRecordSize = 19;
inline constexpr std::string_view DefaultSettingsName = "VELDOR.INI";

// The codes held by the first `length` bytes of `record` (lengths above 19 count as 19). A stored
// marker length above 3 counts as 3. Bytes at or beyond `length` are taken as zero, so the codes a
// short file does not reach come out zero, as they are before any settings file is read.
void DecodeSettingsRecord(const std::uint8_t* record, std::uint16_t length, SetupCodes& codes);

// Reads the record of an open settings file, its first min(file size, 19) bytes, into `record19`
// (how many it asked for in `length`) and, when the read succeeds, the codes it holds into `codes`
// (DecodeSettingsRecord). Returns the read's DOS result, taken: 0 when the codes were read. The
// interactive load and the batch tool both read the codes through it.
std::uint16_t ReadSetupCodes(pc::DosFile& file, std::uint8_t* record19, std::uint16_t& length,
                             SetupCodes& codes);

// Fills offsets 0 to 10 of the 19-byte `record19` from the codes: each marker's length byte and as
// many characters as that length says. Every other byte is left as it is, so the reserved bytes and
// the marker positions beyond the lengths of a record read earlier survive a save.
void EncodeSettingsRecord(const SetupCodes& codes, std::uint8_t* record19);

// The full name of the first file called `name` (its first 79 characters) in the current
// directory or in a directory of the PATH, in that order; `name` itself when there is none.
CountedString<79> SearchPath(std::string_view name);

// Opens the settings file `name` as an existing file, record size 1. When it is not found, looks
// along the PATH and leaves the full name found in `name`. StatusCode 0 when the file is open,
// 127 after a reported failure ("File not found" when it is nowhere).
void OpenSettingsFile(String255& name, pc::DosFile& file);

// Prepares a save to `name` (its first 79 characters): asks before an existing file is replaced
// (AbortFlag set when the user declines), then opens, record size 1, the new version of that
// file that the record is written to (see pc::CreateReplacement): the old settings stay whole
// until the new record is complete and put in their place. A create that fails leaves `file`
// closed and no result pending: the write that follows reports "File not open".
void CreateSettingsFile(pc::DosFile& file, std::string_view name);

// The settings file of one job as the operations below use it: the name offered at a save
// (replaced by the full name when the file is found along the PATH), the 19-byte record buffer
// (taken at loading and kept for the rest of the run) and the number of bytes read into it.
struct SettingsRef {
  String255& name;
  std::uint8_t*& buffer;
  std::uint16_t& length;
};

// Reads the codes from the settings file and asks whether to change them; a yes runs the menu.
// Without memory for the record buffer nothing is loaded and nothing asked.
void LoadSetupCodes(SetupCodes& codes, SettingsRef settings);
// Asks for a file name and writes the codes there (item F of the menu).
void SaveSetupCodes(const SetupCodes& codes, SettingsRef settings);
// The settings menu: shows the codes, lets the user pick and edit them, until Q or Esc.
void EditSetupCodes(SetupCodes& codes, SettingsRef settings);
// One round of the menu: the letter chosen ('Q' when the menu window cannot be opened).
char SelectSetupCode(const SetupCodes& codes);
// Writes the lines of the menu through the console.
void ShowSetupCodes(const SetupCodes& codes);

// The story header prompt: desk, slug and initials, typed in a dialog, upper-cased and with #nnn
// codes expanded, into `header`. False when the user abandoned the run with Esc.
bool AskStoryHeader(String255& header);
// The header prompt's field is this wide, so no typed header is longer.
inline constexpr std::size_t StoryHeaderWidth = 52;
// The header the prompt makes of a typed entry (code page 437 bytes): letters upper-cased as the
// field upper-cases them while they are typed, then the #nnn codes expanded.
String255 StoryHeaderFrom(std::string_view typed);

}  // namespace veldor
