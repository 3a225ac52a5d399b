// Test helpers: temporary directories, files and headless runs of the programs.
#include "support/test_support.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace veldor::test {

// Gives tests throwaway directories, a borrowed working directory, small file helpers and headless
// runs of a program whose screens come back as data. Directory and working-directory changes are
// tied to object lifetimes, so leaving a scope undoes them. A run forks a child with its streams
// redirected into a scratch directory, collects its screen log from a file or a pipe, waits for it
// to end, then parses the log into snapshots. The results are held in memory, because the scratch
// directory goes when the run returns.
TempDir::TempDir() {
  // The name is a valid 8.3 name in lower case ("vt" and six letters or digits), so the DOS view of
  // the host sees it under its own name and never under an alias, which could move to another
  // directory while tests running beside this one create and remove theirs.
  static std::mt19937_64 random(std::random_device{}() ^ static_cast<std::uint64_t>(::getpid()));
  const std::string base = std::filesystem::temp_directory_path().string() + "/vt";
  const char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::string candidate = base;
    for (int i = 0; i < 6; ++i) candidate += digits[random() % 36];
    // mkdir both tests and claims the name in one step, so two processes drawing the same name
    // cannot both get it. Only EEXIST earns another draw; other errors would recur.
    if (::mkdir(candidate.c_str(), 0700) == 0) {
      path_ = candidate;
      return;
    }
    if (errno != EEXIST) break;
  }
  throw std::runtime_error("cannot make a temporary directory");
}

// Uses the error_code overloads, since an exception must not leave a destructor.
TempDir::~TempDir() {
  std::error_code ignored;
  // Make everything writable again so read-only fixtures can be removed.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // A directory gets its permissions before the iterator's increment tries to descend into it.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

// If this throws, the destructor does not run, and the working directory is still the old one.
ScopedCwd::ScopedCwd(const std::string& path) {
  char buffer[PATH_MAX];
  if (::getcwd(buffer, sizeof buffer) == nullptr)
    throw std::runtime_error("cannot read the working directory");
  saved_ = buffer;
  if (::chdir(path.c_str()) != 0) throw std::runtime_error("cannot change directory to " + path);
}

ScopedCwd::~ScopedCwd() {
  if (::chdir(saved_.c_str()) != 0) ADD_FAILURE() << "cannot change directory back to " << saved_;
}

namespace {

// The directory a HostDirTest works in, made below the fresh one when it is a subdirectory.
std::string MadeWorkingDirectory(const TempDir& dir, const std::string& current) {
  if (current.empty()) return dir.path();
  if (::mkdir((dir / current).c_str(), 0755) != 0)
    throw std::runtime_error("cannot make " + (dir / current));
  return dir / current;
}

}  // namespace

// dir_ is declared before cwd_, so it exists when cwd_ is initialised. Destruction runs in
// reverse: the old working directory is restored before the temporary one is removed.
HostDirTest::HostDirTest(const std::string& current) : cwd_(MadeWorkingDirectory(dir_, current)) {}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::time_t LocalTime(int year, int month, int day, int hour, int minute) {
  std::tm when{};
  // tm counts years from 1900 and months from 0, so March 2024 becomes 124 and 2.
  when.tm_year = year - 1900;
  when.tm_mon = month - 1;
  when.tm_mday = day;
  when.tm_hour = hour;
  when.tm_min = minute;
  // -1 lets mktime work out whether daylight saving applies on that date.
  when.tm_isdst = -1;
  return std::mktime(&when);
}

void SetModified(const std::string& path, std::time_t when) {
  struct timespec times[2] = {{when, 0}, {when, 0}};
  EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

std::string HostFileFor(const std::string& directory, const std::string& name) {
  auto upper = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
  };
  std::error_code ignored;
  // An unreadable or absent directory yields no entries, so the fallback path is returned instead
  // of an exception.
  for (const auto& entry : std::filesystem::directory_iterator(directory, ignored))
    if (upper(entry.path().filename().string()) == upper(name)) return entry.path().string();
  return directory + "/" + name;
}

// A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool FileExistsOnHost(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

std::string Snapshot::Row(int y) const {
  // at() throws for a row outside those parsed, including y = 0, which wraps to a huge index.
  std::string row = rows.at(static_cast<std::size_t>(y - 1));
  while (!row.empty() && row.back() == ' ') row.pop_back();
  return row;
}

int Snapshot::Attr(int x, int y) const {
  const std::string& line = attrs.at(static_cast<std::size_t>(y - 1));
  // Each cell takes two hex digits: x = 3 reads offsets 4 and 5, and "1F" gives 31.
  return std::stoi(line.substr(static_cast<std::size_t>(x - 1) * 2, 2), nullptr, 16);
}

std::string Snapshot::Text() const {
  std::string text = header + "\n";
  for (int y = 1; y <= static_cast<int>(rows.size()); ++y) text += Row(y) + "\n";
  text += "cursor " + std::to_string(cursorX) + " " + std::to_string(cursorY) +
          (cursorShown ? " shown" : " hidden") + "\n";
  return text;
}

bool Snapshot::Shows(const std::string& text) const {
  for (const std::string& row : rows)
    if (row.find(text) != std::string::npos) return true;
  return false;
}

std::vector<Snapshot> ParseSnapshots(const std::string& log) {
  std::vector<Snapshot> result;
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] != '@') continue;
    Snapshot shot;
    shot.header = line;
    // Rows are taken by count, so screen text starting with '@' is not mistaken for a header. A
    // log cut short still yields a partial snapshot, with the cursor fields at their defaults.
    for (int i = 0; i < 25 && std::getline(in, line); ++i) shot.rows.push_back(line);
    for (int i = 0; i < 25 && std::getline(in, line); ++i) shot.attrs.push_back(line);
    if (std::getline(in, line)) {
      char state[16] = {};
      std::sscanf(line.c_str(), "cursor %d %d %15s", &shot.cursorX, &shot.cursorY, state);
      shot.cursorShown = std::strcmp(state, "shown") == 0;
    }
    result.push_back(std::move(shot));
  }
  return result;
}

