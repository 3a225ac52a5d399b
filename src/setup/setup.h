// Set-up codes: the 19-byte settings record and the settings file services (search along the
// PATH, open, create). The face of setup/; the CopyFilter operations themselves are declared with
// the job in conversion/conversion.h.
#pragma once

#include <cstdint>
#include <string_view>

#include "conversion/conversion.h"
#include "platform/platform.h"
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

// Reads the first min(file size, 19) bytes of an open settings file into `record19` and returns
// how many it asked for; a failed read leaves its result pending for the caller to check.
std::uint16_t ReadSettingsRecord(pc::DosFile& file, std::uint8_t* record19);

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

}  // namespace veldor
