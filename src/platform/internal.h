// Private to platform/: the back-end interface the emulated PC shows its screen on and takes its
// keys from, and the calls that tie the machine's parts (console, keyboard, back ends) together.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/host_services.h"
#include "platform/platform.h"

namespace veldor::pc {

// What the machine needs of the place it is shown: a terminal, or nothing at all (headless).
class Backend {
 public:
  virtual ~Backend() = default;
  // Brings the display up to date with the 4000 bytes of video memory and the cursor (1-based
  // screen column and row). Called before every wait for a key and before a beep.
  virtual void Present(const std::uint8_t* video, int cursorX, int cursorY, bool cursorShown) = 0;
  // Waits for the next key. A Key with ctrlBreak set stands for Ctrl+Break (and for the end of a
  // headless script).
  virtual Key NextKey() = 0;
  // The script token of the key NextKey will return, for snapshot headers ("-" on a terminal,
  // "(end)" when a script is used up).
  virtual std::string PendingToken() = 0;
  // The speaker sounded a tone.
  virtual void Tone(unsigned hertz, unsigned milliseconds) = 0;
  // Gives the terminal back in the state it was found in. Safe to call more than once.
  virtual void Shutdown() = 0;
  // The line to print once the terminal is given back (SetExitNote); only a terminal prints it.
  virtual void SetExitNote(std::string_view) {}
};

// The ncurses back end; nullptr with a message in *error when the terminal cannot be used.
// `mono` tells it the adapter is monochrome.
std::unique_ptr<Backend> MakeTerminalBackend(bool mono, std::string* error);

// The configuration the machine was started with.
const MachineConfig& CurrentConfig();

// Waits for the next key the way every keyboard service does: the display is brought up to date,
// the snapshot of this wait is appended to the screen log, then the key is taken.
Key TakeKey();

// Ctrl+Break: writes "^C" and a line end through the console and ends the program with 255.
[[noreturn]] void ActOnCtrlBreak();

// Notes a Ctrl+Break that arrived while nobody was reading keys; the console acts on it at its
// next read or write. Only sets a flag, so it may be called from a signal handler.
void PostCtrlBreak();

// The character code of the enhanced keyboard's grey cursor and editing keys (the other extended
// keys come with 00h).
inline constexpr std::uint8_t GreyKeyCode = 0xE0;

// An extended key comes as 00h, or as E0h with a grey key's scan code; E0h without a scan code is
// the typed character alpha.
inline bool IsExtended(const Key& key) {
  return key.ch == 0x00 || (key.ch == GreyKeyCode && key.scan != 0);
}

// The scan code a US keyboard gives with a typed character code (0 when none does).
std::uint8_t ScanCodeFor(std::uint8_t ch);

// Appends the UTF-8 form of a code point.
void AppendUtf8(std::string& out, char32_t code);

}  // namespace veldor::pc