// The reference points into snapshots, so it must not outlive this RunResult.
const Snapshot& RunResult::lastWait() const {
  for (auto it = snapshots.rbegin(); it != snapshots.rend(); ++it)
    if (it->header.rfind("@wait", 0) == 0) return *it;
  throw std::runtime_error("no wait snapshot");
}

RunResult RunVeldor(const RunOptions& options) {
  TempDir scratch;
  std::string screenLog = scratch / "screen.log";
  std::string outPath = scratch / "stdout", errPath = scratch / "stderr",
              inPath = scratch / "stdin";
  WriteFile(inPath, options.stdinText);
  std::string binary = options.binary.empty() ? std::string(VELDOR_BINARY) : options.binary;
  // Under a file size limit the snapshots go through a pipe, which the limit does not reach, so
  // only the program's own files run into it.
  int logPipe[2] = {-1, -1};
  if (options.fileSizeLimit >= 0 && ::pipe(logPipe) != 0) throw std::runtime_error("pipe failed");

  pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) _exit(120);
    ::setenv("VELDOR_KEYS", options.keys.c_str(), 1);
    if (logPipe[1] >= 0) {
      if (::dup2(logPipe[1], 3) != 3) _exit(122);
      // If the read end was itself descriptor 3, dup2 has already replaced it, and closing 3 would
      // drop the log.
      if (logPipe[0] != 3) ::close(logPipe[0]);
      ::setenv("VELDOR_SCREEN", "/dev/fd/3", 1);
    } else {
      ::setenv("VELDOR_SCREEN", screenLog.c_str(), 1);
    }
    // Applied last, so a test's entries can override the two variables set above.
    for (const auto& [name, value] : options.env) ::setenv(name.c_str(), value.c_str(), 1);
    if (options.fileSizeLimit >= 0) {
      // An ignored signal stays ignored across execv, so an oversized write returns an error
      // instead of killing the program.
      std::signal(SIGXFSZ, SIG_IGN);
      struct rlimit limit {};
      limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(options.fileSizeLimit);
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    int in = ::open(inPath.c_str(), O_RDONLY);
    int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(binary.c_str()));
    for (const std::string& arg : options.args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(binary.c_str(), argv.data());
    // _exit skips the parent's copied destructors and stdio buffers; otherwise the child would
    // delete scratch while the parent still uses it.
    _exit(121);
  }
  if (options.killAfterMicroseconds >= 0) {
    ::usleep(static_cast<useconds_t>(options.killAfterMicroseconds));
    ::kill(child, SIGKILL);
  }
  std::string log;
  if (logPipe[0] >= 0) {
    ::close(logPipe[1]);
    char buffer[65536];
    // Drained before waitpid, because a child blocked on a full pipe would never exit. End of file
    // comes only once every write end is closed, hence the parent's close above.
    for (ssize_t n; (n = ::read(logPipe[0], buffer, sizeof buffer)) != 0;) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      log.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(logPipe[0]);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  RunResult result;
  // Death by signal follows the shell convention: SIGKILL, number 9, gives 137.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // The descriptor is closed by now, but its number still tells which route the log took.
  result.snapshots = ParseSnapshots(logPipe[0] >= 0 ? log : ReadFile(screenLog));
  result.out = ReadFile(outPath);
  result.err = ReadFile(errPath);
  return result;
}

}  // namespace veldor::test
