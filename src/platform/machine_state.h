// Private to platform/: the whole state of the emulated PC in one place (hardware, BIOS, heap,
// back end, console and DOS), made fresh by StartMachine.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>

#include "platform/dos/dos.h"
#include "platform/heap.h"
#include "platform/internal.h"
#include "platform/platform.h"
#include "platform/testing.h"

namespace veldor::pc {

class HeadlessBackend;

struct ConsoleState {
  ConsoleWindow window;  // inclusive screen coordinates; the whole screen at power-on
  // A Ctrl+Break noted outside a key wait; atomic so a signal handler may set it.
  std::atomic<bool> breakPending{false};
};

struct Machine {
  MachineConfig config;
  std::array<std::uint8_t, VideoBytes> video{};    // the installed adapter's memory
  std::array<std::uint8_t, VideoBytes> unshown{};  // any other segment: never displayed
  std::uint8_t statusBit = 0;
  bool interrupts = true;
  MachineCounters counters;
  VersionFlushes versionFlushes;
  BiosCursor cursor;
  bool toneOn = false, toneSounded = false;
  unsigned toneHertz = 0;
  std::optional<std::uint8_t> pendingScan;  // DOS 07h: scan code of an announced extended key
  std::uint64_t keysTaken = 0;
  Heap heap;
  std::unique_ptr<Backend> backend;
  HeadlessBackend* headless = nullptr;  // the back end, when it is the headless one
  std::FILE* screenLog = nullptr;
  bool running = false;
  ConsoleState console;
  dos::DosState dos;
};

// The machine. Before the first StartMachine it is a machine in its default state, never started.
Machine& ThePc();

}  // namespace veldor::pc
