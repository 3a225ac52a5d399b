// File selection: the DOS error messages, the input and output file prompts, the file list window
// and the directory scan and sort. This is the face of files/ to the other subsystems.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/platform.h"
#include "screen/screen.h"

namespace veldor {

// =============================================================================================
// DOS error messages
// =============================================================================================

// The text for a DOS or file result code ("Unknown disk error" for codes not in the table).
std::string_view DosErrorText(std::uint8_t code);
// Shows "DISK ERROR: " and the text in the error box and waits for a key (the box leaves
// StatusCode 0; CheckIoResult then sets 127).
void ReportDosError(std::uint8_t code);
// Where reports go: the error box by default. The batch converter, which has no screen, puts a
// recorder of its own in place (nullptr restores the box).
using DosErrorReporter = void (*)(std::uint8_t code);
void SetDosErrorReporter(DosErrorReporter reporter);
// Reads and clears the pending I/O result; StatusCode 0, or the report and StatusCode 127.
void CheckIoResult();
// The same for a result already taken.
void CheckIoResult(std::uint16_t result);

// =============================================================================================
// Input and output file prompts
// =============================================================================================

using FileName = CountedString<79>;

// InputName and OutputName empty, StatusCode 0.
void ClearNames(FileName& inputName, FileName& outputName);
// Settles the input name and opens `inputFile` (record size 1), or sets AbortFlag.
void AskInputFile(FileName& inputName, pc::DosFile& inputFile);
// Settles the output name (default: the input's directory and name with ".OUT"), asks before an
// existing file is replaced and creates `outputFile` (record size 1), or sets AbortFlag.
void AskOutputFile(const FileName& inputName, FileName& outputName, pc::DosFile& outputFile);
// True when the file can be opened as an existing file (closed again); StatusCode 0 or 127.
bool FileExists(const FileName& name, bool quiet);

// The default output name for an input name and the text that the sameness test looks for:
// shared by the output prompt and the batch converter, so both apply the same rules.
struct OutputRules {
  FileName defaultName;         // directory + name + ".OUT"
  CountedString<12> inputStem;  // name + extension, ".$$$" for an input without extension
};
OutputRules OutputRulesFor(const FileName& inputName);
// The sameness test: the input's name and extension occur anywhere in the output name.
bool SameAsInput(const OutputRules& rules, std::string_view outputName);

// =============================================================================================
// Directory scan and sort
// =============================================================================================

struct FileEntry {
  CountedString<12> Name;
  std::int32_t Time = 0;  // DOS packed date (high 16 bits) and time
  std::int32_t Size = 0;
  std::uint8_t Attributes = 0;
};

inline constexpr int FileListCapacity = 2000;
// FileList[i] for i = 1 .. FileCount (index 0 unused).
extern std::array<FileEntry, FileListCapacity + 1> FileList;
inline constinit std::int16_t& FileCount = pc::Globals.fileCount;
// More entries matched than the list holds: the first FileListCapacity were kept.
inline constinit bool& FileListCut = pc::Globals.fileListCut;
inline constinit CountedString<79>& FileMask = pc::Globals.fileMask;
inline constinit char& SortKey = pc::Globals.sortKey;  // 'N' name, 'D' date, 'S' size

void InitFileList();
void SetSortKey(char key);
void NormaliseMask();
void ScanDirectory();
void SortFileList(std::int16_t first, std::int16_t last);

// =============================================================================================
// File list window
// =============================================================================================

// Runs the list window; the chosen name (a path where needed), empty with AbortFlag on Esc.
CountedString<80> ChooseFile();
void FileListOptions();
void WriteListPage(std::uint16_t first, std::uint8_t rows);
CountedString<15> FileDateText(std::int32_t time);

}  // namespace veldor
