// What tests see of the emulated PC beyond its services: a one-call headless start, the keys left
// in the script, the hardware counters, the seams of new versions (their kind, their scratch names,
// their flushes), and the screen as cells, rows and snapshot text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace veldor::pc {

// A headless machine typing `keyScript` (aborts the test program on a malformed script), with the
// given adapter and heap, drive C: at `root`.
void StartHeadless(std::string_view keyScript = "", Adapter adapter = Adapter::Colour,
                   std::uint32_t heapBytes = DefaultHeapBytes, std::string root = "/");

// Whether new versions may be unnamed files where the host allows them (the default), or are
// always scratch files with names of their own.
void AllowUnnamedVersions(bool allowed);

// The names the next scratch files of new versions are given, one each, before fresh names are
// drawn again: a test makes a scratch name collide with a file that exists.
void NextScratchNames(std::vector<std::string> names);

// The new versions flushed to the disk since the machine started: how many, and the host file
// (device and inode) flushed last.
struct VersionFlushes {
  std::uint64_t count = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};
const VersionFlushes& Flushes();

// How often the DOS services have read a host directory through, since the machine started.
std::uint64_t DirectoryReads();
// How often they have worked out again the aliases of a directory listing they keep.
std::uint64_t AliasWorkOuts();
// How many names moves out of a watched directory have looked at for the files they moved.
std::uint64_t MovedNamesTried();

// Keys of the headless script not yet taken.
std::size_t KeysLeft();

// What the machine has seen of the hardware's use.
struct MachineCounters {
  std::uint64_t statusPortReads = 0;
  std::uint64_t interruptDisables = 0;
  std::uint64_t interruptEnables = 0;
  std::uint64_t tones = 0;  // ToneOn calls
  unsigned lastToneHertz = 0;
  std::uint64_t waitedMilliseconds = 0;
};
const MachineCounters& Counters();
bool InterruptsEnabled();

std::uint8_t CharAt(int x, int y);  // installed adapter's video memory, 1-based
std::uint8_t AttrAt(int x, int y);
std::string RowBytes(int y);  // the 80 character bytes of a row (code page 437)
bool CursorVisible();         // cursor shape's start line has bit 5 clear
// The snapshot text of the current screen (25 rows of glyphs, 25 rows of attributes, cursor), as
// the screen log holds it.
std::string SnapshotText();

}  // namespace veldor::pc
