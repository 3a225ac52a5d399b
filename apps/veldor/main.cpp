// Entry point of veldor: its command line (--help, --version), the emulated PC started from the
// environment, the run sequence, and the exit code.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "conversion/conversion.h"

namespace veldor {
namespace {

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

// Returns the process's exit status. The two options that only print are answered before anything
// else, so they work whatever the environment holds. After that the order is fixed: settings are
// read, the machine is started from them, the sequence runs, and the machine is stopped before the
// status goes back to main.
int ProgramMain(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  // Taken only as the sole argument: "veldor --help story.txt" has two, fails this test and the
  // next, and goes on to the configuration as ordinary arguments.
  if (arguments.size() == 1 && arguments[0] == "--help") {
    // The cast matches the %u in Usage, since a variadic call does not convert a wider or narrower
    // integer type to fit its format. A literal percent sign added to that text has to be doubled.
    std::printf(Usage, static_cast<unsigned>(pc::DefaultHeapBytes));
    return 0;
  }
  if (arguments.size() == 1 && arguments[0] == "--version") {
    std::printf("veldor %s\n", VELDOR_VERSION);
    return 0;
  }

  std::string error;
  // An empty result means failure, with the reason in `error`. Nothing has been started by this
  // function yet, so returning needs no pc::StopMachine.
  auto config = pc::ConfigFromEnvironment(arguments, &error);
  if (!config) {
    std::fprintf(stderr, "veldor: %s\n", pc::Printable(error).c_str());
    return 2;
  }
  // A failed start also returns without pc::StopMachine; that call is made only once the start has
  // succeeded.
  if (!pc::StartMachine(*config, &error)) {
    std::fprintf(stderr, "veldor: %s\n", pc::Printable(error).c_str());
    return 2;
  }

  // Declared outside the try block because a normal return and a pc::ProgramExit both leave their
  // status here and share the stop below.
  int code = 0;
  try {
    code = RunSequence();
  } catch (const pc::ProgramExit& exit) {
    // An exit thrown from deep inside the run is an ordinary end: its code replaces the 0, no
    // message is written, and control falls through to the common stop.
    code = exit.code;
  } catch (const std::exception& failure) {
    // Not a way the program means to end: give the terminal back before saying so.
    pc::StopMachine(70);
    // `failure` lives until the handler ends, so its text can still be read after the machine has
    // stopped.
    std::fprintf(stderr, "veldor: %s\n", pc::Printable(failure.what()).c_str());
    return 70;
  }
  // The failure path above has already stopped the machine and returned, so each path stops it
  // just once.
  pc::StopMachine(code);
  return code;
}

}  // namespace
}  // namespace veldor

int main(int argc, char** argv) {
  return veldor::ProgramMain(argc, argv);
}
