// veldor-convert: the conversion of veldor for scripts and pipelines. It runs the same conversion
// job and reads the same settings file as the interactive program, without any dialog.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "conversion/conversion.h"
#include "dialogs/dialogs.h"
#include "files/files.h"
#include "platform/platform.h"
#include "screen/screen.h"
#include "setup/setup.h"

namespace veldor {
namespace {

constexpr const char* Program = "veldor-convert";
constexpr std::uint16_t BatchBufferSize = 65535;
// The story header field of the interactive program is this wide, so no typed header is longer.
constexpr std::size_t HeaderFieldWidth = 52;
// A run counts as long, and earns a progress line, from this many files or bytes on.
constexpr std::size_t LongRunFiles = 20;
constexpr long long LongRunBytes = 64LL * 1024 * 1024;

constexpr const char* Usage =
    "usage: veldor-convert [--settings FILE] [--header TEXT] [--output FILE | --output-dir DIR]\n"
    "                      [--force] [--jobs N] [--quiet] FILE...\n"
    "\n"
    "Converts story files for the HRX editorial system exactly as veldor does.\n"
    "\n"
    "  --settings FILE   set-up codes from FILE (default: VELDOR.INI in the current\n"
    "                    directory, then along PATH; without one, the zero codes)\n"
    "  --header TEXT     the story header (desk, slug, initials), taken as the header\n"
    "                    prompt takes a typed entry: letters upper-cased, #nnn codes\n"
    "  --output FILE     the output of the one input FILE\n"
    "  --output-dir DIR  write each output into DIR\n"
    "                    (default: beside the input, its name with .OUT)\n"
    "  --force           replace outputs that exist\n"
    "  --jobs N          convert N files at a time (default: the number of cores)\n"
    "  --quiet           no progress line\n"
    "  -                 as the only FILE: standard input to standard output\n"
    "\n"
    "Exit status: 0 every file converted, 1 some failed, 2 usage error.\n";

struct Options {
  std::string settings;
  bool haveHeader = false;
  std::string header;
  std::string output;
  std::string outputDir;
  bool force = false;
  unsigned jobs = 0;
  bool quiet = false;
  std::vector<std::string> inputs;
};

// The DOS result code of the last reported failure, taken by the reporter below in place of the
// error box.
std::uint8_t LastDosError = 0;
void RecordDosError(std::uint8_t code) {
  LastDosError = code;
}

void Fail(const std::string& file, std::string_view text) {
  std::string line = std::string(Program) + ": " + file + ": " + std::string(text) + "\n";
  // One write per message, so the lines of parallel workers never mix.
  ssize_t ignored = ::write(2, line.data(), line.size());
  (void)ignored;
}

// Writes the message of a failed DOS operation on `file`; true when `result` is a failure.
bool Failed(const std::string& file, std::uint16_t result) {
  if (result != 0) Fail(file, DosErrorText(static_cast<std::uint8_t>(result)));
  return result != 0;
}

int UsageError(const std::string& text) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", Program, text.c_str(), Program);
  return 2;
}

bool ParseOptions(int argc, char** argv, Options& options, int& exitCode) {
  std::vector<std::string> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= args.size()) {
        exitCode = UsageError("option " + arg + " needs a value");
        return false;
      }
      into = args[++i];
      return true;
    };
    if (arg == "--help") {
      std::fputs(Usage, stdout);
      exitCode = 0;
      return false;
    } else if (arg == "--version") {
      std::printf("%s %s\n", Program, VELDOR_VERSION);
      exitCode = 0;
      return false;
    } else if (arg == "--settings") {
      if (!value(options.settings)) return false;
    } else if (arg == "--header") {
      if (!value(options.header)) return false;
      options.haveHeader = true;
    } else if (arg == "--output") {
      if (!value(options.output)) return false;
    } else if (arg == "--output-dir") {
      if (!value(options.outputDir)) return false;
    } else if (arg == "--force") {
      options.force = true;
    } else if (arg == "--quiet") {
      options.quiet = true;
    } else if (arg == "--jobs") {
      std::string text;
      if (!value(text)) return false;
      char* end = nullptr;
      errno = 0;
      long jobs = std::strtol(text.c_str(), &end, 10);
      if (errno != 0 || end == text.c_str() || *end != '\0' || jobs < 1 || jobs > 1024) {
        exitCode = UsageError("--jobs needs a number from 1 to 1024, not '" + text + "'");
        return false;
      }
      options.jobs = static_cast<unsigned>(jobs);
    } else if (arg == "--") {
      options.inputs.insert(options.inputs.end(), args.begin() + static_cast<long>(i) + 1,
                            args.end());
      break;
    } else if (arg.size() > 1 && arg[0] == '-') {
      exitCode = UsageError("unknown option " + arg);
      return false;
    } else {
      options.inputs.push_back(arg);
    }
  }
  if (options.inputs.empty()) {
    exitCode = UsageError("no input file");
    return false;
  }
  if (!options.output.empty() && !options.outputDir.empty()) {
    exitCode = UsageError("--output and --output-dir cannot be used together");
    return false;
  }
  if (!options.output.empty() && options.inputs.size() != 1) {
    exitCode = UsageError("--output needs exactly one input file");
    return false;
  }
  bool stdinInput =
      std::find(options.inputs.begin(), options.inputs.end(), "-") != options.inputs.end();
  if (stdinInput && options.inputs.size() != 1) {
    exitCode = UsageError("'-' (standard input) must be the only input");
    return false;
  }
  if (options.haveHeader) {
    if (options.header.size() > HeaderFieldWidth) {
      exitCode = UsageError("the header holds at most 52 characters, as the header field does");
      return false;
    }
    for (unsigned char c : options.header) {
      if (c < 0x20) {
        exitCode = UsageError("the header cannot hold control characters; type them as #nnn");
        return false;
      }
    }
  }
  return true;
}

