// The emulated PC the program runs on: video memory, BIOS and hardware services, the console,
// the heap and the DOS file, directory, environment and process services. This is the only face
// of platform/ to the rest of the program; nothing above it knows about Linux or the terminal.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/counted_string.h"

namespace veldor::pc {

// =============================================================================================
// Machine set-up
// =============================================================================================

enum class Adapter { Colour, Mono };

// A DOS-sized heap: large enough that the two conversion buffers get 65,535 bytes each.
inline constexpr std::uint32_t DefaultHeapBytes = 400000;

// One key as the BIOS keyboard hands it back: character code and scan code. An extended key has
// character code 00h or E0h and is known by its scan code. `ctrlBreak` stands for Ctrl+Break,
// which is not a key the program reads but an event the console acts on.
struct Key {
  std::uint8_t ch = 0;
  std::uint8_t scan = 0;
  bool ctrlBreak = false;
  bool operator==(const Key&) const = default;
};

// One token of a key script with the text it was written as (shown in snapshot headers).
struct ScriptKey {
  Key key;
  std::string token;
};

// Parses a key script: characters stand for themselves (UTF-8, mapped to code page 437), named
// keys in angle brackets (case-insensitive), <lt> for '<', <xHH> and <xHH:SS> for raw codes;
// line ends are ignored. On a malformed script returns nullopt and names the bad token in *error.
std::optional<std::vector<ScriptKey>> ParseKeyScript(std::string_view script, std::string* error);

// The most a key script file may hold: 1 MiB, far beyond any run's keys, so that an endless or
// huge file (VELDOR_KEYS=@/dev/zero) is refused instead of filling memory.
inline constexpr std::size_t MaxKeyScriptBytes = std::size_t{1} << 20;

// The text of the key script file `name`. Returns nullopt with the reason in *why when it cannot
// be opened or read to its end (a directory opens, but reading it fails), or holds more than
// MaxKeyScriptBytes (it is read no further than that).
std::optional<std::string> ReadKeyScript(const std::string& name, std::string* why);

struct MachineConfig {
  Adapter adapter = Adapter::Colour;
  std::uint32_t heapBytes = DefaultHeapBytes;
  std::string root = "/";              // host directory seen as drive C:
  std::vector<std::string> arguments;  // the DOS command line: argument 1, 2, ...
  bool headless = true;                // false: the ncurses terminal back end
  std::vector<ScriptKey> keys;         // headless: the keys to be typed, in order
  std::string screenLog;               // file that snapshots are appended to; empty for none
  // How the program ends (Halt, Ctrl+Break): true unwinds to the caller with ProgramExit, as tests
  // need; false ends the process at once, as DOS does, after stopping the machine.
  bool exitUnwinds = true;
};

// Builds the configuration from the emulation's environment variables (VELDOR_KEYS,
// VELDOR_SCREEN, VELDOR_ADAPTER, VELDOR_HEAP, VELDOR_ROOT) and the program's arguments.
// Returns nullopt with a message in *error for a malformed setting.
std::optional<MachineConfig> ConfigFromEnvironment(const std::vector<std::string>& arguments,
                                                   std::string* error);

// Powers the machine on: all state fresh (video memory blank in 07h, cursor at the top left,
// cursor shape 0607h on colour and 0B0Ch on mono, heap of the configured size, no pending I/O
// result). A second call starts a fresh machine; tests use this to get a clean PC per test.
// Returns false with a message in *error when the terminal back end cannot start.
bool StartMachine(const MachineConfig& config, std::string* error = nullptr);

// Gives the terminal back (if one was taken) and appends the exit snapshot. Safe to call twice.
void StopMachine(int exitCode);

// Thrown by Halt and by Ctrl+Break (and by a used-up key script) to unwind to the program entry,
// which stops the machine and returns the code. Nothing above the platform catches it.
struct ProgramExit {
  int code;
};

// DOS function 4Ch: end the program with an exit code.
[[noreturn]] void Halt(int code);

// The one line the terminal back end prints once it has given the terminal back, saying what the
// run did (in code page 437; every byte is printed as its glyph, never as a control character).
// A later call replaces it; the headless back end prints nothing.
void SetExitNote(std::string_view line);

// =============================================================================================
// Hardware: video memory, equipment word, status port, interrupts, speaker
// =============================================================================================

inline constexpr int ScreenColumns = 80;
inline constexpr int ScreenRows = 25;
inline constexpr std::size_t VideoBytes = 4000;
inline constexpr std::uint16_t ColourSegment = 0xB800;
inline constexpr std::uint16_t MonoSegment = 0xB000;
inline constexpr std::uint16_t StatusPort = 0x3DA;

// The 4000 bytes of text video memory at a segment: the installed adapter's memory at B800h
// (colour) or B000h (mono); any other segment gives an area that is never shown. Each cell is a
// character byte, then an attribute byte, rows top down.
std::uint8_t* VideoMemory(std::uint16_t segment);

// Byte offset in video memory of the cell at (x, y), 1-based; 16 bits wide, as a PC's offsets are.
constexpr std::uint16_t CellOffset(int x, int y) {
  return static_cast<std::uint16_t>((y - 1) * ScreenColumns * 2 + (x - 1) * 2);
}

// BIOS equipment word at 0040h:0010h; bits 4-5 are 11b for a monochrome adapter, 10b for colour.
std::uint16_t EquipmentWord();

// Reads an I/O port. Port 3DAh (colour status): bit 0 changes on every read, so waits for the
// start or the end of a retrace always end. Other ports read FFh.
std::uint8_t InPort(std::uint16_t port);

void DisableInterrupts();
void EnableInterrupts();

// Speaker: tone on at a frequency, a wait in milliseconds, tone off.
void ToneOn(unsigned hertz);
void Wait(unsigned milliseconds);
void ToneOff();

// =============================================================================================
// BIOS video and keyboard services
// =============================================================================================

struct BiosCursor {
  std::uint8_t row = 0;     // 0-based
  std::uint8_t column = 0;  // 0-based
  std::uint8_t startLine = 0;
  std::uint8_t endLine = 0;
};

void BiosSetCursorShape(std::uint8_t startLine, std::uint8_t endLine);  // video 01h
void BiosSetCursorPosition(std::uint8_t row, std::uint8_t column);      // video 02h, page 0
BiosCursor BiosReadCursor();                                            // video 03h, page 0
void BiosWriteCharAttr(std::uint8_t ch, std::uint8_t attr);             // video 09h, count 1

// The PC's keyboard. Character codes of the control keys:
namespace ascii {
inline constexpr std::uint8_t Backspace = 0x08, Tab = 0x09, Enter = 0x0D, Esc = 0x1B;
}  // namespace ascii

// Scan codes (set 1) of the keys known by name: the control keys, the function keys (F2 to F10
// follow F1, and each shifted F1 is followed by its F2 to F10 in the same way), and the grey
// cursor and editing keys, plain and with Ctrl.
namespace scan {
inline constexpr std::uint8_t Esc = 0x01, Backspace = 0x0E, Tab = 0x0F, Enter = 0x1C, Space = 0x39;
inline constexpr std::uint8_t F1 = 0x3B, F2 = 0x3C, F3 = 0x3D, F4 = 0x3E, F5 = 0x3F, F6 = 0x40,
                              F7 = 0x41, F8 = 0x42, F9 = 0x43, F10 = 0x44;
inline constexpr std::uint8_t ShiftF1 = 0x54, CtrlF1 = 0x5E, AltF1 = 0x68;
inline constexpr std::uint8_t Home = 0x47, Up = 0x48, PgUp = 0x49, Left = 0x4B, Right = 0x4D,
                              End = 0x4F, Down = 0x50, PgDn = 0x51, Ins = 0x52, Del = 0x53;
inline constexpr std::uint8_t CtrlLeft = 0x73, CtrlRight = 0x74, CtrlEnd = 0x75, CtrlPgDn = 0x76,
                              CtrlHome = 0x77, CtrlPgUp = 0x84, CtrlUp = 0x8D, CtrlDown = 0x91,
                              CtrlIns = 0x92, CtrlDel = 0x93;
// The keys held with Alt, which come as extended keys (character code 00h): letters and the other
// character keys have their own scan codes; the top row's keys (1 to 0, - and =) have Alt1 to
// AltEquals; the grey keys their Alt codes (the enhanced keyboard's).
inline constexpr std::uint8_t AltEsc = 0x01, AltBackspace = 0x0E, AltEnter = 0x1C, AltTab = 0xA5;
inline constexpr std::uint8_t Alt1 = 0x78, Alt0 = 0x81, AltMinus = 0x82, AltEquals = 0x83;
inline constexpr std::uint8_t AltHome = 0x97, AltUp = 0x98, AltPgUp = 0x99, AltLeft = 0x9B,
                              AltRight = 0x9D, AltEnd = 0x9F, AltDown = 0xA0, AltPgDn = 0xA1,
                              AltIns = 0xA2, AltDel = 0xA3;
}  // namespace scan

// Keyboard service 10h: waits for a key. The screen is brought up to date before the wait.
Key BiosReadKey();

// DOS function 07h: one code per call without echo; 0 announces an extended key whose scan code
// the next call returns. E0h with a scan code is a grey key and announced so; E0h without one is
// the typed character (alpha).
std::uint8_t DosReadKey();

// =============================================================================================
// Console: window, attribute, writer, line reader (coordinates 1-based, relative to the window)
// =============================================================================================

// The console's current attribute, used by every console write and clear.
extern std::uint8_t TextAttribute;

struct ConsoleWindow {
  int left = 1, top = 1, right = 80, bottom = 25;  // inclusive screen coordinates
};

// Runs first at program start: window the whole screen; TextAttribute from the cell under the
// cursor without its blink bit.
void ConsoleStart();

// Ignored unless 1 <= x1 <= x2 <= 80 and 1 <= y1 <= y2 <= 25; a valid call puts the cursor on the
// window's top-left cell.
void SetWindow(int x1, int y1, int x2, int y2);
ConsoleWindow CurrentWindow();

void ClearWindow();       // blanks in TextAttribute, cursor to the top-left
void GoTo(int x, int y);  // relative to the window; outside it is ignored
int WhereColumn();        // relative to the window
int WhereRow();
void LowVideo();  // clears bit 3 of TextAttribute

// Writes at the cursor in TextAttribute; past the right edge to the next row, below the last row
// the window scrolls up. CR goes to the left edge, LF one row down, BEL beeps, BS moves one cell
// left within the row; every other byte is stored as a character.
void Write(std::string_view bytes);
void WriteChar(std::uint8_t ch);
void WriteNumber(long long value);
void EndLine();  // CR LF

// Reads a line: echoed at the cursor, Backspace deletes a character, Esc the whole line, Enter
// ends it (and writes a line end); at most 126 characters are kept.
std::string ReadLine();

// =============================================================================================
// Heap
// =============================================================================================

std::uint32_t MemAvail();  // total free heap bytes
std::uint32_t MaxAvail();  // largest free block
// A block of `size` bytes, all of them zero, or nullptr when the heap has not that much free.
void* HeapGet(std::uint32_t size);
void HeapFree(void* block, std::uint32_t size);

// =============================================================================================
// DOS files: untyped files with a record size; counts are in records
// =============================================================================================

// An untyped file variable. Closed until opened or created.
struct DosFile {
  int handle = -1;
  std::uint16_t recordSize = 128;
  std::string name;       // DOS name as assigned (first 79 characters), or the whole host name
  bool hostName = false;  // `name` is an absolute host name (AssignHostFile), not a DOS name
  int replacement = 0;    // the new version this file writes (CreateReplacement); 0 for none
  // A regular file opened for reading: the bytes of its size at the open not read yet, so that a
  // read which reaches that size needs no further host read to learn the file ends, and one that
  // ends before it is a read error (the file was cut short meanwhile). -1 for any other file.
  std::int64_t unreadBytes = -1;
  bool isOpen() const { return handle >= 0; }
};

// Access modes of the open (function 3Dh, AL bits 0-2). The program's own default is ReadWrite.
// ReadRegular is no DOS mode: Read, for a file that must be a regular file (a settings file, a
// hot folder's story), opened so that it never waits on a FIFO or a device; anything else is
// refused with 5. A lease another holds on the file is waited out, as a plain open waits.
enum class Access : std::uint8_t { Read = 0, Write = 1, ReadWrite = 2, ReadRegular = 0x40 };

// Binds a name to a file variable (takes the first 79 characters; the file stays closed).
void AssignFile(DosFile& file, std::string_view name);
// Function 3Dh: open an existing file, by default with access mode 2 (read and write), which a
// read-only file refuses with 5. Access::Read opens a read-only file too.
void OpenFile(DosFile& file, std::uint16_t recordSize, Access access = Access::ReadWrite);
// Function 3Ch, normal attribute: create a file; an existing file is truncated.
void CreateFile(DosFile& file, std::uint16_t recordSize);
// Function 3Fh. With `done`, a short read is no error; without it, a short read gives 100.
void ReadBlock(DosFile& file, void* buffer, std::uint32_t count, std::uint32_t* done = nullptr);
// Reads what is there to read, up to `count` bytes (records of one byte), waiting only while
// nothing has come: `done` is 0 only at the end. A read error gives 100.
void ReadAvailable(DosFile& file, void* buffer, std::uint32_t count, std::uint32_t* done);
// Function 40h. With `done`, a short write is no error; without it, a short write gives 101.
void WriteBlock(DosFile& file, const void* buffer, std::uint32_t count,
                std::uint32_t* done = nullptr);
// The file variable as one of the program's standard files (0 input, 1 output, or another handle
// the program was started with), opened on a handle of its own, record size 1; closing it leaves
// the standard file open.
void AttachStandardFile(DosFile& file, int which);
// Function 3Eh; a file not open gives 103.
void CloseFile(DosFile& file);
// Size in records (0 on failure, with the result pending).
std::int64_t FileSize(DosFile& file);
// Cuts an open regular file to `size` records and puts its position there, so that what was
// written beyond is taken back; 101 where the host cannot (a pipe, a terminal).
void TruncateFile(DosFile& file, std::int64_t size);
// Function 41h: deletes the closed file. Sets the pending result on failure.
void EraseFile(DosFile& file);

// A new version of a whole file, written beside it and put in its place only when complete, so
// that the old file is never lost or mixed with the new one.
enum class Replace : std::uint8_t {
  Always,        // the new version replaces whatever file has the name at the commit
  OnlyIfAbsent,  // the commit fails with 80 (file exists) when a file of the name exists by then
  // As Always; but where no new file can be made beside the target (its directory is not
  // writable, or it has other hard links), the target itself is rewritten from offset 0, all of
  // it in one write at the commit (until then the bytes are held in memory).
  AlwaysOrInPlace,
};
// Opens a new version of the file called `file.name` for writing. The bytes go to a file these
// services create for it alone in the directory of the target's real file (a link is followed to
// its target, which stays a link): an unnamed file on a local file system, else a scratch file of
// a fresh name (never an existing file, never through a link), which the DOS view never lists.
// Fails with the result of a create of that name:
// 3 for a missing directory, 5 for a directory, a read-only file or an unwritable directory.
void CreateReplacement(DosFile& file, std::uint16_t recordSize, Replace how);
// Closes the new version and puts it in place of the target in one step, with the old file's
// mode (and owner, where the host allows), flushed to disk first when `flush` is set. On any
// failure (pending result set) the new version goes and the old file is left as it was.
// A file not opened by CreateReplacement is closed as CloseFile closes it.
void CommitFile(DosFile& file, bool flush);
// Commits the new versions of several files, each closed after writing, as CommitFile(file,
// true) commits each, but with their flushes grouped: the bytes of all of them are on the disk
// before the first is put in place, and all their names are on the disk when this returns. The
// result of each commit, in the files' order (0 for one that went well).
// A flush of the bytes of several new versions (closed after writing) to the disk, begun by
// BeginFlush and going on in the background while the program does other work; CommitFiles
// given it waits for it instead of flushing again. Dropped unused, it is waited for.
struct FlushInFlight;
struct PendingFlush {
  std::shared_ptr<FlushInFlight> inFlight;
};
PendingFlush BeginFlush(const std::vector<DosFile>& files);
std::vector<std::uint16_t> CommitFiles(std::vector<DosFile>& files, PendingFlush begun = {});
// Closes the new version and removes it; the target stays as it was.
void DiscardFile(DosFile& file);

// True when both names lead to one existing host file (same device and inode), whatever the
// spelling: aliases, case, "." and "..", drive-relative forms and links. False when either name
// leads to no file.
bool SameFile(std::string_view a, std::string_view b);
// The pending I/O result: set by a failing file operation, kept until read, cleared by reading.
// Any operation on a file that is not open gives 103; a drive that is not ready gives 152.
std::uint16_t TakeIoResult();

// The DOS results these services give (0 is success), in TakeIoResult and in DosResult.
namespace dos_error {
inline constexpr std::uint16_t FileNotFound = 2;
inline constexpr std::uint16_t PathNotFound = 3;
inline constexpr std::uint16_t TooManyOpenFiles = 4;
inline constexpr std::uint16_t AccessDenied = 5;
inline constexpr std::uint16_t InvalidHandle = 6;
inline constexpr std::uint16_t InvalidDrive = 15;
inline constexpr std::uint16_t NotSameDevice = 17;
inline constexpr std::uint16_t NoMoreFiles = 18;
inline constexpr std::uint16_t SharingViolation = 32;
inline constexpr std::uint16_t FileExists = 80;
inline constexpr std::uint16_t ReadError = 100;
inline constexpr std::uint16_t WriteError = 101;
inline constexpr std::uint16_t FileNotOpen = 103;
inline constexpr std::uint16_t DriveNotReady = 152;  // critical error 2 plus 150
}  // namespace dos_error

// =============================================================================================
// DOS directories and names
// =============================================================================================

inline constexpr std::uint8_t AttrReadOnly = 0x01;
inline constexpr std::uint8_t AttrHidden = 0x02;
inline constexpr std::uint8_t AttrSystem = 0x04;
inline constexpr std::uint8_t AttrVolume = 0x08;
inline constexpr std::uint8_t AttrDirectory = 0x10;
inline constexpr std::uint8_t AttrArchive = 0x20;

// Result of the last get-attributes or find call: 0 or the DOS error (2, 3, 18 ...).
extern int DosResult;

struct SearchRecord {
  std::uint8_t attributes = 0;
  std::int32_t time = 0;  // packed date (high 16 bits) and time (low 16 bits)
  std::int32_t size = 0;
  std::string name;  // up to 12 characters, with its dot
  // Internal state of the search.
  std::vector<std::string> pending;
  std::string directory;
  std::uint8_t attributeMask = 0;
};

// Function 4300h: the attribute bits of a file or directory, 0 when the call fails (DosResult).
std::uint8_t GetAttributes(std::string_view name);
// Functions 4Eh and 4Fh: DosResult 0 per entry found, 18 at the end, 3 for a missing directory.
void FindFirst(std::string_view mask, std::uint8_t attributeMask, SearchRecord& record);
void FindNext(SearchRecord& record);

// The edge of drive C: on the host, written once: the part of the host path `path` below the host
// directory `root` ("" for the root itself), or nullopt when it lies outside. Lexical: both are
// taken as spelled (normalised, links resolved by the caller), `root` without a final '/';
// "/x/drive2" is not below "/x/drive", and a root of "/" holds every absolute path.
std::optional<std::string> PathBelowRoot(std::string_view path, std::string_view root);

// Current directory of the current drive: letter, ":\" and path; a final backslash only at a root.
std::string CurrentDirectory();
// Full path: drive upper-cased or the current drive, the current directory inserted unless the
// name begins with "\", a to z upper-cased, "." and ".." resolved, at most 79 characters.
std::string ExpandPath(std::string_view name);
// Directory (through the last "\" or ":", up to 67), name (to the first ".", up to 8) and
// extension (the rest, up to 4).
struct SplitName {
  std::string directory, name, extension;
};
SplitName SplitPath(std::string_view path);

struct DateTime {
  int year = 1980, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};
DateTime UnpackTime(std::int32_t packed);
std::int32_t PackTime(const DateTime& time);

// =============================================================================================
// The program's own variables
// =============================================================================================

// The program-wide state of the program the PC runs, kept in one record so that one reset puts
// all of it back as it is when the program starts. The layers above read these fields under the
// names the program gives them (`StatusCode`, `AbortFlag`, `ExtendedKey` in screen.h, the file
// list's scalars in files.h, the job's files in conversion.h); each field's meaning is told there.
// Every field is zero, false or empty before the program runs.
struct ProgramGlobals {
  // The outcome of calls and the last key read (screen).
  std::uint8_t statusCode = 0;
  bool abortFlag = false;
  bool extendedKey = false;
  // The adapter as the screen's set-up found it (screen).
  std::uint16_t videoSegment = 0;
  std::uint8_t dialogAttr = 0;
  std::uint8_t menuAttr = 0;
  std::uint16_t savedCursorShape = 0;
  // The file list: how many entries the last scan kept, whether it had to leave some out, the
  // pattern and the sort key (files). The entries themselves are the file list's table, read only
  // up to the count.
  std::int16_t fileCount = 0;
  bool fileListCut = false;
  CountedString<79> fileMask;
  char sortKey = 0;
  // Where DOS error reports go; nullptr for the error box (files).
  void (*dosErrorReporter)(std::uint8_t code) = nullptr;
  // The conversion job's two files (conversion).
  DosFile inputFile;
  DosFile outputFile;
};

extern ProgramGlobals Globals;

// Puts every field of Globals back as it is before the program runs: the batch tool, which has
// no screen to set up, calls it at its start, and the tests' start helpers with each fresh PC.
void ResetProgramGlobals();

// =============================================================================================
// Environment and process
// =============================================================================================

// The value of an environment variable (name upper-cased), empty when absent. PATH is the
// host's PATH in DOS form, ";"-separated.
std::string GetEnvironment(std::string_view name);
// The name itself, then each directory of the ";"-separated list; a match must exist and be no
// directory or volume label. Returns the full name found, empty when none.
std::string SearchFile(std::string_view name, std::string_view directoryList);
// Command-line arguments: count, and argument n (1-based; empty beyond the count).
int ArgumentCount();
std::string Argument(int n);

// =============================================================================================
// Code page 437 and ASCII case
// =============================================================================================

// Code page 437 <-> Unicode.
char32_t Cp437ToUnicode(std::uint8_t byte);
std::optional<std::uint8_t> UnicodeToCp437(char32_t codePoint);
std::string Cp437ToUtf8(std::string_view bytes);
// One step of UTF-8: what the sequence at the front of a text is. Valid: a character, `code`,
// of `length` bytes. Invalid: a stray or missing continuation byte, an overlong form, a
// surrogate or a code point beyond U+10FFFF; `length` bytes (at least 1) belong to it and are
// dropped. Incomplete: a sequence cut off at the end of the text, whose tail may come later.
// Whether a sequence is complete is decided before its value: E0h 80h is Incomplete, and
// Invalid once its third byte has come.
struct Utf8Step {
  enum Kind { Valid, Invalid, Incomplete } kind = Incomplete;
  std::size_t length = 0;
  char32_t code = 0;
};
// The step at the front of `text`; Incomplete for an empty text.
Utf8Step NextUtf8(std::string_view text);
// The offset of the first byte that is not part of a whole UTF-8 character (a cut-off tail
// too); nullopt when the whole text is UTF-8.
std::optional<std::size_t> Utf8FaultAt(std::string_view text);
// UTF-8 text as code page 437 bytes, each character as its byte (control characters as their
// own bytes). On a fault, `bytes` holds what came before it, and `at` and `length` tell the
// bytes at fault: no UTF-8 there, or a character the code page lacks.
struct Cp437Text {
  enum Fault { None, NotUtf8, NoGlyph } fault = None;
  std::string bytes;
  std::size_t at = 0, length = 0;
};
Cp437Text Utf8ToCp437(std::string_view utf8);
// A host text (a message naming files) as it may be printed on a terminal: each control byte
// (00h-1Fh, 7Fh) written as \xHH, so none acts on the terminal; every other byte as it is.
std::string Printable(std::string_view text);

// ASCII case: only a to z and A to Z change; every other byte (code page 437 letters too) stays.
constexpr char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
constexpr char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
inline std::string AsciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiUpper(c);
  return out;
}
inline std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

}  // namespace veldor::pc
