// Conversion: the conversion job (FileFilter and its one derived type CopyFilter, whose set-up
// operations live in setup/), the job's two files and the run sequence. The face of conversion/.
#pragma once

#include <cstdint>

#include "files/files.h"
#include "platform/platform.h"
#include "screen/screen.h"

namespace veldor {

// The job's two files: untyped, record size 1, so every count is a byte count.
extern pc::DosFile InputFile;
extern pc::DosFile OutputFile;

// The generic conversion job: two buffers and the block loop; the conversion itself is Convert.
class FileFilter {
 public:
  // Buffers of half the largest free memory block each (at most 65,535 bytes), then the input and
  // output file prompts. StatusCode 99 when memory is short; AbortFlag when a prompt was left.
  FileFilter();
  // Buffers of exactly `bufferSize` bytes each and no prompts: the caller names and opens
  // InputFile and OutputFile. Used by the batch converter and by tests of block boundaries.
  explicit FileFilter(std::uint16_t bufferSize);
  virtual ~FileFilter();
  FileFilter(const FileFilter&) = delete;
  FileFilter& operator=(const FileFilter&) = delete;

  // The block loop: reads InputFile a block at a time, converts, writes OutputFile.
  void Run();
  virtual void Convert() = 0;
  // Number of consecutive bytes equal to ch from `start`, counting no position beyond `limit`.
  static std::uint16_t CountRun(const std::uint8_t* buffer, std::uint16_t start,
                                std::uint16_t limit, std::uint8_t ch);

  std::uint8_t* InBuffer = nullptr;
  std::uint8_t* OutBuffer = nullptr;
  std::uint16_t InPos = 0;
  std::uint16_t OutPos = 0;
  std::uint16_t BufferSize = 0;
  std::uint16_t ReadRoom = 0;
  std::uint16_t InCount = 0;
  FileName InputName;
  FileName OutputName;
};

// The five set-up codes, as one value (the first five fields of CopyFilter).
struct SetupCodes {
  std::uint8_t IndentSize = 0;
  CountedString<3> ParagraphMarker;
  CountedString<3> HeadingStartMarker;
  std::uint8_t HeadingEndMarker = 0;
  std::uint8_t EndOfTextMarker = 0;
};

// The program's conversion job: set-up codes, story header and the conversion rules.
class CopyFilter : public FileFilter {
 public:
  // The interactive job: file prompts, set-up codes (question and menu), story header prompt.
  // Defined with the set-up operations.
  CopyFilter();
  // A job without dialogs: buffers of `bufferSize` bytes, the given codes and header (taken as
  // they are); the caller opens InputFile and OutputFile.
  CopyFilter(std::uint16_t bufferSize, const SetupCodes& codes, const String255& header);

  void Convert() override;
  void EmitParagraph();

  // Set-up operations (setup/).
  void LoadSettings();
  void SaveSettings();
  void EditSetupCodes();
  char SelectSetupCode();
  void ShowSetupCodes();

  SetupCodes Codes() const;
  void SetCodes(const SetupCodes& codes);

  std::uint8_t IndentSize = 0;
  CountedString<3> ParagraphMarker;
  CountedString<3> HeadingStartMarker;
  std::uint8_t HeadingEndMarker = 0;
  std::uint8_t EndOfTextMarker = 0;
  String255 Header;
  bool QuoteOpen = false;
  bool FirstBlock = true;
  String255 SettingsName;
  std::uint8_t* SettingsBuffer = nullptr;
  std::uint16_t SettingsLength = 0;

  // Conversion state carried from one block to the next (fields of our own, after the above).
};

// The run sequence: console and screen start, banner, the job, "Done!", the last wait.
void ShowBanner(std::string_view title);
int ProgramMain(int argc, char** argv);

}  // namespace veldor