// The header as the header prompt turns a typed entry into one: letters upper-cased as they are
// typed, then the #nnn codes expanded.
String255 HeaderFrom(const Options& options) {
  String255 header;
  if (!options.haveHeader) return header;
  std::string typed = options.header;
  for (char& c : typed)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  header = typed;
  ExpandCharCodes(header);
  return header;
}

// Loads the set-up codes as veldor does: the named file, or VELDOR.INI in the current directory and
// then along PATH. Returns false (with the message written) when a named file cannot be read.
bool LoadCodes(const Options& options, SetupCodes& codes) {
  std::string name = options.settings;
  if (name.empty()) {
    std::string found = pc::SearchFile(DefaultSettingsName, pc::GetEnvironment("PATH"));
    if (found.empty()) {
      std::fprintf(stderr, "%s: warning: no %s found; using the zero set-up codes\n", Program,
                   std::string(DefaultSettingsName).c_str());
      return true;
    }
    name = found;
  }
  pc::DosFile file;
  pc::AssignFile(file, name);
  pc::OpenFile(file, 1);
  if (Failed(name, pc::TakeIoResult())) return false;
  std::uint8_t record[SettingsRecordSize] = {};
  std::uint16_t length = ReadSettingsRecord(file, record);
  std::uint16_t result = pc::TakeIoResult();
  pc::CloseFile(file);
  pc::TakeIoResult();
  if (Failed(name, result)) return false;
  DecodeSettingsRecord(record, length, codes);
  return true;
}

// One input of the run and the output it gets. `refused` is set when the file is not to be
// converted at all; the message has then been written.
struct Task {
  std::string input;
  FileName outputName;
  bool refused = false;
};

