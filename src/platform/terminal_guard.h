// Private to platform/: the signal-safe guard that gives the terminal back however the program
// ends (a normal exit, an ending signal, a fatal error), and the note of a SIGCONT.
#pragma once

#include <string>
#include <string_view>

namespace veldor::pc::terminal_guard {

// Whether the terminal is taken: the guards give it back only then.
bool Taken();
void SetTaken(bool taken);
// Remembers the terminal's modes as they are now, and puts them back.
void SaveModes();
void RestoreSavedModes();
// The bytes that undo what the back end does to the terminal (attributes, cursor visibility,
// alternate screen); at most 512 are kept.
void SetUndo(std::string_view bytes);
// Arms and disarms the handlers of every signal that ends the process (those the user ignores
// stay ignored), std::terminate and the exit: each restores the terminal, then prints the note.
void InstallGuards();
void RemoveGuards();
// The line printed once the terminal is given back (the text already safe to print; it is cut to
// what fits and given its line end), cleared, and printed once.
void SetExitNote(std::string text);
void ClearExitNote();
void WriteNote();

// A SIGCONT is noted and wakes the key loop through a pipe: ContinueFd becomes readable (-1 when
// there is no pipe), Continued is true, and TakeContinue clears both.
void WatchContinue();
void StopWatchingContinue();
int ContinueFd();
bool Continued();
void TakeContinue();

}  // namespace veldor::pc::terminal_guard
