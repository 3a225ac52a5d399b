// Conversion: the conversion job (FileFilter and its one derived type CopyFilter, whose byte rules
// live in rules/ and whose set-up operations are thin members over setup/), the job's two files
// and the run sequence. The face of conversion/.
#pragma once

#include <cstdint>

#include "files/files.h"
#include "platform/platform.h"
#include "rules/rules.h"
#include "screen/screen.h"
#include "setup/setup.h"

namespace veldor {

// The job's two files: untyped, record size 1, so every count is a byte count.
inline constinit pc::DosFile& InputFile = pc::Globals.inputFile;
inline constinit pc::DosFile& OutputFile = pc::Globals.outputFile;

// The generic conversion job: two buffers and the block loop; the conversion itself is Convert.
class FileFilter {
 public:
  // Buffers of half the largest free memory block each (at most 65,535 bytes), then the input and
  // output file prompts. StatusCode 99 when memory is short; AbortFlag when a prompt was left.
  FileFilter();
  // Buffers of exactly `bufferSize` bytes each and no prompts: the caller names and opens
  // InputFile and OutputFile. Used by the batch converter and by tests of block boundaries.
  explicit FileFilter(std::uint16_t bufferSize);
  // Closing reports errors in the error box, whose key may be Ctrl+Break: that ends the program
  // by an exception, so the destructor may throw.
  virtual ~FileFilter() noexcept(false);
  FileFilter(const FileFilter&) = delete;
  FileFilter& operator=(const FileFilter&) = delete;

  // The block loop: reads InputFile a block at a time, converts, writes OutputFile. However it
  // ends, it leaves both buffers zero again, so a job can run again on other files.
  void Run();
  // Closes both files and checks each close, the second even when the first failed: what the
  // destructor does first, for a job that goes on to other files. The destructor of a job whose
  // last run was followed by this closes nothing more.
  void CloseFiles();
  virtual void Convert() = 0;
  // Reads the story's next bytes into `into`, at most `room` of them, their number in *got; fewer
  // only at its end. A failure is left pending for the loop's check. The job reads InputFile; a
  // job may read it through a decoder instead.
  virtual void ReadInput(std::uint8_t* into, std::uint16_t room, std::uint32_t* got);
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
  // Block-loop state of our own. InputEnded: a read came back short, so nothing follows the data
  // now in InBuffer (the test for the final block, which a carried tail cannot upset).
  // OutputHeld: Convert holds output that did not fit in OutBuffer and must be called again.
  bool InputEnded = false;
  bool OutputHeld = false;
  bool FilesClosed = false;  // CloseFiles has closed the files of the last run
};

// The program's conversion job: set-up codes, story header and the conversion rules. The five
// set-up codes are the job's own fields under their own names (IndentSize, ParagraphMarker,
// HeadingStartMarker, HeadingEndMarker, EndOfTextMarker), kept once, in its SetupCodes part: the
// rules, the settings file and the menu take that part by reference.
class CopyFilter : public FileFilter, public SetupCodes {
 public:
  // The interactive job: file prompts, set-up codes (question and menu), story header prompt.
  // Defined with the set-up operations.
  CopyFilter();
  // A job without dialogs: buffers of `bufferSize` bytes, the given codes and header (taken as
  // they are); the caller opens InputFile and OutputFile.
  CopyFilter(std::uint16_t bufferSize, const SetupCodes& codes, const String255& header);

  void Convert() override;

  // Set-up operations: thin members over the operations of setup/ on this job's codes and
  // settings file.
  void LoadSettings();
  void SaveSettings();
  void EditSetupCodes();

  // The five set-up codes as one value: the job's own fields, not a copy of them.
  SetupCodes& Codes() { return *this; }
  const SetupCodes& Codes() const { return *this; }

  String255 Header;
  String255 SettingsName;
  std::uint8_t* SettingsBuffer = nullptr;
  std::uint16_t SettingsLength = 0;
  // The conversion rules with the state they carry from block to block, the quote state and
  // whether the heading is still to come among it (the job's QuoteOpen and FirstBlock).
  TextRules Rules;

 private:
  SettingsRef Settings() { return SettingsRef{SettingsName, SettingsBuffer, SettingsLength}; }
};

// The run sequence on a started machine: console and screen start, banner, the job, "Done!",
// the last wait; returns the exit code (a program end throws pc::ProgramExit).
void ShowBanner(std::string_view title);
int RunSequence();

}  // namespace veldor
