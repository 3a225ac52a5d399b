// veldor-convert's hot folder. A story is taken only once it is complete: closed after writing or
// moved in, or waiting at the start with no one writing it. Its output is put in place whole, as
// in a batch, and only then is the story moved to the done or failed directory. So a run killed
// at any moment leaves each story either still waiting or with its complete output: a story
// counts as converted when its output exists and took its form no earlier than the story did,
// and a restart converts every other one.
#include "hot_folder.h"

#include <map>
#include <optional>
#include <set>
#include <vector>

#include "files/files.h"
#include "platform/platform.h"

namespace veldor::convert {
namespace {

// A story of the watched directory by its host name: the directory as given, then its name.
std::string StoryName(const std::string& directory, const pc::WatchedFile& file) {
  return directory + (directory.back() == '/' ? "" : "/") + file.hostName;
}

// The status of a file by its host name, or of a task's output.
std::optional<pc::FileStamp> HostStamp(const std::string& name) {
  pc::DosFile file;
  pc::AssignHostFile(file, name);
  return pc::StampOf(file);
}
std::optional<pc::FileStamp> OutputStamp(const Task& task) {
  pc::DosFile file;
  AssignOutput(file, task);
  return pc::StampOf(file);
}

class HotFolder {
 public:
  HotFolder(const Options& options, StoryConverter& converter, Report& report,
            pc::DirectoryWatch& watch)
      : options_(options), converter_(converter), report_(report), watch_(watch) {}

  // Takes every story the directory holds now, in name order, until a stop signal. A story whose
  // output is already complete is not converted again.
  void Scan() {
    std::vector<pc::WatchedFile> waiting = pc::FilesWaiting(watch_);
    // An output that two waiting stories would write shows for neither that it was converted.
    std::map<std::string, int> claims;
    for (const pc::WatchedFile& file : waiting) {
      Task task;
      StoryResult refusal;
      if (OutputNameFor(options_, StoryName(options_.watch, file), task, refusal))
        ++claims[task.outputName];
    }
    for (const auto& [output, count] : claims)
      if (count > 1) shared_.insert(output);
    for (const pc::WatchedFile& file : waiting) {
      if (pc::StopRequested(watch_)) return;
      Take(file, true);
    }
  }

  // Converts a story that became complete, unless this version of it was taken already (an event
  // for a story the scan at the start took) or, in a scan, its output is complete.
  void Take(const pc::WatchedFile& file, bool scanning) {
    const std::string name = StoryName(options_.watch, file);
    std::optional<pc::FileStamp> stamp = HostStamp(name);
    if (!stamp) return;  // gone meanwhile
    auto taken = taken_.find(file.hostName);
    if (taken != taken_.end() && taken->second == *stamp) return;
    taken_[file.hostName] = *stamp;

    Task task;
    StoryResult refusal;
    if (!OutputNameFor(options_, name, task, refusal)) return Finish(file, refusal);
    // An output this run made, or one another waiting story would make too, is no sign that
    // this story was converted.
    if (scanning && made_.count(task.outputName) == 0 && shared_.count(task.outputName) == 0) {
      std::optional<pc::FileStamp> output = OutputStamp(task);
      if (output && output->NoOlderThan(*stamp)) return Converted(file, task);
    }
    made_.insert(task.outputName);
    // A change to the story while it is converted brings another event and another stamp.
    Finish(file, converter_.Convert(task));
  }

 private:
  // A story converted before (by a run that ended before it could move the story): only the
  // move is left to do.
  void Converted(const pc::WatchedFile& file, const Task& task) {
    StoryResult result;
    result.input = task.input;
    result.output = task.outputName;
    result.converted = true;
    if (!options_.doneDir.empty() && Move(file, options_.doneDir, "", result.movedTo))
      WriteErrorLine(task.input + ": converted to " + result.output + " before; moved to " +
                     result.movedTo);
    if (report_.Json()) report_.Add(result, true);
  }

  // Moves the story to the done or the failed directory, if there is one, and accounts for it.
  void Finish(const pc::WatchedFile& file, StoryResult result) {
    const std::string& directory = result.converted ? options_.doneDir : options_.failedDir;
    if (!directory.empty())
      Move(file, directory, result.converted ? "" : result.Message(), result.movedTo);
    report_.Add(result, true);
  }

  bool Move(const pc::WatchedFile& file, const std::string& directory, const std::string& note,
            std::string& movedTo) {
    std::uint16_t result = pc::MoveWatchedFile(watch_, file, directory, note, &movedTo);
    std::string name = file.name.empty() ? file.hostName : file.name;
    if (!movedTo.empty()) taken_.erase(file.hostName);
    if (result != 0 && movedTo.empty())
      WriteErrorLine(name + ": not moved to " + directory + ": " + ErrorText(result));
    else if (result != 0)
      WriteErrorLine(movedTo + ": the reason could not be written beside it: " + ErrorText(result));
    return !movedTo.empty();
  }

  const Options& options_;
  StoryConverter& converter_;
  Report& report_;
  pc::DirectoryWatch& watch_;
  // The version of each story of the directory taken last, by host name.
  std::map<std::string, pc::FileStamp> taken_;
  // Outputs this run has begun to write, and outputs two stories of the first scan would write.
  std::set<std::string> made_, shared_;
};

// True when `name` is a directory; otherwise writes why not.
bool UsableDirectory(const std::string& name) {
  std::uint8_t attributes = pc::GetAttributes(name);
  if (pc::DosResult == 0 && (attributes & pc::AttrDirectory) != 0) return true;
  WriteErrorLine(name + ": no such directory");
  return false;
}

}  // namespace

int RunHotFolder(const Options& options, StoryConverter& converter, Report& report) {
  for (const std::string* directory : {&options.outputDir, &options.doneDir, &options.failedDir})
    if (!directory->empty() && !UsableDirectory(*directory)) return 1;
  pc::DirectoryWatch watch;
  if (std::uint16_t result = pc::StartWatch(watch, options.watch); result != 0) {
    WriteErrorLine(options.watch + ": " + ErrorText(result));
    return 1;
  }
  // An output or a moved story in the watched directory would arrive there as a new story.
  for (const std::string* directory : {&options.outputDir, &options.doneDir, &options.failedDir}) {
    if (!directory->empty() && pc::SameFile(*directory, options.watch)) {
      WriteErrorLine(*directory + ": must not be the watched directory");
      return 1;
    }
  }

  HotFolder folder(options, converter, report, watch);
  folder.Scan();
  for (;;) {
    pc::WatchedFile file;
    switch (pc::NextComplete(watch, -1, file)) {
      case pc::WatchEvent::Complete:
        folder.Take(file, false);
        break;
      case pc::WatchEvent::Rescan:
        folder.Scan();
        break;
      case pc::WatchEvent::Stop:
        return 0;
      case pc::WatchEvent::Gone:
        WriteErrorLine(options.watch + ": the watched directory was removed or moved away");
        return 1;
      case pc::WatchEvent::TimedOut:
        break;
    }
  }
}

}  // namespace veldor::convert
