// veldor-convert's batch: the same conversion job and settings file as the interactive program,
// without any dialog, each output written as a new version put in place only when whole.
#include "batch.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "conversion/conversion.h"
#include "files/files.h"
#include "platform/platform.h"
#include "screen/screen.h"
#include "setup/setup.h"

namespace veldor::convert {
namespace {

constexpr std::uint16_t BatchBufferSize = 65535;
// A run counts as long, and earns a progress line, from this many files or bytes on.
constexpr std::size_t LongRunFiles = 20;
constexpr long long LongRunBytes = 64LL * 1024 * 1024;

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

// Loads the set-up codes as veldor does: the named file, or VELDOR.INI in the current directory and
// then along PATH. Returns false (with the message written) when a named file cannot be read.
bool LoadCodes(const Options& options, SetupCodes& codes) {
  std::string name = options.settings;
  if (name.empty()) {
    // The interactive program's own search: the current directory, then PATH.
    // A file found comes back as its full name; none, as the bare name itself.
    CountedString<79> found = SearchPath(DefaultSettingsName);
    if (found.view() == DefaultSettingsName) {
      std::fprintf(stderr, "%s: warning: no %s found; using the zero set-up codes\n", Program,
                   std::string(DefaultSettingsName).c_str());
      return true;
    }
    name = found.str();
  }
  // Only read: a settings file the user may not write serves as well.
  pc::DosFile file;
  pc::AssignFile(file, name);
  pc::OpenFile(file, 1, pc::Access::Read);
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
// message written, when the input's name is unusable or the output would be the input: by the
// prompt's text test, or because both names lead to one file (a name without extension, a
// relative or aliased spelling, a link).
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
  if (SameAsInput(rules, outputName.view()) || pc::SameFile(input, outputName.view())) {
    Fail(input, "Output file must not be the same as input file");
    return false;
  }
  return true;
}

// The tasks of the run, in the order of the inputs. Two inputs that would write the same output
// (the same name in two directories with --output-dir, or one file named twice) would overwrite
// each other, or race when they convert in parallel: the later ones are refused. Output names
// are expanded, so letters are upper-cased and "." and ".." resolved before they are compared.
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

// True when a file (no directory) of the name exists. Only its attributes are read, so neither
// its access rights nor its kind (a device, a pipe) matter.
bool OutputExists(const FileName& name) {
  std::uint8_t attributes = pc::GetAttributes(name.view());
  return pc::DosResult == 0 && (attributes & pc::AttrDirectory) == 0;
}

void ReportExisting(const Task& task) {
  Fail(task.input,
       "output " + task.outputName.str() + " already exists (use --force to replace it)");
}

// Writes why the new version of a task's output could not be made or put in place.
void ReportOutputFailure(const Task& task, std::uint16_t result) {
  if (result == pc::dos_error::FileExists) return ReportExisting(task);
  Fail(task.outputName.str(), DosErrorText(static_cast<std::uint8_t>(result)));
}

// Converts one file. Returns true when its output was written whole. The input and the settings
// file are only read. An output file is written as a new version beside it and put in its place
// only once the whole story, its end marker and the close have gone well; any failure removes the
// new version and leaves what was there before. Without --force the new version never replaces a
// file, not even one that appeared while the story was being converted.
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
    pc::OpenFile(InputFile, 1, pc::Access::Read);
    if (Failed(input, pc::TakeIoResult())) return false;
    // From here on a refusal closes the input again, so the next file finds InputFile closed.
    auto closeInput = [] {
      pc::CloseFile(InputFile);
      pc::TakeIoResult();
    };
    // The commit checks again; this saves converting a story whose output would be refused.
    if (!options.force && OutputExists(outputName)) {
      closeInput();
      ReportExisting(task);
      return false;
    }
    pc::AssignFile(OutputFile, outputName.view());
    pc::CreateReplacement(OutputFile, 1,
                          options.force ? pc::Replace::Always : pc::Replace::OnlyIfAbsent);
    if (std::uint16_t result = pc::TakeIoResult(); result != 0) {
      closeInput();
      ReportOutputFailure(task, result);
      return false;
    }
  }

  LastDosError = 0;
  StatusCode = StatusOk;
  bool ran = false;
  {
    CopyFilter job(BatchBufferSize, codes, header);
    if (StatusCode != StatusNoMemory) {
      job.Run();
      ran = true;
    }
  }  // the destructor closes both files, reporting a failed close; the new version stays aside
  bool whole = ran && LastDosError == 0;
  if (!standard) {
    if (whole) {
      pc::CommitFile(OutputFile, false);
      if (std::uint16_t result = pc::TakeIoResult(); result != 0) {
        ReportOutputFailure(task, result);
        return false;
      }
    } else {
      pc::DiscardFile(OutputFile);
      pc::TakeIoResult();
    }
  }
  if (!ran) {
    Fail(input, "not enough memory for the conversion buffers");
    return false;
  }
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
    pc::OpenFile(probe, 1, pc::Access::Read);
    if (pc::TakeIoResult() == 0) {
      total += pc::FileSize(probe);
      pc::CloseFile(probe);
    }
    pc::TakeIoResult();
    if (total >= LongRunBytes) return true;
  }
  return false;
}

}  // namespace

int RunBatch(const Options& options) {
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
  String255 header = options.haveHeader ? StoryHeaderFrom(options.header) : String255();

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

}  // namespace veldor::convert