// The output name of one input, by the rules of the output prompt. Returns false, with the
// message written, when the input's name is unusable or the output would be the input.
bool OutputNameFor(const Options& options, const std::string& input, FileName& outputName) {
  if (input.size() > 79) {
    Fail(input, "name longer than 79 characters");
    return false;
  }
  OutputRules rules = OutputRulesFor(FileName(input));
  if (!options.output.empty()) {
    outputName = pc::ExpandPath(options.output);
  } else if (!options.outputDir.empty()) {
    pc::SplitName parts = pc::SplitPath(rules.defaultName.view());
    std::string dir = pc::ExpandPath(options.outputDir);
    if (dir.empty() || dir.back() != '\\') dir += '\\';
    outputName = dir + parts.name + parts.extension;
  } else {
    outputName = rules.defaultName;
  }
  if (SameAsInput(rules, outputName.view())) {
    Fail(input, "output " + outputName.str() + " must not be the same as the input file");
    return false;
  }
  return true;
}

// The tasks of the run, in the order of the inputs. Two inputs that would write the same output
// (the same name in two directories with --output-dir, or one file named twice) would overwrite
// each other, or race when they convert in parallel: the later ones are refused.
std::vector<Task> PlanTasks(const Options& options) {
  std::vector<Task> tasks;
  std::map<std::string, std::string> claimed;  // output name -> the input that writes it
  for (const std::string& input : options.inputs) {
    Task task;
    task.input = input;
    if (input == "-") {
      tasks.push_back(task);
      continue;
    }
    task.refused = !OutputNameFor(options, input, task.outputName);
    if (!task.refused) {
      auto [it, added] = claimed.emplace(task.outputName.str(), input);
      if (!added) {
        Fail(input, "output " + task.outputName.str() + " is also the output of " + it->second);
        task.refused = true;
      }
    }
    tasks.push_back(task);
  }
  return tasks;
}

// Converts one file. Returns true when its output was written whole.
bool ConvertOne(const Options& options, const SetupCodes& codes, const String255& header,
                const Task& task) {
  if (task.refused) return false;
  const std::string& input = task.input;
  const FileName& outputName = task.outputName;
  bool standard = input == "-";
  if (standard) {
    pc::AttachStandardFile(InputFile, 0);
    pc::AttachStandardFile(OutputFile, 1);
  } else {
    pc::AssignFile(InputFile, input);
    pc::OpenFile(InputFile, 1);
    if (Failed(input, pc::TakeIoResult())) return false;
    // From here on a refusal closes the input again, so the next file finds InputFile closed.
    auto refuse = [&](const std::string& file, std::string_view text) {
      pc::CloseFile(InputFile);
      pc::TakeIoResult();
      Fail(file, text);
      return false;
    };
    if (!options.force && FileExists(outputName, true))
      return refuse(input,
                    "output " + outputName.str() + " already exists (use --force to replace it)");
    pc::AssignFile(OutputFile, outputName.view());
    pc::CreateFile(OutputFile, 1);
    if (std::uint16_t result = pc::TakeIoResult(); result != 0)
      return refuse(outputName.str(), DosErrorText(static_cast<std::uint8_t>(result)));
  }

  LastDosError = 0;
  StatusCode = StatusOk;
  {
    CopyFilter job(BatchBufferSize, codes, header);
    if (StatusCode == StatusNoMemory) {
      Fail(input, "not enough memory for the conversion buffers");
      return false;
    }
    job.Run();
  }  // the destructor closes both files, reporting a failed close
  if (LastDosError != 0) {
    Fail(standard ? std::string("-") : input, DosErrorText(LastDosError));
    return false;
  }
  return true;
}

// Converts a share of the files in this process; writes one byte to `progress` per file done.
// Returns the number of files that failed.
int ConvertShare(const Options& options, const SetupCodes& codes, const String255& header,
                 const std::vector<Task>& tasks, int progress) {
  int failed = 0;
  for (const Task& task : tasks) {
    if (!ConvertOne(options, codes, header, task)) ++failed;
    if (progress >= 0) {
      char done = 1;
      ssize_t ignored = ::write(progress, &done, 1);
      (void)ignored;
    }
  }
  return failed;
}

