// The run sequence on the started machine: the console starts, the banner, the one conversion job
// in static storage, "Done!", the closing wait for Enter and the exit code.
#include <cstdint>
#include <new>
#include <string>

#include "conversion/conversion.h"

namespace veldor {

namespace {

constexpr std::string_view Title = "Prepare ASCII files for HRX: veldor 2026";
constexpr std::size_t TitleWidth = 80;
constexpr int DoneColumn = 37;
constexpr std::string_view NoMemoryMessage = "Not enough memory to convert the story.";

// A name as the user reads it: a name taken from the file list keeps the list's padding.
std::string Shown(std::string_view name) {
  std::size_t first = name.find_first_not_of(' ');
  if (first == std::string_view::npos) return "";
  return std::string(name.substr(first, name.find_last_not_of(' ') - first + 1));
}

// 12,345: a count with its thousands marked.
std::string WithThousands(std::int64_t value) {
  std::string digits = std::to_string(value);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
    digits.insert(static_cast<std::size_t>(at), ",");
  return digits;
}

// The job has static storage and is built in place, so its destructor can run without the
// object being freed, and not at all when the run was abandoned.
alignas(CopyFilter) unsigned char JobStorage[sizeof(CopyFilter)];

}  // namespace

void ShowBanner(std::string_view title) {
  std::string_view shown = title.substr(0, TitleWidth);
  pc::ClearWindow();
  pc::LowVideo();
  std::string stars(TitleWidth, '*');
  pc::Write(stars);
  pc::ConsoleWindow window = pc::CurrentWindow();
  auto column = static_cast<std::uint8_t>(window.left + pc::WhereColumn() - 1);
  auto row = static_cast<std::uint8_t>(window.top + pc::WhereRow() - 1);
  WriteCentred(shown, column, row, TitleWidth, static_cast<std::uint8_t>(pc::TextAttribute + 8),
               pc::TextAttribute);
  pc::EndLine();
  pc::Write(stars);
}

int RunSequence() {
  // What the terminal shows once the program has given it back, however the run ends.
  pc::SetExitNote("veldor: nothing converted");
  pc::ConsoleStart();
  InitScreen();
  InitFileList();

  ShowBanner(Title);
  CopyFilter* job = new (JobStorage) CopyFilter();
  if (!AbortFlag) {
    if (job->InBuffer == nullptr || job->OutBuffer == nullptr) {
      // The buffers were refused, so no file was asked for: there is nothing to convert, close
      // or free, and the job is left as it stands.
      pc::Write(NoMemoryMessage);
      pc::EndLine();
    } else {
      job->Run();
      const std::string input = Shown(job->InputName), output = Shown(job->OutputName);
      if (StatusCode == StatusOk) {
        // The block loop checked its last step, so no result is pending: the size's own
        // failure, if any, is the only one taken here.
        std::int64_t bytes = pc::FileSize(OutputFile);
        std::string size = pc::TakeIoResult() != 0 ? ""
                           : bytes == 1            ? " (1 byte)"
                                                   : " (" + WithThousands(bytes) + " bytes)";
        pc::SetExitNote("veldor: " + input + " converted into " + output + size);
      } else {
        pc::SetExitNote("veldor: converting " + input + " into " + output +
                        " stopped at a disk error");
      }
      job->~CopyFilter();
      pc::GoTo(DoneColumn, pc::WhereRow() + 1);
      pc::Write("Done!");
      pc::EndLine();
    }
  }
  pc::EndLine();
  WaitForEnter();
  return 0;
}

}  // namespace veldor
