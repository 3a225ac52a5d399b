// The emulated PC itself: power on and off, video memory, equipment word, status port, interrupt
// flag, speaker, BIOS video and keyboard services, the headless back end and snapshots.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <thread>

#include "platform/machine_state.h"
#include "platform/testing.h"

namespace veldor::pc {

// =============================================================================================
// Headless back end: keys from a script, nothing drawn
// =============================================================================================

class HeadlessBackend : public Backend {
 public:
  explicit HeadlessBackend(std::vector<ScriptKey> keys) : keys_(std::move(keys)) {}

  void Present(const std::uint8_t*, int, int, bool) override {}

  // A used-up script acts as Ctrl+Break, so no scripted run can hang.
  Key NextKey() override {
    if (next_ >= keys_.size()) return Key{0, 0, true};
    return keys_[next_++].key;
  }

  std::string PendingToken() override {
    return next_ < keys_.size() ? keys_[next_].token : std::string("(end)");
  }

  void Tone(unsigned, unsigned) override {}
  void Shutdown() override {}

  std::size_t KeysLeft() const { return keys_.size() - next_; }

 private:
  std::vector<ScriptKey> keys_;
  std::size_t next_ = 0;
};

namespace {

std::optional<Machine>& Slot() {
  static std::optional<Machine> slot;
  return slot;
}

std::uint16_t InstalledSegment() {
  return ThePc().config.adapter == Adapter::Mono ? MonoSegment : ColourSegment;
}

// A screen log that can no longer be written ends the run, as a log that silently lacks the
// screens it was asked for would mislead whoever reads it: the machine stops (the terminal is
// given back), the reason goes to standard error, and the program ends with 2, at once or by
// unwinding to its caller as Halt does.
[[noreturn]] void ScreenLogFailed(int error) {
  Machine& m = ThePc();
  if (m.screenLog != nullptr) std::fclose(m.screenLog);
  m.screenLog = nullptr;
  m.running = false;
  if (m.backend) m.backend->Shutdown();
  std::fprintf(stderr, "veldor: cannot write the screen log %s: %s\n", m.config.screenLog.c_str(),
               std::strerror(error != 0 ? error : EIO));
  if (!m.config.exitUnwinds || std::uncaught_exceptions() > 0) {
    std::fflush(nullptr);
    std::_Exit(2);
  }
  throw ProgramExit{2};
}

// Appends one snapshot and flushes it, so the log is complete up to the screen just written.
void AppendSnapshot(const std::string& header) {
  Machine& m = ThePc();
  if (m.screenLog == nullptr) return;
  std::string text = header + "\n" + SnapshotText();
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), m.screenLog) != text.size() ||
      std::fflush(m.screenLog) != 0)
    ScreenLogFailed(errno);
}

void PresentScreen() {
  Machine& m = ThePc();
  if (m.backend)
    m.backend->Present(m.video.data(), m.cursor.column + 1, m.cursor.row + 1, CursorVisible());
}

void CloseLog() {
  Machine& m = ThePc();
  if (m.screenLog != nullptr) std::fclose(m.screenLog);
  m.screenLog = nullptr;
}

}  // namespace

// =============================================================================================
// Power on and off
// =============================================================================================

bool StartMachine(const MachineConfig& config, std::string* error) {
  // A write beyond the host's file size limit fails with EFBIG, which the DOS services report as
  // a full disk, instead of ending the process with SIGXFSZ half-way through a file.
  std::signal(SIGXFSZ, SIG_IGN);
  // The machine running so far gives back what it holds on the host, then goes; a new one takes
  // its place with every part in its power-on state.
  {
    Machine& old = ThePc();
    if (old.backend && old.running) old.backend->Shutdown();
    old.backend.reset();
    CloseLog();
    dos::GiveBack(old.dos);
  }
  Slot().emplace();
  Machine& m = ThePc();

  m.config = config;
  for (std::size_t i = 0; i < VideoBytes; i += 2) {
    m.video[i] = ' ';
    m.video[i + 1] = 0x07;
  }
  m.unshown = m.video;
  bool mono = config.adapter == Adapter::Mono;
  m.cursor = BiosCursor{0, 0, static_cast<std::uint8_t>(mono ? 0x0B : 0x06),
                        static_cast<std::uint8_t>(mono ? 0x0C : 0x07)};
  m.heap.Reset(config.heapBytes);
  // The program-visible variables of the console and of DOS.
  TextAttribute = 0x07;
  DosResult = 0;

  if (!config.screenLog.empty()) {
    m.screenLog = std::fopen(config.screenLog.c_str(), "ab");
    if (m.screenLog == nullptr) {
      if (error != nullptr)
        *error = "cannot open the screen log " + config.screenLog + ": " + std::strerror(errno);
      return false;
    }
  }
  if (config.headless) {
    auto backend = std::make_unique<HeadlessBackend>(config.keys);
    m.headless = backend.get();
    m.backend = std::move(backend);
  } else {
    std::string message;
    m.backend = MakeTerminalBackend(mono, &message);
    if (!m.backend) {
      if (error != nullptr) *error = message;
      CloseLog();
      return false;
    }
  }
  m.running = true;
  return true;
}