// True when the inputs hold at least LongRunBytes. Only a short list is measured (a long one
// earns the progress line by its length), and the count stops once the mark is reached.
bool LargeInputs(const std::vector<std::string>& files) {
  long long total = 0;
  for (const std::string& file : files) {
    pc::DosFile probe;
    pc::AssignFile(probe, file);
    pc::OpenFile(probe, 1);
    if (pc::TakeIoResult() == 0) {
      total += pc::FileSize(probe);
      pc::CloseFile(probe);
    }
    pc::TakeIoResult();
    if (total >= LongRunBytes) return true;
  }
  return false;
}

int Main(int argc, char** argv) {
  Options options;
  int exitCode = 0;
  if (!ParseOptions(argc, argv, options, exitCode)) return exitCode;

  pc::MachineConfig config;
  config.headless = true;  // no keys: a wait for a key ends the run, which never happens here
  config.exitUnwinds = false;
  std::string error;
  if (!pc::StartMachine(config, &error)) {
    std::fprintf(stderr, "%s: %s\n", Program, error.c_str());
    return 1;
  }
  InitScreen();
  SetDosErrorReporter(RecordDosError);
  // Every output name belongs to one input and was checked to be unique, and each is looked up
  // only by the process converting it, so files the other workers add need not be seen.
  pc::TrustKeptListings(true);

  SetupCodes codes;
  if (!LoadCodes(options, codes)) return 1;
  String255 header = HeaderFrom(options);

  const std::vector<std::string>& files = options.inputs;
  const std::vector<Task> tasks = PlanTasks(options);
  unsigned jobs =
      options.jobs != 0 ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
  jobs = static_cast<unsigned>(std::min<std::size_t>(jobs, files.size()));

  bool showProgress = !options.quiet && ::isatty(2) && files.front() != "-" &&
                      (files.size() >= LongRunFiles || LargeInputs(files));
  if (jobs <= 1 && !showProgress) return ConvertShare(options, codes, header, tasks, -1) ? 1 : 0;

  // Each worker is a process of its own: the job and its files are the program's one job, so
  // parallel conversions each get a machine of their own.
  int pipeEnds[2] = {-1, -1};
  if (::pipe(pipeEnds) != 0) {
    std::perror(Program);
    return 1;
  }
  std::vector<pid_t> workers;
  for (unsigned w = 0; w < jobs; ++w) {
    std::vector<Task> share;
    for (std::size_t i = w; i < tasks.size(); i += jobs) share.push_back(tasks[i]);
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid < 0) {
      std::perror(Program);
      return 1;
    }
    if (pid == 0) {
      ::close(pipeEnds[0]);
      int failed = ConvertShare(options, codes, header, share, pipeEnds[1]);
      std::fflush(nullptr);
      _exit(failed ? 1 : 0);
    }
    workers.push_back(pid);
  }
  ::close(pipeEnds[1]);
  std::size_t done = 0;
  char buffer[256];
  ssize_t n;
  while ((n = ::read(pipeEnds[0], buffer, sizeof buffer)) != 0) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    done += static_cast<std::size_t>(n);
    if (showProgress) std::fprintf(stderr, "\r%s: %zu of %zu files", Program, done, files.size());
  }
  ::close(pipeEnds[0]);
  if (showProgress) std::fprintf(stderr, "\n");
  int status = 0;
  for (pid_t pid : workers) {
    int workerStatus = 0;
    ::waitpid(pid, &workerStatus, 0);
    if (!WIFEXITED(workerStatus) || WEXITSTATUS(workerStatus) != 0) status = 1;
  }
  return status;
}

}  // namespace
}  // namespace veldor

int main(int argc, char** argv) {
  try {
    return veldor::Main(argc, argv);
  } catch (const veldor::pc::ProgramExit& exit) {
    return exit.code;
  }
}
