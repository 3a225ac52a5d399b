// The batch tool's face of the platform: the host services only veldor-convert uses (host names
// reached beneath drive C:, trusted listings, watched directories, file stamps).
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace veldor::pc {

// ---------------------------------------------------------------------------------------------
// Host names, for the batch tool: names as the host spells them, as deep and long as the host
// allows, still reached only beneath drive C:'s root
// ---------------------------------------------------------------------------------------------

// Binds a host name to a file variable: absolute, or taken from the working directory; kept
// whole, never cut, upper-cased or put into DOS form. Every file service above (open, create, new
// versions, erase) reaches it beneath the root as it reaches a DOS name, and creates a file under
// exactly this name.
void AssignHostFile(DosFile& file, std::string_view hostName);
// What the name of a file variable leads to (links followed only while they stay inside the root).
enum class FileKind : std::uint8_t { None, Regular, Directory, Other };
FileKind KindOf(const DosFile& file);
// True when both file variables' names (DOS or host names) lead to one existing host file.
bool SameFile(const DosFile& a, const DosFile& b);
// The file a name leads to, or would be created as: its real directory's identity and its host
// name there, and for a symbolic link those of the file it leads to, made yet or not (which a new
// version written through it replaces or creates). Two names with one key are one file. Empty
// when the directory does not exist.
std::string FileKey(const DosFile& file);
// True when a DOS name, as it stands (not cut), leads to the file a host name does: the same
// directory and the same host name there, but for case (a DOS name reaches a file in any case);
// also when neither directory exists and the DOS name ends in the host name's last part.
bool DosNameLeadsTo(std::string_view dosName, std::string_view hostName);
// The absolute host name of the existing object a file variable's name leads to; empty when none.
std::string HostNameOf(const DosFile& file);
// True when a host name (one part) is itself an 8.3 name, in either case.
bool Is83Name(std::string_view part);
// True when every host name lies on drive C: (the root setting `root`): a name from "/" must lie
// under the root, by its lexical form or where it really leads; a relative one needs the working
// directory under it. Otherwise false, with the first name refused and why in *why. veldor's own
// check of its command line. `working`: the working directory where the caller knows it (see
// HostWorkingDirectory); empty, it is read.
bool NamesOnDriveC(const std::vector<std::string>& names, const std::string& root, std::string* why,
                   const std::string& working = {});
// The host's working directory; empty when it cannot be read. A batch that trusts its listings
// (TrustKeptListings) reads it once, as it never changes it.
std::string HostWorkingDirectory();
// For a batch whose processes each work on names of their own: directory listings this process
// keeps stay in use while other processes add files to those directories, instead of being read
// again after every change (this process's own changes are always followed). Off on a fresh
// machine.
void TrustKeptListings(bool trust);
// Trusts, or no longer trusts, the kept listing of the directory a file variable names (a DOS or
// a host name) as a batch trusts all: for a directory only this process adds files to, such as a
// hot folder's output directory.
void TrustKeptListingOf(const DosFile& directory, bool trust);
// For a short piece of work in which no directory on the way to its files is expected to be
// moved or replaced (a hot folder's group of stories): the walks from names to host directories,
// the working directory and the last names located are kept and reused, as a trusting batch
// keeps them, instead of being looked at again for each use; listings are trusted no more than
// before. Switching it on or off forgets what was kept, so the next piece of work looks afresh.
// What is opened or created is still reached from the root at that moment.
void KeepWalks(bool keep);
// Drops every kept listing, so that the next walk reads the directories again: for a name that
// was not found in a trusted listing, which files created since may not be in.
void ForgetKeptListings();

// ---------------------------------------------------------------------------------------------
// Watched directories: files that arrive while the program runs
// ---------------------------------------------------------------------------------------------
// How a watch tells that a file is complete. With a settle time, a file is complete once it has
// stayed unchanged (the same file, size and status change time) and unopened for writing for that
// long after its last close, rename or move in; with none, at once. Names that tools give work in
// progress are never reported (WorkInProgress), nor those matching one of the `ignore` patterns
// (shell patterns, as fnmatch takes them, on the host name).
struct WatchRules {
  std::chrono::nanoseconds settle{0};
  std::vector<std::string> ignore;
};

// True for the host names that tools give files they are still writing: ending in ".part",
// ".filepart", ".crdownload", ".tmp", ".swp" or "~", "#...#", and "4913".
bool WorkInProgress(std::string_view hostName);

// What a file's host status says of its present version: which file it is, its size and when its
// status last changed (a write, a rename, a move into its directory).
struct FileStamp {
  std::uint64_t device = 0, inode = 0;
  std::int64_t size = 0;
  std::int64_t changedSeconds = 0;
  std::int64_t changedNanoseconds = 0;
  bool operator==(const FileStamp&) const = default;
  // This version took its form no earlier than the other's did.
  bool NoOlderThan(const FileStamp& other) const {
    return changedSeconds != other.changedSeconds ? changedSeconds > other.changedSeconds
                                                  : changedNanoseconds >= other.changedNanoseconds;
  }
};

// What a watch knows of a file that may be complete: its status when last looked at, and since
// when (on the steady clock) it has had that status.
struct SettlingFile {
  FileStamp stamp;
  std::chrono::steady_clock::time_point since;
  bool listed = false;  // found by a listing of the directory, not by an event
  bool operator==(const SettlingFile&) const = default;
};

// A directory watched for the files that become complete in it: closed after being written, or
// renamed or moved into it. Hidden files (host names beginning with "."), the scratch files of new
// versions among them, are never reported. While a watch is on, SIGTERM and SIGINT no longer end
// the program: they are held as a stop request, which the watch reports. While it is on, the kept
// listing of the directory is kept true from the host's events, so finding a file of it by its
// DOS name does not read the directory again.
struct DirectoryWatch {
  int handle = -1;         // the host's watch on the directory; -1 when none is on
  int directory = -1;      // a handle on the directory itself
  int stop = -1;           // where the held stop signals arrive
  std::string name;        // the directory's name as it was given
  bool hostNamed = false;  // that name is a host name: its files have no DOS names
  std::string host;        // its host path
  std::string listed;      // the host path its kept listing goes by
  WatchRules rules;
  // Files that are complete, not yet handed out (from `next` on): host name, and whether a
  // listing found them.
  std::vector<std::pair<std::string, bool>> ready;
  std::size_t next = 0;
  // Files settling, by host name, and when each is to be looked at next, in that order (an entry
  // whose time no longer matches its file's is passed over).
  std::map<std::string, SettlingFile> settling;
  std::deque<std::pair<std::chrono::steady_clock::time_point, std::string>> due;
  bool lost = false;     // the host dropped events: what the directory holds must be read again
  bool gone = false;     // the directory was removed or moved away
  bool stopped = false;  // a stop signal has come
  bool isOn() const { return handle >= 0; }
};

// A file of a watched directory: its host name there, and a DOS name that leads to exactly this
// file (the directory's name as given, a separator, the host name); that name is empty when no DOS
// name does (it would be longer than 79 characters, or another file of the directory is seen
// under it). `listed`: it was found by a listing of the directory (at the start, or after lost
// events) rather than by an event.
struct WatchedFile {
  std::string hostName;
  std::string name;
  bool listed = false;
  // The version of the file that was taken, when the taker sets it: the file is then moved only
  // while its name still holds that version, so a file put in its place meanwhile stays.
  std::optional<FileStamp> version;
};

// Starts watching the directory of a DOS name. 0, or the DOS result: 3 when the name leads to no
// directory, 4 when the host allows no further watch, 32 when another watch (of this process or
// another) holds the directory.
std::uint16_t StartWatch(DirectoryWatch& watch, std::string_view directory,
                         const WatchRules& rules = {});
// The same for the directory a file variable names: with a host name (AssignHostFile), one as
// deep and long as the host allows, reached beneath the root as every host name is; its files
// are then handed out with no DOS name.
std::uint16_t StartWatch(DirectoryWatch& watch, const DosFile& directory,
                         const WatchRules& rules = {});
// Ends the watch and gives SIGTERM and SIGINT back their former handling. A program that ends on a
// stop request need not call it.
void EndWatch(DirectoryWatch& watch);

// Reads the directory: the files in it that are complete now, in host name order (regular files,
// not hidden nor ignored, that no one holds open for writing as far as the host can tell, and
// that have settled); those still settling are handed out by NextComplete once they have. With
// `present`, the stamps of every regular file of the directory that is not hidden nor ignored,
// complete or not, are put there too.
std::vector<WatchedFile> FilesWaiting(DirectoryWatch& watch,
                                      std::vector<FileStamp>* present = nullptr);

enum class WatchEvent : std::uint8_t {
  Complete,  // a file became complete (the file is filled in)
  Rescan,    // events were lost: FilesWaiting tells what the directory holds
  Stop,      // a stop signal came
  Gone,      // the directory was removed or moved away
  TimedOut,
};
// Waits at most `milliseconds` (-1: without limit) for the next file to become complete. A stop
// signal comes before any file; a file that is gone, or is no regular file, by the time it is
// handed out is passed over.
WatchEvent NextComplete(DirectoryWatch& watch, int milliseconds, WatchedFile& file);
// True once a stop signal has come; does not wait.
bool StopRequested(DirectoryWatch& watch);
// Takes in what the host has told of the directory meanwhile, without waiting, so that a long
// piece of work between waits does not let the host's queue of events overflow.
void TakeWatchEvents(DirectoryWatch& watch);

// Moves a watched file into the directory of a DOS name on the same file system, under its own
// host name or, when that is taken there, the first free of NAME.~1~, NAME.~2~, ...; no file is
// ever replaced. A `note`, when given, is written beside it as one line in a file of the moved
// name with ".reason" added. `movedTo` gets the moved file's name (the directory's name as given,
// a separator, the host name). 0, or the DOS result: 3 for a directory that is not there, 17 for
// one on another file system. The reason file is written whole before the file is moved: when it
// cannot be, the file stays where it is (101, or the host's error), and no reason file is left.
// `beforeMove`, when given, is called with the name the file is about to be moved to, just
// before the move; when it returns false the file stays where it is (101) and no reason file is
// left. With the file's `version` set, 2 when its name holds that version no more
// (removed, or another file in its place): nothing is moved.
std::uint16_t MoveWatchedFile(const DirectoryWatch& watch, const WatchedFile& file,
                              std::string_view directory, std::string_view note,
                              std::string* movedTo,
                              const std::function<bool(const std::string&)>& beforeMove = {});
// The same into the directory a file variable names (a DOS or a host name); `directory` is the
// name it goes by in `movedTo` and `beforeMove`.
std::uint16_t MoveWatchedFile(const DirectoryWatch& watch, const WatchedFile& file,
                              const DosFile& to, std::string_view directory, std::string_view note,
                              std::string* movedTo,
                              const std::function<bool(const std::string&)>& beforeMove = {});

// The stamp of the file (or directory) a DOS name leads to; nullopt when it leads to none.
std::optional<FileStamp> StampOf(std::string_view name);
// The same for what a file variable's name (a DOS or a host name) leads to.
std::optional<FileStamp> StampOf(const DosFile& file);

// The story an output was made from, as the output carries it (an extended attribute of the host
// file, written by TagNewVersion): empty when the file is not there, carries none, or carries one
// this user may not read; nullopt when its file system keeps no such attributes.
std::optional<std::string> StoryTagOf(const DosFile& file);
// Gives the new version a file variable writes (open since CreateReplacement) the story it is
// made from; where the file system keeps no such attributes, the version goes without.
void TagNewVersion(DosFile& file, std::string_view story);

}  // namespace veldor::pc
