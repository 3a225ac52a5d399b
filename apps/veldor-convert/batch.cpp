// veldor-convert's batch: the same conversion job and settings file as the interactive program,
// without any dialog, for the inputs of the command line or of a file list, converted here or by
// worker processes that each take the next few inputs as they become free.
#include "batch.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "hot_folder.h"
#include "name_list.h"
#include "platform/host_services.h"
#include "platform/platform.h"
#include "report.h"
#include "setup/setup.h"
#include "story.h"

namespace veldor::convert {
namespace {

// A run counts as long, and earns a progress line, from this many files or bytes on.
constexpr std::size_t LongRunFiles = 20;
constexpr long long LongRunBytes = 64LL * 1024 * 1024;

// Loads the set-up codes as veldor does: the named file, or VELDOR.INI in the current directory and
// then along PATH. Returns false (with the message written) when a named file cannot be read.
bool LoadCodes(const Options& options, SetupCodes& codes) {
  std::string name = options.settings;
  if (name.empty()) {
    // The interactive program's own search: the current directory, then PATH.
    // A file found comes back as its full name; none, as the bare name itself.
    CountedString<79> found = SearchPath(DefaultSettingsName);
    if (found.view() == DefaultSettingsName) {
      WriteErrorLine("warning: no " + std::string(DefaultSettingsName) +
                     " found; using the zero set-up codes");
      return true;
    }
    name = found.str();
  }
  // Only read: a settings file the user may not write serves as well. A FIFO or a device (put
  // where the settings file is looked for) is refused before it could stall the run, and the
  // open itself never waits.
  pc::DosFile file;
  if (options.settings.empty())
    pc::AssignFile(file, name);
  else
    pc::AssignHostFile(file, name);
  if (pc::FileKind kind = pc::KindOf(file);
      kind == pc::FileKind::Other || kind == pc::FileKind::Directory) {
    WriteErrorLine(name + ": not a regular file; the settings file must be one");
    return false;
  }
  pc::OpenFile(file, 1, pc::Access::ReadRegular);
  if (std::uint16_t result = pc::TakeIoResult(); result != 0) {
    WriteErrorLine(name + ": " + ErrorText(result));
    return false;
  }
  std::uint8_t record[SettingsRecordSize] = {};
  std::uint16_t length = 0;
  std::uint16_t result = ReadSetupCodes(file, record, length, codes);
  pc::CloseFile(file);
  pc::TakeIoResult();
  if (result != 0) {
    WriteErrorLine(name + ": " + ErrorText(result));
    return false;
  }
  return true;
}

// True when the inputs hold at least LongRunBytes. Only a short list is measured (a long one
// earns the progress line by its length), and the count stops once the mark is reached.
bool LargeInputs(const std::vector<std::string>& files) {
  long long total = 0;
  for (const std::string& file : files) {
    pc::DosFile probe;
    pc::AssignHostFile(probe, file);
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

// The inputs of the run, one task at a time, each with its output planned. Inputs refused on the
// way are accounted for in the report as they come.
//
// Two inputs that would write the same output (the same name in two directories with
// --output-dir, one file named twice, names that differ only past a DOS cut) would overwrite each
// other, or race when they convert in parallel, so the later ones are refused, with --force too:
// a run never replaces an output it made itself. Outputs are compared by the file they lead to
// (pc::FileKey: the real directory and the host name there), whatever their spelling.
//
// Each input is planned as it is taken, in the order given, so the first of two inputs with one
// output always keeps it, and worker processes convert the first stories while the later ones
// are still being planned. Planning costs only the outputs claimed so far, one key each.
class Inputs {
 public:
  Inputs(const Options& options, Report& report) : options_(options), report_(report) {}

  // Opens the list, if there is one. False, with the message written, when it cannot be opened.
  bool Open() {
    // With --force an output replaces what is there, so no output may be one of the run's own
    // stories (a.txt gives a.out, and a.out is named too): every story of the command line is
    // known before the first is converted; a list's, from where each is named on.
    if (options_.force)
      for (const std::string& input : options_.inputs) {
        if (input == "-") continue;
        pc::DosFile story;
        pc::AssignHostFile(story, input);
        if (std::string key = pc::FileKey(story); !key.empty()) stories_.emplace(key, input);
      }
    if (options_.filesFrom.empty()) return true;
    std::uint16_t result = list_.Open(options_.filesFrom, options_.nullSeparated ? '\0' : '\n');
    if (result != 0) WriteErrorLine(options_.filesFrom + ": " + ErrorText(result));
    return result == 0;
  }

  // The next task to convert, planned now; false at the end of the inputs.
  bool Next(Task& task) {
    if (options_.filesFrom.empty()) {
      while (next_ < options_.inputs.size()) {
        const std::string& input = options_.inputs[next_++];
        if (input == "-") {
          task = Task{};
          task.input = input;
          task.standardInput = true;
          return true;
        }
        // Checked against drive C: with the other names of the command line, before the run.
        if (Plan(input, task, true)) return true;
      }
      return false;
    }
    std::string name;
    while (list_.Next(name)) {
      // "-" in a list is the file of that name, never standard input.
      if (Plan(name, task, false)) return true;
    }
    if (list_.Error() != 0 && !listFailed_) {
      WriteErrorLine(options_.filesFrom + ": " + ErrorText(list_.Error()));
      listFailed_ = true;
    }
    return false;
  }

  std::size_t refused() const { return refused_; }
  bool listFailed() const { return listFailed_; }
  bool offDrive() const { return offDrive_; }

  // A task whose names together are longer than the `room` a worker can be handed.
  void TooLong(const Task& task, std::size_t room) {
    Refuse(Refusal(task.input, "the names of this story and its output are longer together than " +
                                   std::to_string(room) +
                                   " bytes, the most that --jobs hands a worker; convert it "
                                   "with --jobs 1"));
  }

 private:
  void Refuse(const StoryResult& refusal) {
    report_.Add(refusal);
    ++refused_;
    offDrive_ = offDrive_ || refusal.offDrive;
  }

  // Plans one input's task; false when it is refused (and accounted for).
  bool Plan(const std::string& input, Task& task, bool onDrive) {
    StoryResult refusal;
    if (!OutputNameFor(options_, input, task, refusal, onDrive)) {
      Refuse(refusal);
      return false;
    }
    if (options_.force) {
      pc::DosFile story;
      AssignInput(story, task);
      if (std::string key = pc::FileKey(story); !key.empty()) stories_.emplace(key, input);
    }
    pc::DosFile output;
    AssignOutput(output, task);
    std::string key = pc::FileKey(output);
    if (key.empty()) key = "name:" + task.outputName;  // no such directory: the run will say so
    if (options_.force && stories_.count(key) != 0) {
      StoryResult clash =
          Refusal(input, "output " + task.outputName + " is one of the stories of this run");
      clash.output = task.outputName;
      Refuse(clash);
      return false;
    }
    auto [it, added] = claimed_.emplace(key, input);
    if (!added) {
      StoryResult clash =
          Refusal(input, "output " + task.outputName + " is also the output of " + it->second);
      clash.output = task.outputName;
      Refuse(clash);
      return false;
    }
    return true;
  }

  const Options& options_;
  Report& report_;
  NameList list_;
  std::size_t next_ = 0;  // the next of the command line's inputs
  std::size_t refused_ = 0;
  bool listFailed_ = false;
  bool offDrive_ = false;
  std::unordered_map<std::string, std::string> claimed_;  // output's file key -> its input
  std::unordered_map<std::string, std::string> stories_;  // with --force: story's key -> its name
};

// The progress line on standard error: files done, of how many when that is known.
class Progress {
 public:
  Progress(bool shown, std::size_t total) : shown_(shown), total_(total) {}
  void Done(std::size_t files) {
    done_ += files;
    if (!shown_ || files == 0) return;
    if (total_ != 0) {
      std::fprintf(stderr, "\r%s: %zu of %zu files", Program, done_, total_);
    } else if (done_ >= LongRunFiles) {
      std::fprintf(stderr, "\r%s: %zu files", Program, done_);
    }
    written_ = written_ || total_ != 0 || done_ >= LongRunFiles;
  }
  ~Progress() {
    if (written_) std::fprintf(stderr, "\n");
  }

 private:
  bool shown_;
  std::size_t total_;
  std::size_t done_ = 0;
  bool written_ = false;
};

// Tasks as the workers are handed them, several at a time: through a pipe in records of one
// size, each written in one piece, so that a worker always reads a whole record. A record holds
// the number of its tasks, then each task: its number in the run (four bytes), whether the
// input and the output are host names, the lengths of the two names (two bytes each), then both
// names one after the other.
constexpr std::size_t RecordSize = PIPE_BUF;
constexpr std::size_t RecordHead = 1;
constexpr std::size_t TaskHead = 9;
constexpr std::size_t NameRoom = RecordSize - RecordHead - TaskHead;  // for one task's names
// The most tasks a record holds: enough that the hand-over costs little beside small stories.
// A record holds at most a quarter of each worker's share of the tasks still to come, so that
// towards the end of a run tasks go one at a time and the workers end together; where that
// number is unknown (a list read as it arrives), one task, as a list may end with large stories.
constexpr std::size_t RecordTasks = 8;

// A worker writes a task's number to the progress pipe when the task is done, in one write.
constexpr std::size_t DoneSize = 4;

std::size_t TaskBytes(const Task& task) {
  return TaskHead + task.input.size() + task.outputName.size();
}

bool FitsRecord(const Task& task) {
  return task.input.size() + task.outputName.size() <= NameRoom;
}

void PutNumber(std::uint32_t number, char* at, int bytes) {
  for (int i = bytes - 1; i >= 0; --i, number >>= 8) at[i] = static_cast<char>(number & 0xFF);
}

std::uint32_t GetNumber(const char* at, int bytes) {
  std::uint32_t number = 0;
  for (int i = 0; i < bytes; ++i) number = number << 8 | static_cast<unsigned char>(at[i]);
  return number;
}

// Appends a task to `record`, which holds `used` bytes; returns the bytes used after it.
std::size_t EncodeTask(std::uint32_t number, const Task& task, char* record, std::size_t used) {
  char* at = record + used;
  PutNumber(number, at, 4);
  at[4] = static_cast<char>((task.outputIsHost ? 1 : 0) | (task.inputIsHost ? 2 : 0));
  PutNumber(static_cast<std::uint32_t>(task.input.size()), at + 5, 2);
  PutNumber(static_cast<std::uint32_t>(task.outputName.size()), at + 7, 2);
  char* end = std::copy(task.input.begin(), task.input.end(), at + TaskHead);
  std::copy(task.outputName.begin(), task.outputName.end(), end);
  ++record[0];
  return used + TaskBytes(task);
}

// The tasks of a record, with their numbers; empty for a record that does not hold together.
std::vector<std::pair<std::uint32_t, Task>> DecodeRecord(const char* record) {
  std::vector<std::pair<std::uint32_t, Task>> tasks;
  std::size_t used = RecordHead;
  for (int i = 0; i < static_cast<unsigned char>(record[0]); ++i) {
    if (used + TaskHead > RecordSize) return {};
    const char* at = record + used;
    std::size_t input = GetNumber(at + 5, 2), output = GetNumber(at + 7, 2);
    if (used + TaskHead + input + output > RecordSize) return {};
    Task task;
    task.outputIsHost = (at[4] & 1) != 0;
    task.inputIsHost = (at[4] & 2) != 0;
    task.input.assign(at + TaskHead, input);
    task.outputName.assign(at + TaskHead + input, output);
    tasks.emplace_back(GetNumber(at, 4), std::move(task));
    used += TaskHead + input + output;
  }
  return tasks;
}

bool WriteAll(int fd, const char* bytes, std::size_t count) {
  while (count > 0) {
    ssize_t n = ::write(fd, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

// A worker: converts the tasks it takes from `queue` until the queue ends, writing each task's
// number to `progress` when it is done. Its exit status is 1 when some failed.
[[noreturn]] void Work(StoryConverter& converter, Report& report, int queue, int progress) {
  std::signal(SIGPIPE, SIG_DFL);
  int failed = 0;
  char record[RecordSize];
  for (;;) {
    ssize_t n = ::read(queue, record, RecordSize);
    if (n < 0 && errno == EINTR) continue;
    if (n != static_cast<ssize_t>(RecordSize)) break;
    for (const auto& [number, task] : DecodeRecord(record)) {
      StoryResult result = converter.Convert(task);
      report.Add(result);
      if (!result.converted) ++failed;
      char done[DoneSize];
      PutNumber(number, done, DoneSize);
      ssize_t ignored = ::write(progress, done, DoneSize);
      (void)ignored;
    }
  }
  std::fflush(nullptr);
  _exit(failed != 0 || !report.Intact() ? 1 : 0);
}

// The directory part of a task's input as it is named ("" for a bare name): stories of one
// directory go to one worker where the run has several directories, since workers that make
// files in one directory at once wait on each other in the host.
std::string DirectoryKey(const Task& task) {
  std::size_t cut = task.input.find_last_of("/\\");
  return cut == std::string::npos ? std::string() : task.input.substr(0, cut);
}

// A worker as the parent sees it: its process, the pipe it takes records from, the tasks it
// holds (handed over, not yet done) and the directory whose stories it is handed.
struct Worker {
  pid_t pid = -1;
  int queue = -1;  // the write end of its pipe; -1 once closed
  std::size_t holding = 0;
  std::string directory;
};

// A worker holds at most two records: one it works on and the next, so it never waits for the
// parent, and no worker holds more than its part of the tasks that are left.
constexpr std::size_t MostHeld = 2 * RecordTasks;
// The most tasks planned ahead of the workers (a few hundred bytes each). Planning ahead finds
// the directories further down a run whose inputs come one directory after another.
constexpr std::size_t MostPlanned = 16384;

// Converts the inputs with `jobs` worker processes, each with a machine of its own (the job and
// its files are the program's one job). Each worker takes its records from a pipe of its own,
// refilled as it reports its tasks done. `total`: the number of inputs, 0 when unknown (a list
// read as it arrives, which is planned only as the workers need it, since its writer may hold
// back the next name for as long as it likes).
int ConvertInWorkers(StoryConverter& converter, Report& report, Inputs& inputs, unsigned jobs,
                     std::size_t total, Progress& progress) {
  int done[2] = {-1, -1};
  if (::pipe(done) != 0) {
    WriteErrorLine(std::strerror(errno));
    return 1;
  }
  std::vector<Worker> workers;
  for (unsigned w = 0; w < jobs; ++w) {
    int queue[2] = {-1, -1};
    if (::pipe(queue) != 0) {
      WriteErrorLine(std::strerror(errno));
      break;
    }
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid < 0) {
      WriteErrorLine(std::strerror(errno));
      ::close(queue[0]);
      ::close(queue[1]);
      break;
    }
    if (pid == 0) {
      ::close(queue[1]);
      ::close(done[0]);
      for (const Worker& other : workers) ::close(other.queue);
      Work(converter, report, queue[0], done[1]);
    }
    ::close(queue[0]);
    Worker worker;
    worker.pid = pid;
    worker.queue = queue[1];
    workers.push_back(worker);
  }
  ::close(done[1]);
  // A worker that is gone makes a write to its pipe fail rather than end the run unreported.
  std::signal(SIGPIPE, SIG_IGN);
  int status = workers.empty() ? 1 : 0;

  // Tasks planned and not yet handed over, by directory (only directories with tasks left), and
  // those directories in the order their first task was planned.
  std::map<std::string, std::deque<Task>> planned;
  std::deque<std::string> directories;
  std::size_t plannedCount = 0;
  bool more = true;  // the inputs may hold further tasks
  auto plan = [&] {
    Task task;
    std::size_t refused = inputs.refused();
    more = inputs.Next(task);
    // Names too long for a record are refused here, the run going on with the next.
    while (more && !FitsRecord(task)) {
      inputs.TooLong(task, NameRoom);
      more = inputs.Next(task);
    }
    progress.Done(inputs.refused() - refused);
    if (!more) return;
    std::string key = DirectoryKey(task);
    auto [at, added] = planned.try_emplace(key);
    if (added) directories.push_back(key);
    at->second.push_back(std::move(task));
    ++plannedCount;
  };
  // The directory whose tasks a worker is handed next: its own while no other worker is on it,
  // else the first no worker is on, else its own, else the one with the most tasks.
  auto othersOn = [&](const Worker& worker, const std::string& key) {
    return std::any_of(workers.begin(), workers.end(), [&](const Worker& other) {
      return &other != &worker && other.directory == key;
    });
  };
  auto waiting = [&](const std::string& key) {
    auto at = planned.find(key);
    return at == planned.end() ? std::size_t{0} : at->second.size();
  };
  auto directoryFor = [&](const Worker& worker) -> std::optional<std::string> {
    bool ownLeft = waiting(worker.directory) != 0;
    if (ownLeft && !othersOn(worker, worker.directory)) return worker.directory;
    while (!directories.empty() && waiting(directories.front()) == 0) directories.pop_front();
    for (const std::string& key : directories)
      if (waiting(key) != 0 && key != worker.directory && !othersOn(worker, key)) return key;
    if (ownLeft) return worker.directory;
    // As many workers as directories with tasks, or more: they share. The list is made afresh
    // from the tasks themselves (which hold only directories with tasks left), so that no task
    // planned can be left out of it.
    directories.clear();
    for (const auto& entry : planned) directories.push_back(entry.first);
    if (directories.empty()) return std::nullopt;
    return *std::max_element(
        directories.begin(), directories.end(),
        [&](const std::string& a, const std::string& b) { return waiting(a) < waiting(b); });
  };

  // Every task handed over is kept, with its worker, until the worker says it is done: a task
  // still kept when every worker has ended was lost with a worker that died, and is reported as
  // such.
  std::map<std::uint32_t, std::pair<Task, std::size_t>> handed;
  std::uint32_t numbered = 0;
  // Hands a worker its next record, of its directory's tasks first; false when there is nothing
  // to hand it.
  auto hand = [&](std::size_t index) {
    Worker& worker = workers[index];
    std::size_t share = 1;
    if (total != 0)
      share = std::clamp<std::size_t>(
          (total - std::min<std::size_t>(total, numbered)) / (4 * std::size_t{jobs}), 1,
          RecordTasks);
    char record[RecordSize] = {};
    std::size_t used = RecordHead;
    while (static_cast<unsigned char>(record[0]) < share) {
      if (plannedCount == 0 && more && total == 0) plan();  // a list: the next name, as it comes
      std::optional<std::string> key = directoryFor(worker);
      if (!key) break;
      worker.directory = *key;
      auto tasks = planned.find(*key);
      if (used + TaskBytes(tasks->second.front()) > RecordSize) break;
      while (!tasks->second.empty() && static_cast<unsigned char>(record[0]) < share &&
             used + TaskBytes(tasks->second.front()) <= RecordSize) {
        used = EncodeTask(numbered, tasks->second.front(), record, used);
        handed.emplace(numbered++, std::make_pair(std::move(tasks->second.front()), index));
        tasks->second.pop_front();
        --plannedCount;
      }
      if (tasks->second.empty()) planned.erase(tasks);
      // A list read as it arrives: the record goes out without waiting for the next name.
      if (total == 0) break;
    }
    if (record[0] == 0) return false;
    worker.holding += static_cast<unsigned char>(record[0]);
    if (!WriteAll(worker.queue, record, RecordSize)) {
      // The worker is gone: what it was handed is reported with the tasks it held.
      status = 1;
      ::close(worker.queue);
      worker.queue = -1;
      worker.directory.clear();
    }
    return true;
  };

  std::vector<char> doneBytes;
  bool handing = !workers.empty();
  for (;;) {
    if (handing) {
      // Plan ahead while the workers are busy, then top every worker up to what it may hold.
      if (total != 0)
        for (int i = 0; i < 64 && more && plannedCount < MostPlanned; ++i) plan();
      for (std::size_t w = 0; w < workers.size(); ++w)
        while (workers[w].queue >= 0 && workers[w].holding + RecordTasks <= MostHeld && hand(w)) {
        }
      bool anyLeft = std::any_of(workers.begin(), workers.end(),
                                 [](const Worker& worker) { return worker.queue >= 0; });
      if (!anyLeft || (!more && plannedCount == 0)) {
        for (Worker& worker : workers)
          if (worker.queue >= 0) ::close(worker.queue);
        for (Worker& worker : workers) worker.queue = -1;
        handing = false;
      }
    }
    pollfd waits[1] = {{done[0], POLLIN, 0}};
    // While inputs are still to be planned, planning goes on between the workers' reports.
    bool planning = handing && total != 0 && more && plannedCount < MostPlanned;
    int ready = ::poll(waits, 1, planning ? 0 : -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (waits[0].revents != 0) {
      char buffer[64 * DoneSize];
      ssize_t n = ::read(done[0], buffer, sizeof buffer);
      if (n == 0) break;  // every worker has ended
      if (n > 0) {
        doneBytes.insert(doneBytes.end(), buffer, buffer + n);
        std::size_t whole = doneBytes.size() / DoneSize * DoneSize;
        for (std::size_t at = 0; at < whole; at += DoneSize) {
          auto task = handed.find(GetNumber(doneBytes.data() + at, DoneSize));
          if (task == handed.end()) continue;
          --workers[task->second.second].holding;
          handed.erase(task);
        }
        doneBytes.erase(doneBytes.begin(), doneBytes.begin() + static_cast<long>(whole));
        progress.Done(whole / DoneSize);
      }
    }
  }
  if (handing)
    for (Worker& worker : workers)
      if (worker.queue >= 0) ::close(worker.queue);
  ::close(done[0]);
  bool brokenPipe = false;
  for (const Worker& worker : workers) {
    int workerStatus = 0;
    ::waitpid(worker.pid, &workerStatus, 0);
    if (WIFSIGNALED(workerStatus) && WTERMSIG(workerStatus) == SIGPIPE) brokenPipe = true;
    if (!WIFEXITED(workerStatus) || WEXITSTATUS(workerStatus) != 0) status = 1;
  }
  // A worker that met a report no one reads any more ended as a broken pipe ends any filter; the
  // run ends so too, as it does at --jobs 1, rather than tell a gone reader of every story left.
  if (brokenPipe) {
    std::fflush(nullptr);
    std::signal(SIGPIPE, SIG_DFL);
    std::raise(SIGPIPE);
  }
  // Tasks handed over and never done: their worker died with them. Then the tasks no worker was
  // left to take. Each is reported, so that no story goes unaccounted for.
  auto lost = [&](const Task& task, const char* why) {
    StoryResult result;
    result.input = task.input;
    result.subject = task.input;
    result.text = why;
    report.Add(result);
    progress.Done(1);
    status = 1;
  };
  for (const auto& entry : handed)
    lost(entry.second.first,
         "not converted: the worker process that took it ended before it was done");
  while (more) plan();
  for (const auto& entry : planned)
    for (const Task& task : entry.second)
      lost(task, "not converted: no worker process was left to take it");
  return status;
}

}  // namespace

// The names the run takes from its command line, each checked against drive C: before anything
// is read or written: the inputs (not "-"), the list, and every file or directory option. A list
// or a report on a handle the run was given (/dev/stdin, /dev/stdout, /dev/fd/N) is no name on
// the drive.
std::vector<std::string> NamesTaken(const Options& options) {
  std::vector<std::string> names;
  for (const std::string& input : options.inputs)
    if (input != "-") names.push_back(input);
  if (options.filesFrom != "-" && HandleNamed(options.filesFrom) < 0)
    names.push_back(options.filesFrom);
  if (!ReportStream(options.reportFile)) names.push_back(options.reportFile);
  for (const std::string* name : {&options.output, &options.outputDir, &options.settings,
                                  &options.watch, &options.doneDir, &options.failedDir})
    names.push_back(*name);
  names.erase(std::remove(names.begin(), names.end(), std::string()), names.end());
  return names;
}

int RunBatch(const Options& given) {
  // Drive C: is what VELDOR_ROOT makes it, as for veldor: no story or output outside it is
  // reached, and a name that lies outside it is refused as veldor refuses it. The emulation's
  // other settings (keys, screen log, adapter) do not apply here.
  std::string error;
  std::optional<pc::MachineConfig> environment = pc::ConfigFromEnvironment({}, &error);
  if (!environment) {
    WriteErrorLine(error);
    return 2;
  }
  Options options = given;
  options.driveRoot = environment->root;
  const std::string working = pc::HostWorkingDirectory();  // read once for all the names
  for (const std::string& name : NamesTaken(options)) {
    if (std::string why = OffDriveReason(name, options.driveRoot, working); !why.empty()) {
      WriteErrorLine(why);
      return 2;
    }
    // An input of such a name fails as a story; an option's name ends the run. The inputs are
    // searched only for such a name: a search for every name would grow with the square of a
    // long command line.
    if (HoldsNoDosCharacter(name) &&
        std::find(options.inputs.begin(), options.inputs.end(), name) == options.inputs.end()) {
      WriteErrorLine(name +
                     ": the name holds a tab, a line end, * or ?, which no DOS name can hold");
      return 2;
    }
  }
  pc::MachineConfig config;
  config.root = environment->root;
  config.headless = true;  // no keys: a wait for a key ends the run, which never happens here
  config.exitUnwinds = false;
  if (!pc::StartMachine(config, &error)) {
    WriteErrorLine(error);
    return 1;
  }
  // The program's own variables as at its start; the batch has no screen to set up.
  pc::ResetProgramGlobals();
  // In a batch every output name belongs to one input, and each is looked up only by the process
  // converting it, so files the other workers add need not be seen. A hot folder must see every
  // file that arrives.
  pc::TrustKeptListings(options.watch.empty());

  SetupCodes codes;
  if (!LoadCodes(options, codes)) return 1;
  String255 header = options.haveHeader ? StoryHeaderFrom(options.header) : String255();
  StoryConverter converter;
  if (!converter.Prepare(options, codes, header)) return 1;
  Report report;
  if (!report.Open(options)) return 1;
  if (!options.watch.empty()) return RunHotFolder(options, converter, report);
  if (!options.outputDir.empty()) {
    pc::DosFile directory;
    pc::AssignHostFile(directory, options.outputDir);
    if (pc::KindOf(directory) != pc::FileKind::Directory) {
      WriteErrorLine(options.outputDir + ": no such directory (--output-dir)");
      return 1;
    }
  }

  Inputs inputs(options, report);
  if (!inputs.Open()) return 1;
  const std::vector<std::string>& files = options.inputs;
  bool fromList = !options.filesFrom.empty();
  unsigned jobs =
      options.jobs != 0 ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
  if (!fromList) jobs = static_cast<unsigned>(std::min<std::size_t>(jobs, files.size()));
  bool showProgress =
      !options.quiet && ::isatty(2) &&
      (fromList || (files.front() != "-" && (files.size() >= LongRunFiles || LargeInputs(files))));

  ShowingProgressLine(showProgress);
  int status = 0;
  {
    Progress progress(showProgress, fromList ? 0 : files.size());
    progress.Done(inputs.refused());
    std::size_t refusedBefore = inputs.refused();
    if (jobs <= 1) {
      Task task;
      while (inputs.Next(task)) {
        StoryResult result = converter.Convert(task);
        report.Add(result);
        if (!result.converted) status = 1;
        progress.Done(1 + inputs.refused() - refusedBefore);
        refusedBefore = inputs.refused();
      }
      progress.Done(inputs.refused() - refusedBefore);  // refused after the last story
    } else {
      status =
          ConvertInWorkers(converter, report, inputs, jobs, fromList ? 0 : files.size(), progress);
    }
  }
  if (inputs.refused() != 0 || inputs.listFailed() || !report.Intact()) status = 1;
  // A name off drive C: is refused with veldor's status, also when it came in a list.
  if (inputs.offDrive()) status = 2;
  return status;
}

}  // namespace veldor::convert
