// The run sequence: the machine and the console start, the banner, the one conversion job in
// static storage, "Done!", the closing wait for Enter and the exit code.
#include <cstdint>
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
    "A run, step by step:\n"
    "  1. The input file: type its name, or press Enter on the empty field to choose it\n"
    "     from the file list.\n"
    "  2. The output file: type its name, or press Enter for the input's name with .OUT.\n"
    "  3. The set-up codes: Y opens the settings menu, any other key keeps them.\n"
    "  4. The story header: desk, slug and initials, such as DESK11,EXAMPL,XXX; Enter on\n"
    "     the empty field leaves it out.\n"
    "  5. The story is converted and \"Done!\" written; Enter ends the run.\n"
    "Esc at a file prompt, in the file list or at the header prompt abandons the run.\n"
    "\n"
    "Keys:\n"
    "  Enter                 accept a field; in a list or menu, choose the entry under the bar\n"
    "  Esc                   abandon the step; leave a menu\n"
    "  Up, Down, PgUp, PgDn  move the bar in the file list and the menus; page the file list\n"
    "  F2                    file list options: sort by name, date or size, or list another\n"
    "                        directory or pattern\n"
    "  a letter              typed in a field; chooses an item of the settings menu and of\n"
    "                        the F2 menu (in the file list it is taken as the file's name)\n"
    "  Left, Right, Ctrl+Left, Ctrl+Right, Del, Backspace\n"
    "                        edit a field\n"
    "  Ctrl+L                repaint the screen\n"
    "  Ctrl+C                the PC's Ctrl+Break: ends the program at once (exit status 255)\n"
    "A key held with Alt is the PC's Alt key: no field types it and no menu takes it.\n"
    "The terminal must be at least 80 x 24; on 24 rows the 24 of the 25 in use are shown.\n"
    "ESCDELAY sets how many milliseconds a lone Esc waits for the rest of a key's sequence\n"
    "(default 25).\n"
    "\n"
    "Exit status: 0 at the end of every run, finished or abandoned; 255 after Ctrl+Break;\n"
    "2 when the terminal or a setting of the emulated PC cannot be used.\n"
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

// The main sequence, from console start to the closing wait; returns the exit code.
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
    std::fprintf(stderr, "veldor: %s\n", pc::Printable(error).c_str());
    return 2;
  }
  if (!pc::StartMachine(*config, &error)) {
    std::fprintf(stderr, "veldor: %s\n", pc::Printable(error).c_str());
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
    std::fprintf(stderr, "veldor: %s\n", pc::Printable(failure.what()).c_str());
    return 70;
  }
  pc::StopMachine(code);
  return code;
}

}  // namespace veldor
