// Helpers for the batch tool's tests: stories, runs of veldor-convert and what they leave, and
// processes of it to signal and wait for; the conversion helpers they share with the conversion
// layer's tests are in conversion/conversion_support.h.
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
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "conversion/conversion_support.h"
#include "support/test_support.h"

namespace veldor::test {

// The lines of a JSON report, each parsed, in their order; a line that is no JSON fails the test
// (the parse throws).
inline std::vector<nlohmann::json> ReportObjects(const std::string& text) {
  std::vector<nlohmann::json> objects;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    objects.push_back(nlohmann::json::parse(line));
    EXPECT_TRUE(objects.back().is_object()) << line;
  }
  return objects;
}

// The same by input name; an input told twice fails the test.
inline std::map<std::string, nlohmann::json> ParseReport(const std::string& text) {
  std::map<std::string, nlohmann::json> lines;
  for (nlohmann::json& object : ReportObjects(text)) {
    std::string input = object.at("input").get<std::string>();
    EXPECT_EQ(lines.count(input), 0u) << "twice: " << object.dump();
    lines[input] = std::move(object);
  }
  return lines;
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
                 const std::string& inPath = "/dev/null",
                 const std::function<void()>& beforeExec = {}) {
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
      if (beforeExec) beforeExec();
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

  pid_t pid() const { return pid_; }
  void Signal(int signal) const {
    if (pid_ > 0) ::kill(pid_, signal);
  }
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
