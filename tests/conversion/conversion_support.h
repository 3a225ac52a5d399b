// Helpers for the conversion layer's tests and the batch tool's: settings files, screens of a run,
// and the job run in-process over temporary files.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "conversion/conversion.h"
#include "rules/rules_support.h"
#include "setup/setup.h"
#include "support/test_support.h"

namespace veldor::test {

// The bytes of a settings file holding `codes`, its reserved bytes zero.
inline std::string Record(const SetupCodes& codes) {
  std::array<std::uint8_t, SettingsRecordSize> record{};
  EncodeSettingsRecord(codes, record.data());
  return std::string(record.begin(), record.end());
}

// True when some screen of the run shows `text`.
inline bool AnyScreenShows(const RunResult& result, const std::string& text) {
  for (const Snapshot& s : result.snapshots)
    if (s.Shows(text)) return true;
  return false;
}

// Opens InputFile on `inputPath` and creates OutputFile at `outputPath`, as the file prompts
// would. The machine must be running.
inline void OpenJobFiles(const std::string& inputPath, const std::string& outputPath) {
  pc::AssignFile(InputFile, inputPath);
  pc::OpenFile(InputFile, 1);
  pc::AssignFile(OutputFile, outputPath);
  pc::CreateFile(OutputFile, 1);
}

// Converts `input` with a job of `bufferSize`-byte buffers, through real files in `dir`, and
// returns the output file's bytes. The machine must be running.
inline std::string ConvertThroughFiles(const TempDir& dir, const std::string& input,
                                       const SetupCodes& codes, const std::string& header,
                                       std::uint16_t bufferSize) {
  WriteFile(dir / "story.txt", input);
  OpenJobFiles(dir / "story.txt", dir / "story.out");
  {
    CopyFilter job(bufferSize, codes, String255(header));
    job.Run();
  }
  return ReadFile(dir / "story.out");
}

}  // namespace veldor::test
