// The signal-safe guard that gives the terminal back: the terminal's saved modes and the bytes
// that undo the back end's changes, prepared at start so that a signal handler restores the
// terminal with write and tcsetattr alone; the handlers of the ending signals, std::terminate and
// the exit; the exit note; and the SIGCONT note that wakes the key loop.
#include "platform/terminal_guard.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <iterator>

namespace veldor::pc::terminal_guard {

namespace {

// What the terminal was like before the program took it, and the bytes that undo what the back
// end did to it. Prepared at start so that a signal handler can restore the terminal with write
// and tcsetattr alone.
termios gSavedModes{};
bool gHaveSavedModes = false;
char gUndoBytes[512];
std::size_t gUndoLength = 0;
volatile sig_atomic_t gTerminalTaken = 0;

// The line printed after the terminal is given back (SetExitNote), as the bytes to write. Its
// length is cleared while the text changes, so a signal handler sees the old line or the new.
char gNote[1024];
volatile sig_atomic_t gNoteLength = 0;

// Every signal whose default action ends the process: the terminal is given back before it goes.
constexpr int EndingSignals[] = {
    SIGINT,    SIGTERM, SIGHUP,  SIGQUIT, SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,    SIGABRT, SIGTRAP,
    SIGSYS,    SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};
// Those, and the real-time signals (whose numbers are known only at run time).
constexpr std::size_t MaxGuarded = std::size(EndingSignals) + 64;
int gGuarded[MaxGuarded];
struct sigaction gPreviousActions[MaxGuarded];
bool gInstalled[MaxGuarded] = {};
std::size_t gGuardedCount = 0;
std::terminate_handler gPreviousTerminate = nullptr;
bool gAtExitRegistered = false;

void WriteAll(const char* bytes, std::size_t length) {
  std::size_t done = 0;
  while (done < length) {
    ssize_t n = write(STDOUT_FILENO, bytes + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
}

// Prints the exit note once. Async-signal-safe.
void WriteNoteNow() {
  std::size_t length = static_cast<std::size_t>(gNoteLength);
  gNoteLength = 0;
  WriteAll(gNote, length);
}

// Restores the terminal's modes and screen, then prints the exit note. Async-signal-safe; does
// nothing once done.
void GiveBackNow() {
  if (!gTerminalTaken) return;
  gTerminalTaken = 0;
  int savedErrno = errno;
  WriteAll(gUndoBytes, gUndoLength);
  if (gHaveSavedModes) tcsetattr(STDIN_FILENO, TCSANOW, &gSavedModes);
  WriteNoteNow();
  errno = savedErrno;
}

void OnSignal(int signal) {
  GiveBackNow();
  // Hand the signal on to whoever had it before (normally the default action, which ends the
  // program with that signal); it is delivered when this handler returns.
  for (std::size_t i = 0; i < gGuardedCount; ++i) {
    if (gGuarded[i] == signal) sigaction(signal, &gPreviousActions[i], nullptr);
  }
  raise(signal);
}

void OnTerminate() {
  GiveBackNow();
  if (gPreviousTerminate != nullptr) gPreviousTerminate();
  std::abort();
}

void OnExit() {
  GiveBackNow();
}

void InstallHandlers() {
  gGuardedCount = 0;
  for (int signal : EndingSignals) gGuarded[gGuardedCount++] = signal;
  for (int signal = SIGRTMIN; signal <= SIGRTMAX && gGuardedCount < MaxGuarded; ++signal)
    gGuarded[gGuardedCount++] = signal;
  for (std::size_t i = 0; i < gGuardedCount; ++i) {
    struct sigaction previous {};
    if (sigaction(gGuarded[i], nullptr, &previous) != 0) continue;
    // A signal the user chose to ignore (nohup) stays ignored, and so does a full file (the
    // machine ignores SIGXFSZ so that such a write fails as on a full disk).
    if (previous.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    if (sigaction(gGuarded[i], &action, &gPreviousActions[i]) == 0) gInstalled[i] = true;
  }
  gPreviousTerminate = std::set_terminate(OnTerminate);
  if (!gAtExitRegistered) gAtExitRegistered = std::atexit(OnExit) == 0;
}

void RemoveHandlers() {
  for (std::size_t i = 0; i < gGuardedCount; ++i) {
    if (gInstalled[i]) sigaction(gGuarded[i], &gPreviousActions[i], nullptr);
    gInstalled[i] = false;
  }
  std::set_terminate(gPreviousTerminate);
}

// A SIGCONT: whoever stopped the program from outside (kill -STOP, a debugger) may have left the
// terminal in other modes meanwhile (a shell takes it back in its own cooked mode). The handler
// only notes it and wakes the key loop through a pipe; the loop takes the terminal back.
volatile sig_atomic_t gContinued = 0;
int gContinuePipe[2] = {-1, -1};
struct sigaction gPreviousContinue {};
bool gContinueInstalled = false;

void OnContinue(int) {
  int savedErrno = errno;
  gContinued = 1;
  if (gContinuePipe[1] >= 0) {
    char byte = 'c';
    [[maybe_unused]] ssize_t n = write(gContinuePipe[1], &byte, 1);  // a full pipe wakes as well
  }
  errno = savedErrno;
}

void StartWatchingContinue() {
  if (gContinueInstalled) return;
  if (pipe2(gContinuePipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    gContinuePipe[0] = gContinuePipe[1] = -1;
    return;
  }
  gContinued = 0;
  struct sigaction action {};
  action.sa_handler = OnContinue;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  gContinueInstalled = sigaction(SIGCONT, &action, &gPreviousContinue) == 0;
}

void EndWatchingContinue() {
  if (gContinueInstalled) sigaction(SIGCONT, &gPreviousContinue, nullptr);
  gContinueInstalled = false;
  for (int& fd : gContinuePipe) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

}  // namespace

bool Taken() {
  return gTerminalTaken != 0;
}

void SetTaken(bool taken) {
  gTerminalTaken = taken ? 1 : 0;
}

void SaveModes() {
  gHaveSavedModes = tcgetattr(STDIN_FILENO, &gSavedModes) == 0;
}

void RestoreSavedModes() {
  if (gHaveSavedModes) tcsetattr(STDIN_FILENO, TCSANOW, &gSavedModes);
}

void SetUndo(std::string_view bytes) {
  gUndoLength = std::min(bytes.size(), sizeof gUndoBytes);
  std::copy_n(bytes.begin(), gUndoLength, gUndoBytes);
}

void InstallGuards() {
  InstallHandlers();
}

void RemoveGuards() {
  RemoveHandlers();
}

void SetExitNote(std::string text) {
  if (text.size() >= sizeof gNote) text.resize(sizeof gNote - 1);
  text += '\n';
  gNoteLength = 0;
  std::copy(text.begin(), text.end(), gNote);  // bytes with a length, no terminating zero
  gNoteLength = static_cast<sig_atomic_t>(text.size());
}

void ClearExitNote() {
  gNoteLength = 0;
}

void WriteNote() {
  WriteNoteNow();
}

void WatchContinue() {
  StartWatchingContinue();
}

void StopWatchingContinue() {
  EndWatchingContinue();
}

int ContinueFd() {
  return gContinuePipe[0];
}

bool Continued() {
  return gContinued != 0;
}

void TakeContinue() {
  gContinued = 0;
  char drained[64];
  while (read(gContinuePipe[0], drained, sizeof drained) > 0) {
  }
}

}  // namespace veldor::pc::terminal_guard
