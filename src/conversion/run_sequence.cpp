// The run sequence: the machine and the console start, the banner, the one conversion job in
// static storage, "Done!", the closing wait for Enter and the exit code.
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "conversion/conversion.h"

namespace veldor {

namespace {

constexpr std::string_view Title = "Prepare ASCII files for HRX: veldor 2026";
constexpr std::size_t TitleWidth = 80;
constexpr int DoneColumn = 37;
constexpr std::string_view NoMemoryMessage = "Not enough memory to convert the story.";

// A printf format: the one conversion is the default heap size.
constexpr const char* Usage =
    "usage: veldor [INPUT [OUTPUT]]\n"
    "       veldor --help | --version\n"
    "\n"
    "Converts one plain ASCII story file for the HRX newsroom editorial system. INPUT and\n"
    "OUTPUT name the story and the converted file; without them veldor asks for both.\n"
    "\n"
    "The program runs on an emulated PC whose settings come from the environment:\n"
    "\n"
    "  VELDOR_KEYS     the key script itself, or @FILE to read it from FILE; selects the\n"
    "                  headless back end (nothing is drawn on the terminal)\n"
    "  VELDOR_SCREEN   FILE to which screen snapshots are appended\n"
    "  VELDOR_ADAPTER  colour or mono: the video adapter (default colour)\n"
    "  VELDOR_HEAP     free heap in bytes at start (default %u)\n"
    "  VELDOR_ROOT     the host directory shown as drive C: (default /)\n"
    "\n"
    "Key scripts: characters stand for themselves; named keys in angle brackets: <Enter>\n"
    "<Esc> <Tab> <BS> <Up> <Down> <Left> <Right> <PgUp> <PgDn> <Home> <End> <Ins> <Del>\n"
    "<C-Left> <C-Right> <F1>..<F10> <C-Break>; <lt> for '<'; <xHH> and <xHH:SS> for a key\n"
    "by its character code and scan code. A used-up script acts as Ctrl+Break (exit 255).\n";

// The job has static storage and is built in place, so its destructor can run without the
// object being freed, and not at all when the run was abandoned.
alignas(CopyFilter) unsigned char JobStorage[sizeof(CopyFilter)];

// The main sequence, from console start to the closing wait; returns the exit code.
int RunSequence() {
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

int ProgramMain(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.size() == 1 && arguments[0] == "--help") {
    std::printf(Usage, static_cast<unsigned>(pc::DefaultHeapBytes));
    return 0;
  }
  if (arguments.size() == 1 && arguments[0] == "--version") {
    std::printf("veldor %s\n", VELDOR_VERSION);
    return 0;
  }

  std::string error;
  auto config = pc::ConfigFromEnvironment(arguments, &error);
  if (!config) {
    std::fprintf(stderr, "veldor: %s\n", error.c_str());
    return 2;
  }
  if (!pc::StartMachine(*config, &error)) {
    std::fprintf(stderr, "veldor: %s\n", error.c_str());
    return 2;
  }

  int code = 0;
  try {
    code = RunSequence();
  } catch (const pc::ProgramExit& exit) {
    code = exit.code;
  } catch (const std::exception& failure) {
    // Not a way the program means to end: give the terminal back before saying so.
    pc::StopMachine(70);
    std::fprintf(stderr, "veldor: %s\n", failure.what());
    return 70;
  }
  pc::StopMachine(code);
  return code;
}

}  // namespace veldor
