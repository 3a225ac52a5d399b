// The settings file: the 19-byte record, finding the file along the PATH, loading the codes with
// the question whether to change them, and saving them without ever losing the old file.
#include <algorithm>
#include <cstring>
#include <string>

#include "dialogs/dialogs.h"
#include "files/files.h"
#include "setup/setup.h"

namespace veldor {

namespace {

constexpr std::size_t MarkerLimit = 3;

// The byte at `offset`, zero at or beyond the bytes that were read.
std::uint8_t RecordByte(const std::uint8_t* record, std::uint16_t length, std::size_t offset) {
  return offset < length ? record[offset] : 0;
}

// A marker stored as a length byte at `offset` followed by its characters.
CountedString<3> DecodeMarker(const std::uint8_t* record, std::uint16_t length,
                              std::size_t offset) {
  std::size_t count = std::min<std::size_t>(RecordByte(record, length, offset), MarkerLimit);
  std::string chars;
  for (std::size_t i = 0; i < count; ++i)
    chars.push_back(static_cast<char>(RecordByte(record, length, offset + 1 + i)));
  return CountedString<3>(chars);
}

void EncodeMarker(const CountedString<3>& marker, std::uint8_t* record, std::size_t offset) {
  record[offset] = static_cast<std::uint8_t>(marker.length());
  std::memcpy(record + offset + 1, marker.data(), marker.length());
}

}  // namespace

// =============================================================================================
// The record
// =============================================================================================

void DecodeSettingsRecord(const std::uint8_t* record, std::uint16_t length, SetupCodes& codes) {
  length = std::min(length, SettingsRecordSize);
  codes.IndentSize = RecordByte(record, length, 0);
  codes.ParagraphMarker = DecodeMarker(record, length, 1);
  codes.HeadingStartMarker = DecodeMarker(record, length, 5);
  codes.HeadingEndMarker = RecordByte(record, length, 9);
  codes.EndOfTextMarker = RecordByte(record, length, 10);
}

void EncodeSettingsRecord(const SetupCodes& codes, std::uint8_t* record19) {
  record19[0] = codes.IndentSize;
  EncodeMarker(codes.ParagraphMarker, record19, 1);
  EncodeMarker(codes.HeadingStartMarker, record19, 5);
  record19[9] = codes.HeadingEndMarker;
  record19[10] = codes.EndOfTextMarker;
}

// =============================================================================================
// Finding, opening and creating the file
// =============================================================================================

CountedString<79> SearchPath(std::string_view name) {
  CountedString<79> wanted(name);
  // The environment lookup upper-cases the variable's name.
  std::string found = pc::SearchFile(wanted.view(), pc::GetEnvironment("Path"));
  if (found.empty()) return wanted;
  return CountedString<79>(found);
}

void OpenSettingsFile(String255& name, pc::DosFile& file) {
  pc::AssignFile(file, name.view());
  pc::OpenFile(file, 1);
  std::uint16_t result = pc::TakeIoResult();
  if (result == 0) {
    StatusCode = StatusOk;
    return;
  }
  // A failure left pending by an earlier unchecked operation is read here as the open's own;
  // the settings file is then not used, so it is not left open either.
  if (file.isOpen()) {
    pc::CloseFile(file);
    pc::TakeIoResult();
  }
  if (result == pc::dos_error::FileNotFound) {
    // Not in the current directory: try along the PATH. When it is nowhere the name comes back
    // unchanged and the second open reports "File not found".
    name = SearchPath(name.view());
    pc::AssignFile(file, name.view());
    pc::OpenFile(file, 1);
    CheckIoResult();
    return;
  }
  ReportDosError(static_cast<std::uint8_t>(result));
  StatusCode = StatusDosError;
}

void CreateSettingsFile(pc::DosFile& file, std::string_view name) {
  CountedString<79> target(name);

  // Does the file exist? Any failure to open it counts as "no".
  pc::DosFile probe;
  pc::AssignFile(probe, target.view());
  pc::OpenFile(probe, 128);
  bool exists = pc::TakeIoResult() == 0;
  if (exists) {
    pc::CloseFile(probe);
    pc::TakeIoResult();
    TextWindow window;
    OpenTextWindow(window, 22, 5, 58, 11, 2, 0x07);
    bool replace =
        AskYesNo(window, target.str() + " already exists. OK to overwrite it? (press Y or y)");
    CloseWindow(window);
    if (!replace) {
      AbortFlag = true;
      return;
    }
  }

  // The new version refuses by itself what cannot be replaced: a read-only file, a directory, a
  // file this run has open (its story or its output). A failed create is not reported here: the
  // write to the file that is not open reports it as "File not open", and nothing stays pending.
  pc::AssignFile(file, target.view());
  pc::CreateReplacement(file, 1, pc::Replace::AlwaysOrInPlace);
  pc::TakeIoResult();
}

// =============================================================================================
// Loading and saving the codes
// =============================================================================================

std::uint16_t ReadSetupCodes(pc::DosFile& file, std::uint8_t* record19, std::uint16_t& length,
                             SetupCodes& codes) {
  std::int64_t size = pc::FileSize(file);
  length = static_cast<std::uint16_t>(
      std::clamp<std::int64_t>(size, 0, static_cast<std::int64_t>(SettingsRecordSize)));
  pc::ReadBlock(file, record19, length);
  std::uint16_t result = pc::TakeIoResult();
  if (result == 0) DecodeSettingsRecord(record19, length, codes);
  return result;
}

void LoadSetupCodes(SetupCodes& codes, SettingsRef settings) {
  settings.buffer = static_cast<std::uint8_t*>(GuardedAlloc(SettingsRecordSize));
  if (settings.buffer == nullptr) return;  // no memory: no codes loaded and no question asked
  // Bytes a short file does not reach read as zero, and a save after no or a short file writes
  // zeros in the bytes that nothing filled.
  std::memset(settings.buffer, 0, SettingsRecordSize);

  pc::DosFile file;
  OpenSettingsFile(settings.name, file);
  if (StatusCode == StatusOk) {
    CheckIoResult(ReadSetupCodes(file, settings.buffer, settings.length, codes));
    // Closed after a read error too, so the file is not held for the rest of the run.
    pc::CloseFile(file);
    pc::TakeIoResult();
  }

  TextWindow window;
  OpenTextWindow(window, 12, 11, 69, 17, 2, DialogAttr);
  SetFooter(window, "Esc to exit");
  bool change = AskYesNo(window,
                         "Do you want to change the current set-up codes for your output file? "
                         "Press Y or y.");
  CloseWindow(window);
  if (change) EditSetupCodes(codes, settings);
}

void SaveSetupCodes(const SetupCodes& codes, SettingsRef settings) {
  // Without the record buffer (memory refused at loading) the menu is never offered.
  if (settings.buffer == nullptr) return;
  TextWindow window;
  OpenTextWindow(window, 12, 11, 69, 17, 2, DialogAttr);
  WriteText(window, "Please enter a filename to save this data in or press return to accept: ");
  String255 name = EnterText(window, settings.name.view());
  if (AbortFlag) {
    CloseWindow(window);
    return;
  }
  CountedString<79> target(name.view());
  pc::DosFile file;
  CreateSettingsFile(file, target.view());
  CloseWindow(window);
  if (AbortFlag) return;

  EncodeSettingsRecord(codes, settings.buffer);

  // The record goes to the new version; only a whole record, flushed to disk, replaces the file.
  pc::WriteBlock(file, settings.buffer, SettingsRecordSize);
  CheckIoResult();
  if (!file.isOpen()) return;  // the create failed: reported as "File not open" just above
  if (StatusCode == StatusOk) {
    pc::CommitFile(file, true);
    CheckIoResult();
  } else {
    pc::DiscardFile(file);  // the old settings file stays as it was
    pc::TakeIoResult();
  }
}

}  // namespace veldor