void StartHeadless(std::string_view keyScript, Adapter adapter, std::uint32_t heapBytes,
                   std::string root) {
  std::string error;
  auto keys = ParseKeyScript(keyScript, &error);
  if (!keys) {
    std::fprintf(stderr, "StartHeadless: %s\n", error.c_str());
    std::abort();
  }
  MachineConfig config;
  config.adapter = adapter;
  config.heapBytes = heapBytes;
  config.root = std::move(root);
  config.headless = true;
  config.keys = std::move(*keys);
  if (!StartMachine(config, &error)) {
    std::fprintf(stderr, "StartHeadless: %s\n", error.c_str());
    std::abort();
  }
}

void StopMachine(int exitCode) {
  Machine& m = ThePc();
  if (!m.running) return;
  m.running = false;
  AppendSnapshot("@exit " + std::to_string(exitCode));
  if (m.screenLog != nullptr) {
    errno = 0;
    int closed = std::fclose(m.screenLog);
    m.screenLog = nullptr;
    if (closed != 0) ScreenLogFailed(errno);
  }
  if (m.backend) m.backend->Shutdown();
}

void Halt(int code) {
  // The program ends at once, as DOS ends a process, unless the machine was started to unwind to
  // its caller (tests). Even then, an end requested while unwinding is already under way would
  // abort the process, so that one ends it here too.
  if (!CurrentConfig().exitUnwinds || std::uncaught_exceptions() > 0) {
    StopMachine(code);
    dos::GiveBack(ThePc().dos);  // a new version never committed goes with the process
    std::fflush(nullptr);
    std::_Exit(code);
  }
  throw ProgramExit{code};
}

void SetExitNote(std::string_view line) {
  Machine& m = ThePc();
  if (m.backend) m.backend->SetExitNote(line);
}

std::size_t KeysLeft() {
  return ThePc().headless != nullptr ? ThePc().headless->KeysLeft() : 0;
}

Machine& ThePc() {
  std::optional<Machine>& slot = Slot();
  if (!slot) slot.emplace();
  return *slot;
}

const MachineConfig& CurrentConfig() {
  return ThePc().config;
}

// =============================================================================================
// Hardware
// =============================================================================================

std::uint8_t* VideoMemory(std::uint16_t segment) {
  Machine& m = ThePc();
  return segment == InstalledSegment() ? m.video.data() : m.unshown.data();
}

std::uint16_t EquipmentWord() {
  // Bits 4-5: initial video mode, 10b 80 x 25 colour, 11b 80 x 25 monochrome.
  return ThePc().config.adapter == Adapter::Mono ? 0x0030 : 0x0020;
}

std::uint8_t InPort(std::uint16_t port) {
  Machine& m = ThePc();
  if (port != StatusPort) return 0xFF;
  ++m.counters.statusPortReads;
  m.statusBit ^= 1;
  return m.statusBit;
}

void DisableInterrupts() {
  ThePc().interrupts = false;
  ++ThePc().counters.interruptDisables;
}

void EnableInterrupts() {
  ThePc().interrupts = true;
  ++ThePc().counters.interruptEnables;
}

bool InterruptsEnabled() {
  return ThePc().interrupts;
}

// The back end hears one tone with its length, so a tone is handed on at the first wait while it
// sounds (or when it stops without a wait).
void ToneOn(unsigned hertz) {
  Machine& m = ThePc();
  ++m.counters.tones;
  m.counters.lastToneHertz = hertz;
  PresentScreen();
  m.toneOn = true;
  m.toneSounded = false;
  m.toneHertz = hertz;
}

