// Helpers for the conversion tests: settings files, stories, runs of veldor-convert, the job run
// in-process over temporary files, and a plain reference version of the conversion rules.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "conversion/conversion.h"
#include "setup/setup.h"
#include "support/test_support.h"

namespace veldor::test {

inline SetupCodes MakeCodes(int indent, std::string paragraph, std::string headingStart,
                            char headingEnd, char endOfText) {
  SetupCodes codes;
  codes.IndentSize = static_cast<std::uint8_t>(indent);
  codes.ParagraphMarker = paragraph;
  codes.HeadingStartMarker = headingStart;
  codes.HeadingEndMarker = static_cast<std::uint8_t>(headingEnd);
  codes.EndOfTextMarker = static_cast<std::uint8_t>(endOfText);
  return codes;
}

// The bytes of a settings file holding `codes`, its reserved bytes zero.
inline std::string Record(const SetupCodes& codes) {
  std::array<std::uint8_t, SettingsRecordSize> record{};
  EncodeSettingsRecord(codes, record.data());
  return std::string(record.begin(), record.end());
}

// True when some screen of the run shows `text`.
inline bool AnyScreenShows(const RunResult& result, const std::string& text) {
  for (const Snapshot& s : result.snapshots)
    if (s.Shows(text)) return true;
  return false;
}

// A story of about `length` bytes that crosses block boundaries with every kind of construct.
inline std::string LongStory(std::size_t length, int seed = 0) {
  static const char* lines[] = {
      "The council voted \"to keep\" the ferry - at least for now.\r\n",
      "     An indented paragraph with == runs and a lone = sign\r\n",
      "\r\n",
      "#7 items\x04 and\ttabs, bytes \x80\xff and LF alone\n",
      "Ends with a dash -\r\n",
      "  two blanks do not make a paragraph at five\r\n",
      "==========\r\n",
  };
  std::string story;
  for (std::size_t i = static_cast<std::size_t>(seed); story.size() < length; i += 3)
    story += lines[i % std::size(lines)];
  return story;
}

// Runs veldor-convert in `dir` with the arguments, further environment variables, standard input
// and largest file it may write (-1 for no limit), and waits for it.
inline RunResult RunConvert(const TempDir& dir, std::vector<std::string> args,
                            std::map<std::string, std::string> env = {}, std::string stdinText = "",
                            long fileSizeLimit = -1) {
  RunOptions options;
  options.binary = VELDOR_CONVERT_BINARY;
  options.args = std::move(args);
  options.cwd = dir.path();
  options.env = std::move(env);
  options.stdinText = std::move(stdinText);
  options.fileSizeLimit = fileSizeLimit;
  return RunVeldor(options);
}

// The host names in a directory, sorted: what a run left behind.
inline std::vector<std::string> NamesIn(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}
inline std::vector<std::string> NamesIn(const TempDir& dir) {
  return NamesIn(dir.path());
}

// Opens InputFile on `inputPath` and creates OutputFile at `outputPath`, as the file prompts
// would. The machine must be running.
inline void OpenJobFiles(const std::string& inputPath, const std::string& outputPath) {
  pc::AssignFile(InputFile, inputPath);
  pc::OpenFile(InputFile, 1);
  pc::AssignFile(OutputFile, outputPath);
  pc::CreateFile(OutputFile, 1);
}

// Converts `input` with a job of `bufferSize`-byte buffers, through real files in `dir`, and
// returns the output file's bytes. The machine must be running.
inline std::string ConvertThroughFiles(const TempDir& dir, const std::string& input,
                                       const SetupCodes& codes, const std::string& header,
                                       std::uint16_t bufferSize) {
  WriteFile(dir / "story.txt", input);
  OpenJobFiles(dir / "story.txt", dir / "story.out");
  {
    CopyFilter job(bufferSize, codes, String255(header));
    job.Run();
  }
  return ReadFile(dir / "story.out");
}

// The rules applied a byte at a time over the whole input, with a zero byte read after the data
// and before the start, exactly as the rules are told.
inline std::string ReferenceConvert(const std::string& text, const SetupCodes& codes,
                                    const std::string& header) {
  const std::size_t n = text.size();
  auto at = [&](std::size_t i) -> unsigned char {
    return i < n ? static_cast<unsigned char>(text[i]) : 0;
  };
  std::string out;
  if (!header.empty()) {
    std::string heading = std::string(codes.HeadingStartMarker.view()) + header;
    heading += static_cast<char>(codes.HeadingEndMarker);
    out += heading.substr(0, 255);
  }
  bool quoteOpen = false;
  auto paragraph = [&] {
    out += codes.ParagraphMarker.view();
    quoteOpen = false;
  };
  std::size_t i = 0;
  while (i < n) {
    unsigned char b = at(i);
    if (b == ' ') {
      out += ' ';
      while (at(i) == ' ') ++i;
    } else if (b == '\r') {
      ++i;
      if (at(i) == '\n') ++i;
      unsigned char c = at(i);
      if (c == '\r' || c == '\t') {
        paragraph();
      } else if (c == ' ') {
        std::size_t k = 0;
        while (i < n && at(i) == ' ') ++k, ++i;
        if (k >= codes.IndentSize) {
          paragraph();
        } else {
          out += ' ';
        }
      } else {
        out += ' ';
      }
    } else if (b == '"') {
      out += quoteOpen ? "''" : "\"";
      quoteOpen = !quoteOpen;
      ++i;
    } else if (b == '=') {
      if (at(i + 1) == '=') {
        while (at(i) == '=') ++i;
      } else {
        out += "(EQUALS)";
        ++i;
      }
    } else if (b == '#' || b == 0x04) {
      ++i;
    } else if (b == '-') {
      unsigned char before = i > 0 ? at(i - 1) : 0;
      if (before == ' ' && at(i + 1) == ' ') {
        out += "_ ";
        i += 2;
      } else {
        out += '-';
        ++i;
      }
    } else if (b < 0x20 || b >= 0x7F) {
      out += '*';
      ++i;
    } else {
      out += static_cast<char>(b);
      ++i;
    }
  }
  out += static_cast<char>(codes.EndOfTextMarker);
  return out;
}

// Polls `done` every few milliseconds until it holds or `limit` has passed; true when it held.
inline bool WaitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// True while a new version is being written in `dir`: a scratch file there, or an unnamed file of
// that directory that some process holds open (its handle reads "DIR/#INODE (deleted)").
inline bool NewVersionBeingWritten(const std::string& dir) {
  namespace fs = std::filesystem;
  try {
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.path().filename().string().rfind(".veldor-scratch-", 0) == 0) return true;
    const std::string prefix = fs::canonical(dir).string() + "/#";
    for (const auto& process : fs::directory_iterator("/proc")) {
      std::error_code gone;  // a process may end while its handles are read
      for (fs::directory_iterator handle(process.path() / "fd", gone), end; !gone && handle != end;
           handle.increment(gone)) {
        std::error_code unread;
        std::string target = fs::read_symlink(handle->path(), unread).string();
        if (!unread && target.rfind(prefix, 0) == 0 && target.ends_with(" (deleted)")) return true;
      }
    }
  } catch (const fs::filesystem_error&) {
  }
  return false;
}

