// veldor-convert's account of each story: the message line of a failure on standard error, the
// line of each story in a hot folder, and the JSON report for scripts, one object per line.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "options.h"
#include "platform/host_services.h"
#include "platform/platform.h"

namespace veldor::convert {

// What became of one story.
struct StoryResult {
  std::string input;   // as it was named ("-" for standard input)
  std::string output;  // the output's name (StoryResult's Task); empty when the story got none
  bool converted = false;
  std::uint64_t bytesIn = 0, bytesOut = 0;  // read from the story and written to the output
  // Why it failed: the file the message is about and what went wrong.
  std::string subject, text;
  std::string movedTo;    // hot folder: where the story was moved; empty when it stayed
  bool offDrive = false;  // refused because its name lies off drive C:
  // The failure lies on the output side (the output directory, the disk), not in the story.
  bool outputFault = false;
  // Hot folder: the story was found converted by an earlier run, and this run only moved it.
  bool before = false;
  // Hot folder: which version of the story this was (its file, size and status change time).
  std::string version;

  std::string Message() const { return subject.empty() ? text : subject + ": " + text; }
};

// Which version of a story a hot folder's report line tells of: its file (device and inode), its
// size and its status change time, as "device:inode:size:seconds.nanoseconds".
std::string StoryVersion(const pc::FileStamp& stamp);
// The file part of a version: "device:inode".
std::string StoryFile(const pc::FileStamp& stamp);

// The text of a DOS result in the batch's lines: the program's message table, and the two
// results only the batch meets, a file held open (32) and one that exists (80).
std::string ErrorText(std::uint16_t result);

// Writes one line to standard error in a single write, so the lines of parallel workers never
// mix: the program's name, then the text, each control byte in it shown as \xHH (as veldor
// shows names), so no name can act on the terminal or break the line. While a progress line is
// shown, the line first blanks it.
void WriteErrorLine(const std::string& text);
// Tells WriteErrorLine whether a progress line may stand on standard error (set before workers
// are started, so that they blank it too).
void ShowingProgressLine(bool shown);
// The progress line's width at most: what a message blanks before it is written.
inline constexpr std::size_t ProgressWidth = 79;

// The open handle a name stands for: /dev/stdin, /dev/stdout, /dev/stderr, /dev/fd/N or
// /proc/self/fd/N (what a shell's <(...) and >(...) hand over); -1 for any other name. Such a
// handle is the caller's own, handed over open: it names nothing on the drive.
int HandleNamed(const std::string& name);
// The handle a report file name stands for: any of those but standard input.
inline int ReportHandle(const std::string& name) {
  return name == "/dev/stdin" ? -1 : HandleNamed(name);
}
inline bool ReportStream(const std::string& name) {
  return ReportHandle(name) >= 0;
}

class Report {
 public:
  // Opens the JSON report, when one is asked for: standard output, or the report file by its
  // host name as given: a handle, FIFO, terminal or device written as a stream, a regular file
  // (empty or holding an earlier report) created anew, or for a hot folder added to once
  // ReadEarlier has read it. False, with the message written, when it cannot be opened.
  bool Open(const Options& options);
  // A hot folder's report file: reads its earlier lines, keeping the versions they tell of as
  // converted or as failed, of the files in `present` ("device:inode", StoryFile) only: only
  // those can come to the hot folder again with the same version, as a move into the directory
  // or a write gives a new one. So the memory kept is bounded by the directory, not by the years
  // of lines. Lines are added after them from then on. False, with the message written, when
  // the report cannot be read.
  bool ReadEarlier(const std::set<std::string>& present);
  ~Report();

  // Accounts for a story: a failure's message goes to standard error; with `everyStory` (the hot
  // folder) a converted story gets a line there too unless a JSON report is kept. Every story
  // gets its JSON line. Each line is one write, so that parallel workers' lines never mix.
  // False when the JSON line could not be written whole. A batch says so once on standard error
  // and goes on. With `everyStory` nothing is said: the JSON line goes first, and when it fails
  // the part written is taken back (or, where it cannot be, the next line starts on a line of
  // its own) and nothing goes to standard error, so the caller can keep the story and add it
  // again later.
  bool Add(const StoryResult& result, bool everyStory = false);
  // False once a line of the JSON report could not be written.
  bool Intact() const { return intact_; }
  bool Json() const { return json_; }
  // Whether the report is a file that lines of earlier runs are read back from.
  bool Kept() const { return kept_; }
  // An earlier line of the report file tells of this version of a story as converted.
  bool ConvertedBefore(const std::string& version) const { return converted_.count(version) != 0; }
  // An earlier line of the report file tells of this version of a story as failed.
  bool FailedBefore(const std::string& version) const { return failed_.count(version) != 0; }

 private:
  // Writes the story's JSON line; false when it could not be written whole.
  bool AddLine(const StoryResult& result, bool everyStory);

  bool json_ = false;
  pc::DosFile file_;
  bool intact_ = true;
  bool cut_ = false;   // a hot folder's line was cut short where it could not be taken back
  bool told_ = false;  // a batch has said that a line could not be written
  bool kept_ = false;
  bool unread_ = false;      // a kept report whose earlier lines are not read yet
  bool unreadable_ = false;  // ... and they could not be read: no line is added
  std::string reportName_;
  std::set<std::string> converted_, failed_;
};

}  // namespace veldor::convert
