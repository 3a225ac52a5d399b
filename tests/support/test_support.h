// Test helpers shared by every subsystem's tests: temporary directories, working directories, whole
// files, and running the veldor programs headless with a key script, reading back their screens.
#pragma once

#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace veldor::test {

// A fresh directory under the system's temporary directory, removed with all it holds.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Makes a directory the working directory and, when it goes, makes the one that was current before
// it the working directory again, wherever the test has moved meanwhile.
class ScopedCwd {
 public:
  explicit ScopedCwd(const std::string& path);
  ~ScopedCwd();
  ScopedCwd(const ScopedCwd&) = delete;
  ScopedCwd& operator=(const ScopedCwd&) = delete;

 private:
  std::string saved_;
};

// A fixture base for tests on host files: a fresh temporary directory `dir_` whose subdirectory
// `current` (made here; empty: `dir_` itself) is the working directory while the test runs.
class HostDirTest : public ::testing::Test {
 protected:
  explicit HostDirTest(const std::string& current = "");

  TempDir dir_;

 private:
  ScopedCwd cwd_;
};

void WriteFile(const std::string& path, const std::string& bytes);
// The time_t of a local date and time.
std::time_t LocalTime(int year, int month, int day, int hour, int minute);
// Sets a host file's access and modification times (a test failure when it cannot).
void SetModified(const std::string& path, std::time_t when);
// The host file in `directory` that a DOS name stands for: names are not case-sensitive, and files
// the program creates get lower-case host names. directory/name when there is none.
std::string HostFileFor(const std::string& directory, const std::string& name);
std::string ReadFile(const std::string& path);
bool FileExistsOnHost(const std::string& path);

// One screen snapshot as the headless machine writes it.
struct Snapshot {
  std::string header;              // "@wait N TOKEN" or "@exit CODE"
  std::vector<std::string> rows;   // 25 rows of UTF-8 glyphs
  std::vector<std::string> attrs;  // 25 rows of 160 hex digits
  int cursorX = 0, cursorY = 0;
  bool cursorShown = false;
  // Row y (1-based) as text, trailing blanks removed.
  std::string Row(int y) const;
  // The attribute byte of the cell at (x, y), 1-based.
  int Attr(int x, int y) const;
  // The whole screen as 25 lines (trailing blanks removed), for failure messages.
  std::string Text() const;
  // True when some row contains `text`.
  bool Shows(const std::string& text) const;
};

std::vector<Snapshot> ParseSnapshots(const std::string& log);

struct RunOptions {
  std::vector<std::string> args;
  std::string keys;                        // VELDOR_KEYS
  std::string cwd;                         // working directory; empty: the test's own
  std::map<std::string, std::string> env;  // further variables (VELDOR_HEAP, PATH ...)
  std::string binary;                      // empty: veldor
  std::string stdinText;
  // Largest file the program may write (RLIMIT_FSIZE), -1 for no limit: a write beyond it fails
  // as on a full disk.
  long fileSizeLimit = -1;
  // Kills the program (SIGKILL) this many microseconds after it starts, -1 never.
  long killAfterMicroseconds = -1;
};

struct RunResult {
  int exitCode = -1;
  std::vector<Snapshot> snapshots;
  std::string out, err;
  const Snapshot& last() const { return snapshots.back(); }
  // The last snapshot taken while waiting for a key (before the exit snapshot).
  const Snapshot& lastWait() const;
};

// Runs a program headless (VELDOR_KEYS set, VELDOR_SCREEN to a temporary file) and waits for it.
RunResult RunVeldor(const RunOptions& options);

}  // namespace veldor::test