// A veldor-convert process started in `dir` with the arguments, its standard input from
// `inPath`, its standard output and error into `outPath` and `errPath`. One the test leaves
// running (a failed assertion) is killed and waited for when it goes.
class ConvertProcess {
 public:
  ConvertProcess(const TempDir& dir, const std::vector<std::string>& args,
                 const std::string& outPath, const std::string& errPath,
                 const std::string& inPath = "/dev/null") {
    std::string binary = VELDOR_CONVERT_BINARY;
    std::vector<char*> argv;
    argv.push_back(binary.data());
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      if (::chdir(dir.path().c_str()) != 0) _exit(120);
      int in = ::open(inPath.c_str(), O_RDONLY);
      int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (in < 0 || out < 0 || err < 0) _exit(122);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(err, 2);
      ::execv(binary.c_str(), argv.data());
      _exit(121);
    }
  }
  ~ConvertProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  ConvertProcess(const ConvertProcess&) = delete;
  ConvertProcess& operator=(const ConvertProcess&) = delete;

  void Signal(int signal) const {
    if (pid_ > 0) ::kill(pid_, signal);
  }
  pid_t Pid() const { return pid_; }
  // The exit status (128 + the signal for one that ended it); -1 for a run still going after
  // `limit`, which the destructor kills.
  int Finish(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    int status = 0;
    bool ended = WaitUntil(
        [&] {
          pid_t done = pid_ > 0 ? ::waitpid(pid_, &status, WNOHANG) : -1;
          return done == pid_ || done < 0;
        },
        limit);
    if (!ended || pid_ <= 0) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
};

}  // namespace veldor::test