void Wait(unsigned milliseconds) {
  Machine& m = ThePc();
  m.counters.waitedMilliseconds += milliseconds;
  if (m.toneOn && !m.toneSounded) {
    m.toneSounded = true;
    if (m.backend) m.backend->Tone(m.toneHertz, milliseconds);
  }
  // Scripted runs do not sit out waits; a person at a terminal does.
  if (!m.config.headless) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void ToneOff() {
  Machine& m = ThePc();
  if (m.toneOn && !m.toneSounded && m.backend) m.backend->Tone(m.toneHertz, 0);
  m.toneOn = m.toneSounded = false;
}

const MachineCounters& Counters() {
  return ThePc().counters;
}

// =============================================================================================
// BIOS video and keyboard
// =============================================================================================

void BiosSetCursorShape(std::uint8_t startLine, std::uint8_t endLine) {
  ThePc().cursor.startLine = startLine;
  ThePc().cursor.endLine = endLine;
}

void BiosSetCursorPosition(std::uint8_t row, std::uint8_t column) {
  ThePc().cursor.row = row;
  ThePc().cursor.column = column;
}

BiosCursor BiosReadCursor() {
  return ThePc().cursor;
}

// A cursor placed off the screen writes nothing.
void BiosWriteCharAttr(std::uint8_t ch, std::uint8_t attr) {
  Machine& m = ThePc();
  if (m.cursor.row >= ScreenRows || m.cursor.column >= ScreenColumns) return;
  std::size_t at = CellOffset(m.cursor.column + 1, m.cursor.row + 1);
  m.video[at] = ch;
  m.video[at + 1] = attr;
}

Key TakeKey() {
  Machine& m = ThePc();
  if (!m.backend) return Key{0, 0, true};
  PresentScreen();
  if (m.screenLog != nullptr)
    AppendSnapshot("@wait " + std::to_string(m.keysTaken + 1) + " " + m.backend->PendingToken());
  Key key = m.backend->NextKey();
  ++m.keysTaken;
  return key;
}

Key BiosReadKey() {
  Key key = TakeKey();
  if (key.ctrlBreak) ActOnCtrlBreak();
  return key;
}

std::uint8_t DosReadKey() {
  Machine& m = ThePc();
  if (m.pendingScan) {
    std::uint8_t scan = *m.pendingScan;
    m.pendingScan.reset();
    return scan;
  }
  Key key = TakeKey();
  if (key.ctrlBreak) ActOnCtrlBreak();
  if (IsExtended(key)) {
    m.pendingScan = key.scan;
    return 0;
  }
  return key.ch;
}

// =============================================================================================
// Inspection and snapshots
// =============================================================================================

std::uint8_t CharAt(int x, int y) {
  if (x < 1 || x > ScreenColumns || y < 1 || y > ScreenRows) return 0;
  return ThePc().video[CellOffset(x, y)];
}

std::uint8_t AttrAt(int x, int y) {
  if (x < 1 || x > ScreenColumns || y < 1 || y > ScreenRows) return 0;
  return ThePc().video[CellOffset(x, y) + 1u];
}

std::string RowBytes(int y) {
  std::string row;
  for (int x = 1; x <= ScreenColumns; ++x) row += static_cast<char>(CharAt(x, y));
  return row;
}

bool CursorVisible() {
  return (ThePc().cursor.startLine & 0x20) == 0;
}

std::string SnapshotText() {
  static const char hex[] = "0123456789ABCDEF";
  std::string text;
  for (int y = 1; y <= ScreenRows; ++y) text += Cp437ToUtf8(RowBytes(y)) + "\n";
  for (int y = 1; y <= ScreenRows; ++y) {
    for (int x = 1; x <= ScreenColumns; ++x) {
      std::uint8_t attr = AttrAt(x, y);
      text += hex[attr >> 4];
      text += hex[attr & 0x0F];
    }
    text += "\n";
  }
  const BiosCursor& cursor = ThePc().cursor;
  text += "cursor " + std::to_string(cursor.column + 1) + " " + std::to_string(cursor.row + 1) +
          (CursorVisible() ? " shown\n" : " hidden\n");
  return text;
}

}  // namespace veldor::pc
