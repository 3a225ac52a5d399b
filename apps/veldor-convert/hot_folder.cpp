// veldor-convert's hot folder. A story is taken only once it is complete: closed after writing or
// moved in, or waiting at the start with no one writing it, and unchanged since for the settle
// time. Its output is put in place whole, as in a batch, its report line is written, and only
// then is the story moved to the done or failed directory. So a run killed at any moment leaves
// each story either still waiting or with its complete output: a story counts as converted when
// its output exists and took its form no earlier than the story did, and a restart converts every
// other one. A fault of the output side (the output directory, the disk) is no fault of the
// story: the story stays, and it and those after it are tried again until the fault is gone.
#include "hot_folder.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <deque>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "files/files.h"
#include "platform/host_services.h"
#include "platform/platform.h"

namespace veldor::convert {
namespace {

using Clock = std::chrono::steady_clock;

// The waits between tries while the output side fails: from the first to the longest, doubling.
constexpr std::chrono::seconds FirstRetry{1}, LongestRetry{60};

// The stories ready now are taken as a group, whose outputs are flushed to the disk together
// before the first of them is moved: at most this many, converted for at most this long, so
// that a backlog pays one flush for many stories and the first story of a group waits little.
constexpr std::size_t GroupStories = 1024;
constexpr std::chrono::milliseconds GroupTime{500};

// While one is in scope, the walks to the directories on the way are looked at once, not again
// for each story and each of its names: for a short piece of work (a group of stories, the names
// of those waiting at the start), while which no one is expected to move those directories.
class KeptWalks {
 public:
  KeptWalks() { pc::KeepWalks(true); }
  ~KeptWalks() { pc::KeepWalks(false); }
  KeptWalks(const KeptWalks&) = delete;
  KeptWalks& operator=(const KeptWalks&) = delete;
};

// A story in hand: what became of it so far.
struct Story {
  pc::WatchedFile file;
  bool planned = false;  // `task` holds its output's name, worked out when it was found
  bool done = false;     // converted, failed or refused: only the line and the move are left
  Task task;
  pc::DosFile version;  // its output's new version, converted and not yet in place
  StoryResult result;
  bool reported = false;  // its line is written (or it gets none)
};

// A story of the watched directory by its host name: the directory as given, then its name.
std::string StoryName(const std::string& directory, const std::string& hostName) {
  return directory + (directory.back() == '/' ? "" : "/") + hostName;
}
std::string StoryName(const std::string& directory, const pc::WatchedFile& file) {
  return StoryName(directory, file.hostName);
}

// A directory option's name, taken as the host name it is: as deep and long as the host allows.
pc::DosFile HostDirectory(const std::string& name) {
  pc::DosFile directory;
  pc::AssignHostFile(directory, name);
  return directory;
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
      : options_(options),
        converter_(converter),
        report_(report),
        watch_(watch),
        doneDir_(HostDirectory(options.doneDir)),
        failedDir_(HostDirectory(options.failedDir)) {
    if (std::optional<pc::FileStamp> watched = HostStamp(options.watch))
      tagStart_ = StoryFile(*watched) + "/";
  }

  // Takes every story the directory holds now, in name order, until a stop signal. A story whose
  // output is already complete is not converted again. The first scan reads the earlier lines of
  // a kept report, of the files the directory holds; false when they cannot be read.
  bool Scan() {
    std::vector<pc::FileStamp> present;
    const bool first = !scanned_;
    scanned_ = true;
    std::vector<pc::WatchedFile> waiting =
        pc::FilesWaiting(watch_, first && report_.Kept() ? &present : nullptr);
    if (first && report_.Kept()) {
      std::set<std::string> files;
      for (const pc::FileStamp& stamp : present) files.insert(StoryFile(stamp));
      if (!report_.ReadEarlier(files)) return false;
    }
    // An output that two waiting stories would write shows for neither that it was converted.
    // Each one's output name, worked out here once and kept for its conversion.
    std::vector<std::optional<Task>> plans(waiting.size());
    {
      std::map<std::string, int> claims;
      KeptWalks keptWalks;
      for (std::size_t i = 0; i < waiting.size(); ++i) {
        Task task;
        StoryResult refusal;
        if (!OutputNameFor(options_, StoryName(options_.watch, waiting[i]), task, refusal))
          continue;
        ++claims[task.outputName];
        plans[i] = std::move(task);
      }
      for (const auto& [output, count] : claims)
        if (count > 1) shared_.insert(output);
    }
    for (std::size_t i = 0; i < waiting.size(); ++i) {
      if (pc::StopRequested(watch_)) return true;
      Arrived(waiting[i], std::move(plans[i]));
    }
    TakeGroup();
    return true;
  }

  // A story that became complete: taken now, or after those held by a fault of the output side.
  // `plan`: its output's name, when the scan worked it out.
  void Arrived(const pc::WatchedFile& file, std::optional<Task> plan = std::nullopt) {
    std::deque<Story>& stories = held_.empty() ? group_ : held_;
    if (!held_.empty() && !heldNames_.insert(file.hostName).second) return;
    stories.emplace_back();
    stories.back().file = file;
    if (plan) {
      stories.back().task = std::move(*plan);
      stories.back().planned = true;
    }
    if (!held_.empty()) return;
    // More may be ready: the group's stories are moved while the next group's bytes go to disk.
    if (group_.size() >= GroupStories) TakeGroup(false);
  }

  // Takes the stories gathered so far, group by group; once the output side fails, those left
  // are held. `last`: no more stories are known to be ready, so the last group's stories are
  // told of and moved before it returns; otherwise they are moved during the next group's flush,
  // or once the loop finds no more ready.
  void TakeGroup(bool last = true) {
    while (!group_.empty() && held_.empty()) {
      if (pc::StopRequested(watch_)) break;
      if (!Handle(group_)) {
        FinishPlaced(group_);
        for (Story& story : group_) Hold(std::move(story));
        group_.clear();
      }
      // The moves out of the directory are told as events too: taking them in after each group
      // keeps the host's queue from overflowing in a long backlog.
      pc::TakeWatchEvents(watch_);
    }
    if (last || pc::StopRequested(watch_)) FinishPlaced(held_);
  }

  // Tells of and moves the stories whose outputs are in place: before the watcher ends.
  void FinishAll() { FinishPlaced(held_); }

  // Takes again the stories whose name held another version by the time they were to be moved:
  // no event need come for a change such as a new owner or mode.
  void TakeAgain() {
    std::deque<pc::WatchedFile> again = std::exchange(again_, {});
    for (const pc::WatchedFile& file : again) Arrived(file);
  }

  // Tells of and moves, in their order, the stories whose outputs are in place and on the disk.
  // When a move fails, that story and those after it go before `stories`.
  void FinishPlaced(std::deque<Story>& stories) {
    if (placed_.empty()) return;
    KeptWalks keptWalks;
    std::deque<Story> rest;
    if (MovePlaced(rest)) return;
    if (&stories == &held_)
      for (const Story& story : rest) heldNames_.insert(story.file.hostName);
    stories.insert(stories.begin(), std::make_move_iterator(rest.begin()),
                   std::make_move_iterator(rest.end()));
  }

  // How long the loop may wait for the next story: none while a group is gathered (so it is
  // taken once no more are ready), until the next try when stories are held.
  int WaitMilliseconds() const {
    if (!group_.empty() || !placed_.empty() || !again_.empty()) return 0;
    if (held_.empty()) return -1;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(retryAt_ - Clock::now());
    return static_cast<int>(std::max<std::int64_t>(0, left.count()));
  }

  // Tries the stories held by a fault again once the wait is over: the first, and when it goes
  // well, every other one in turn.
  void Retry() {
    if (held_.empty() || Clock::now() < retryAt_) return;
    while (!held_.empty()) {
      if (pc::StopRequested(watch_)) return;
      bool handled = Handle(held_);
      heldNames_.clear();
      for (const Story& story : held_) heldNames_.insert(story.file.hostName);
      if (!handled) break;
      pc::TakeWatchEvents(watch_);
    }
    // The last stories converted are told of and moved now; the fault may lie there too.
    FinishPlaced(held_);
    if (held_.empty()) {
      faulty_ = false;
      WriteErrorLine("the output side works again; the stories held are done");
      return;
    }
    retryIn_ = std::min<std::chrono::seconds>(retryIn_ * 2, LongestRetry);
    retryAt_ = Clock::now() + retryIn_;
  }

 private:
  // Takes the first stories of `stories` as a group as far as they go, in their order, and
  // removes those done: each is converted with its output's new version set aside, the versions
  // are flushed to the disk once for all and then put in place, and the stories go to placed_,
  // whose lines are written and which are moved next: while this group's flush goes on, those of
  // the group before are. False when the output side failed: the story it failed for and those
  // after it stay, each saying how far it got (and before them, the stories of the group before
  // that could not be moved).
  bool Handle(std::deque<Story>& stories) {
    // No one is expected to move the directories on the way while one group is handled: their
    // walks are looked at once for it, not again for each story and each of its names.
    KeptWalks keptWalks;
    const std::size_t count = std::min(stories.size(), GroupStories);
    const Clock::time_point start = Clock::now();
    std::size_t stop = count;  // the first story that stays
    bool fault = false;
    std::vector<bool> nothing(count, false);  // not taken: gone, or this version taken already
    for (std::size_t i = 0; i < count; ++i) {
      Story& story = stories[i];
      if (story.done) continue;
      if (pc::StopRequested(watch_) || (i > 0 && Clock::now() - start >= GroupTime)) {
        stop = i;
        break;
      }
      Step step = Convert(story);
      if (step == Step::Fault) {
        stop = i;
        fault = true;
        break;
      }
      nothing[i] = step == Step::Nothing;
    }
    std::vector<std::size_t> placed;
    std::vector<pc::DosFile> versions;
    for (std::size_t i = 0; i < stop; ++i) {
      if (stories[i].version.replacement == 0) continue;
      placed.push_back(i);
      versions.push_back(std::exchange(stories[i].version, pc::DosFile{}));
    }
    pc::PendingFlush flush = versions.empty() ? pc::PendingFlush{} : pc::BeginFlush(versions);
    std::deque<Story> unmoved;  // of the group before: the one whose move failed, and after it
    const bool moved = MovePlaced(unmoved);
    if (!versions.empty()) {
      std::vector<std::uint16_t> results = pc::CommitFiles(versions, std::move(flush));
      for (std::size_t k = 0; k < placed.size(); ++k) {
        Story& story = stories[placed[k]];
        StoryConverter::Placed(story.task, results[k], story.result);
        if (!story.result.outputFault) continue;
        // Converted again once the fault is gone; those after it keep their outputs.
        story.done = false;
        taken_.erase(story.file.hostName);
        if (!fault) Fault(story.result.Message());
        if (placed[k] < stop) stop = placed[k];
        fault = true;
      }
    }
    if (!moved) {
      // This group's outputs are in place; its stories are moved once the fault is gone, after
      // those of the group before.
      stories.insert(stories.begin(), std::make_move_iterator(unmoved.begin()),
                     std::make_move_iterator(unmoved.end()));
      return false;
    }
    for (std::size_t i = 0; i < stop; ++i)
      if (!nothing[i]) placed_.push_back(std::move(stories[i]));
    stories.erase(stories.begin(), stories.begin() + static_cast<std::ptrdiff_t>(stop));
    return !fault;
  }

  // Tells of and moves the stories of placed_ in their order. False when a move failed: that
  // story and those after it are put in `rest`.
  bool MovePlaced(std::deque<Story>& rest) {
    while (!placed_.empty()) {
      if (!Finish(placed_.front())) {
        rest = std::move(placed_);
        placed_.clear();
        return false;
      }
      placed_.pop_front();
    }
    return true;
  }

  enum class Step { Nothing, Finish, Fault };

  // Converts a story, unless this version of it was taken already (an event for a story the scan
  // took) or, when a listing found it, its output is complete.
  Step Convert(Story& story) {
    const pc::WatchedFile& file = story.file;
    const std::string name = StoryName(options_.watch, file);
    std::optional<pc::FileStamp> stamp = HostStamp(name);
    if (!stamp) return Step::Nothing;  // gone meanwhile
    std::string version = StoryVersion(*stamp);
    auto taken = taken_.find(file.hostName);
    if (taken != taken_.end() && taken->second == *stamp) return Step::Nothing;
    taken_[file.hostName] = *stamp;
    story.file.version = *stamp;  // only this version is moved once it is done

    Task& task = story.task;
    StoryResult& result = story.result;
    result = StoryResult{};
    story.done = true;
    if (!story.planned) {
      task = Task{};
      if (!OutputNameFor(options_, name, task, result)) {
        result.version = version;
        return Step::Finish;
      }
    }
    // With --force an output is replaced, so one given to a story (report.txt and report.doc,
    // or Report.txt and report.txt, make one output) is never given to a second: that story
    // fails, as in a batch, and the first keeps its output; a new version of the same story
    // replaces its own. This run's outputs are known by their file keys; those of earlier runs
    // by the name of its story each carries (where the file system keeps such tags).
    task.story = tagStart_ + file.hostName;
    if (options_.force) {
      pc::DosFile output;
      AssignOutput(output, task);
      std::string key = pc::FileKey(output);
      if (key.empty()) key = "name:" + task.outputName;
      auto [writer, added] = writers_.try_emplace(std::move(key), file.hostName);
      if (added) {
        // Not yet given to a story by this watcher: one made before says whose it is.
        std::optional<std::string> tag = pc::StoryTagOf(output);
        if (tag && !tag->empty() && !Names(*tag, file.hostName)) {
          writers_.erase(writer);
          return Refused(
              story, "output " + task.outputName + " is also the output of " + TaggedStory(*tag),
              version);
        }
      } else if (writer->second != file.hostName) {
        return Refused(story,
                       "output " + task.outputName + " is also the output of " +
                           StoryName(options_.watch, writer->second),
                       version);
      }
    }
    // An output this run made, or one another waiting story would make too, is no sign that
    // this story was converted; nor is one that carries another story's name or none (a batch's,
    // another program's), where the file system keeps such names.
    if (file.listed && made_.count(task.outputName) == 0 && shared_.count(task.outputName) == 0) {
      std::optional<pc::FileStamp> output = OutputStamp(task);
      if (output && output->NoOlderThan(*stamp) && MadeFrom(task, file.hostName)) {
        ConvertedBefore(story, task, *stamp, *output);
        return Step::Finish;
      }
    }
    made_.insert(task.outputName);
    // A change to the story while it is converted brings another event and another stamp.
    result = converter_.Convert(task, &story.version);
    result.version = version;
    if (result.outputFault) {
      story.done = false;
      taken_.erase(file.hostName);
      Fault(result.Message());
      return Step::Fault;
    }
    return Step::Finish;
  }

  // Whether an output's tag names the story `hostName` of the watched directory. A tag is the
  // directory's file identity and the story's name; one of the name alone is an output's of a
  // watcher that tagged outputs so.
  bool Names(const std::string& tag, const std::string& hostName) const {
    return tag == tagStart_ + hostName || tag == hostName;
  }
  // The story a tag names, for a message.
  std::string TaggedStory(const std::string& tag) const {
    if (!tagStart_.empty() && tag.compare(0, tagStart_.size(), tagStart_) == 0)
      return StoryName(options_.watch, tag.substr(tagStart_.size()));
    const std::size_t slash = tag.find('/');
    if (slash == std::string::npos) return StoryName(options_.watch, tag);
    return tag.substr(slash + 1) + " of another watched directory";
  }
  // True unless the task's output is known to be made from another story than `hostName`: it
  // carries another story's name, or none it can read, on a file system that keeps them.
  bool MadeFrom(const Task& task, const std::string& hostName) const {
    pc::DosFile output;
    AssignOutput(output, task);
    std::optional<std::string> tag = pc::StoryTagOf(output);
    return !tag || Names(*tag, hostName);
  }

  // A story refused before it is converted: it fails with `why`.
  Step Refused(Story& story, const std::string& why, const std::string& version) {
    StoryResult& result = story.result;
    result = Refusal(StoryName(options_.watch, story.file), why);
    result.output = story.task.outputName;
    result.version = version;
    return Step::Finish;
  }

  // A story converted by an earlier run that ended before it could report or move it. Its line
  // is written now when the report file has none for this version; without a report file to
  // tell, it gets a line of its own status only when it is moved.
  void ConvertedBefore(Story& story, const Task& task, const pc::FileStamp& stamp,
                       const pc::FileStamp& output) {
    StoryResult& result = story.result;
    result.input = task.input;
    result.output = task.outputName;
    result.converted = true;
    result.version = StoryVersion(stamp);
    if (report_.Kept()) {
      story.reported = report_.ConvertedBefore(result.version);
      result.bytesIn = static_cast<std::uint64_t>(stamp.size);
      result.bytesOut = static_cast<std::uint64_t>(output.size);
    } else {
      result.before = true;
      story.reported = options_.doneDir.empty();
    }
  }

  // Writes the story's line, and moves it to the done or the failed directory, if there is one.
  // False when the move failed: the story stays, and so do its line and its place.
  bool Finish(Story& story) {
    StoryResult& result = story.result;
    // A story that failed before, and whose line was written before a kill kept it from being
    // moved, gets no second line.
    if (!result.converted && !result.version.empty() && report_.FailedBefore(result.version))
      story.reported = true;
    const std::string& directory = result.converted ? options_.doneDir : options_.failedDir;
    // A line that cannot be written (a full disk) is a fault of the output side: the story
    // stays where it is, and its line is written when it is tried again.
    bool lineFailed = false;
    auto tell = [&] {
      if (!story.reported && !report_.Add(result, true)) {
        lineFailed = true;
        Fault(result.input + ": its report line could not be written to " + ReportName() + ": " +
              ErrorText(pc::dos_error::WriteError));
        return false;
      }
      story.reported = true;
      return true;
    };
    if (directory.empty()) return tell();
    // The line goes out once the move's name is known and just before the move, so a kill
    // cannot leave a moved story without its line.
    auto report = [&](const std::string& movedTo) {
      result.movedTo = movedTo;
      if (tell()) return true;
      result.movedTo.clear();
      return false;
    };
    std::uint16_t moved =
        pc::MoveWatchedFile(watch_, story.file, result.converted ? doneDir_ : failedDir_, directory,
                            result.converted ? "" : result.Message(), nullptr, report);
    if (lineFailed) return false;
    if (moved == 0) {
      taken_.erase(story.file.hostName);  // gone from the directory: nothing left to tell apart
      return true;
    }
    if (moved == pc::dos_error::FileNotFound) {
      // The version converted is gone from its name: removed, or replaced by another version,
      // which is a story of its own, taken when it is complete. This one is told of unmoved.
      if (!tell()) return false;
      taken_.erase(story.file.hostName);
      pc::DosFile now;
      pc::AssignHostFile(now, StoryName(options_.watch, story.file));
      if (pc::KindOf(now) == pc::FileKind::Regular)
        again_.push_back(
            pc::WatchedFile{story.file.hostName, story.file.name, false, std::nullopt});
      return true;
    }
    std::string name = story.file.name.empty() ? story.file.hostName : story.file.name;
    Fault(name + ": not moved to " + directory + ": " + ErrorText(moved));
    return false;
  }

  // The report's name in messages: its file, or "-" for standard output.
  std::string ReportName() const {
    return options_.reportFile.empty() ? std::string("-") : options_.reportFile;
  }

  // The output side failed: said once, then tried again at growing intervals until the stories
  // held are done.
  void Fault(const std::string& message) {
    if (faulty_) return;
    faulty_ = true;
    WriteErrorLine(message + "; the story stays in " + options_.watch +
                   ", and it and the stories after it are tried again");
    retryIn_ = FirstRetry;
    retryAt_ = Clock::now() + retryIn_;
  }

  void Hold(Story story) {
    heldNames_.insert(story.file.hostName);
    held_.push_back(std::move(story));
  }

  const Options& options_;
  StoryConverter& converter_;
  Report& report_;
  pc::DirectoryWatch& watch_;
  const pc::DosFile doneDir_, failedDir_;
  // How the tag of each output begins: the watched directory's file identity and a slash.
  std::string tagStart_;
  // The version of each story of the directory taken last, by host name.
  std::map<std::string, pc::FileStamp> taken_;
  // Outputs this run has begun to write, and outputs two stories of the first scan would write.
  std::set<std::string> made_, shared_;
  // With --force: the story (its host name) each output of this run is given to, by the output's
  // file key.
  std::unordered_map<std::string, std::string> writers_;
  // Stories to be taken again: their name held another version when they were to be moved.
  std::deque<pc::WatchedFile> again_;
  // The stories gathered for the next group.
  std::deque<Story> group_;
  // Stories whose outputs are in place and on the disk, to be told of and moved, in their order.
  std::deque<Story> placed_;
  // Stories held by a fault of the output side, in their order, and their host names.
  std::deque<Story> held_;
  std::set<std::string> heldNames_;
  bool faulty_ = false;  // a fault of the output side was told and is not known to be gone
  std::chrono::seconds retryIn_ = FirstRetry;
  Clock::time_point retryAt_;
  bool scanned_ = false;
};

// True when `name` is a directory; otherwise writes why not.
bool UsableDirectory(const std::string& name) {
  pc::DosFile directory = HostDirectory(name);
  if (pc::KindOf(directory) == pc::FileKind::Directory) return true;
  std::size_t part = 0;
  for (std::size_t at = 0, slash; at <= directory.name.size(); at = slash + 1) {
    slash = std::min(directory.name.find('/', at), directory.name.size());
    part = std::max(part, slash - at);
  }
  if (directory.name.size() >= PATH_MAX || part > NAME_MAX) {
    WriteErrorLine(name + ": the name is longer than the host allows (" +
                   std::to_string(PATH_MAX - 1) + " characters, " + std::to_string(NAME_MAX) +
                   " in one part)");
  } else {
    WriteErrorLine(name + ": no such directory");
  }
  return false;
}

}  // namespace

int RunHotFolder(const Options& options, StoryConverter& converter, Report& report) {
  for (const std::string* directory : {&options.outputDir, &options.doneDir, &options.failedDir})
    if (!directory->empty() && !UsableDirectory(*directory)) return 1;
  pc::WatchRules rules;
  rules.settle = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::duration<double>(options.settleSeconds));
  rules.ignore = options.ignore;
  pc::DirectoryWatch watch;
  const pc::DosFile watched = HostDirectory(options.watch);
  if (std::uint16_t result = pc::StartWatch(watch, watched, rules); result != 0) {
    WriteErrorLine(options.watch + ": " +
                   (result == pc::dos_error::SharingViolation
                        ? "watched already by another veldor-convert (one watcher a directory)"
                        : ErrorText(result)));
    return 1;
  }
  // An output or a moved story in the watched directory would arrive there as a new story; a
  // story is moved in one step, so only within its file system.
  std::optional<pc::FileStamp> watchedStamp = pc::StampOf(watched);
  for (const std::string* directory : {&options.outputDir, &options.doneDir, &options.failedDir}) {
    if (!directory->empty() && pc::SameFile(HostDirectory(*directory), watched)) {
      WriteErrorLine(*directory + ": must not be the watched directory");
      return 1;
    }
  }
  for (const std::string* directory : {&options.doneDir, &options.failedDir}) {
    std::optional<pc::FileStamp> stamp =
        directory->empty() ? std::nullopt : pc::StampOf(HostDirectory(*directory));
    if (stamp && watchedStamp && stamp->device != watchedStamp->device) {
      WriteErrorLine(*directory + ": Not same device (it must be on the file system of " +
                     options.watch + ")");
      return 1;
    }
  }

  // Only this process adds outputs, so the output directory's listing need not be read again
  // for each story; the commit refuses an output that another put there meanwhile.
  pc::TrustKeptListingOf(HostDirectory(options.outputDir), true);
  HotFolder folder(options, converter, report, watch);
  if (!folder.Scan()) return 1;
  for (;;) {
    pc::WatchedFile file;
    switch (pc::NextComplete(watch, folder.WaitMilliseconds(), file)) {
      case pc::WatchEvent::Complete:
        folder.Arrived(file);
        break;
      case pc::WatchEvent::Rescan:
        folder.Scan();
        break;
      case pc::WatchEvent::Stop:
        folder.FinishAll();
        return 0;
      case pc::WatchEvent::Gone:
        folder.FinishAll();
        WriteErrorLine(options.watch + ": the watched directory was removed or moved away");
        return 1;
      case pc::WatchEvent::TimedOut:
        folder.TakeGroup();
        break;
    }
    folder.TakeAgain();
    folder.Retry();
  }
}

}  // namespace veldor::convert
