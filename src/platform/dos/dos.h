// Private to platform/: the DOS services' face to the rest of the machine. The state DOS keeps
// (pending result, open files, new versions, drive C:'s root, kept listings) and how DOS names on
// drive C: map onto the host file system: the 8.3 rules, listings, and the walk to a host path.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/host_services.h"
#include "platform/platform.h"

namespace veldor::pc::dos {

// Names handed to the file services are cut to this length.
inline constexpr std::size_t NameLimit = 79;

// The DOS result for a host error of open, create, rename or unlink: ENOENT 2; ENOTDIR,
// ENAMETOOLONG and ELOOP 3; EMFILE and ENFILE 4; EXDEV 17; ENOSPC and EDQUOT (no room for the
// new entry) 101, like a full disk on write; every error with no DOS counterpart 5.
std::uint16_t HostErrorResult(int error);

// Host names of the scratch files that new versions of files are written to. The DOS view never
// shows them: they are neither listed nor found by name.
inline constexpr std::string_view ScratchPrefix = ".veldor-scratch-";

// A name made full: drive letter and the directory steps below the drive's root, "." and ".."
// resolved and a to z upper-cased. `trailingBackslash` keeps a final "\" of the name given.
struct FullName {
  char drive = 'C';
  std::vector<std::string> parts;
  bool trailingBackslash = false;
};

// One entry of a host directory and the DOS name it is seen under.
struct DirEntry {
  std::string host;
  std::string dos;
  // The directory's read said this entry is a regular file (not a link, a directory or a
  // device); false where that is not known (the host did not say, or the entry was noted since).
  bool regular = false;
};

// Where a DOS name leads on the host.
struct Location {
  std::uint16_t error = 0;   // drive or directory part unusable: 152, 15, 3
  bool root = false;         // the name is the root of C:
  std::string directory;     // host directory the last part lives in (the root's own for a root)
  std::string last;          // the last part as given, upper-cased
  std::string host;          // host path of the existing object; empty when there is none
  bool throughLink = false;  // a directory on the way was reached through a symbolic link
  // The status of `host` as the walk found it (links followed inside the root), so the callers
  // that ask for its kind or identity do not look again; set only where hostKnown.
  bool hostKnown = false;
  struct stat hostInfo {};
  bool hostLink = false;  // where hostKnown: `host` itself is a symbolic link
  // `host` was found, unlooked at, as a regular file in a trusted kept listing (a batch's story
  // planned): its kind is known, its status is looked up only when it is asked for.
  bool hostListedRegular = false;
  // The same for `directory`, where the walk looked at it.
  bool directoryKnown = false;
  struct stat directoryInfo {};
};

// =============================================================================================
// The state (held by the machine, fresh on every start)
// =============================================================================================

// The kept listing of a host directory and the status it was read under.
struct KeptDirectory {
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{}, changed{};
  // In host name order, but for the files these services created since the listing was read,
  // which follow at the end until `unsorted` is cleared.
  std::vector<DirEntry> entries;
  bool unsorted = false;
  // Files whose names are not 8.3 names were created since the aliases were worked out: their
  // entries have no DOS name yet, and aliases after them in host order may have moved. Every
  // other DOS name holds, and so does byUpperHost; the aliases are worked out again (Refresh in
  // listing.cpp) before one is used or the listing is shown.
  bool aliasesStale = false;
  // Which aliases may have moved while aliasesStale: every one (the listing was read without
  // them), or only those of these extensions (see AliasParts), as names of them were created or
  // removed; an alias of another extension holds.
  bool everyAliasStale = false;
  std::set<std::string> staleExtensions;
  // Where each DOS name, and each host name in upper case (the first of its spellings), stands in
  // `entries`, so finding a name does not go through them all.
  std::unordered_map<std::string, std::size_t> byDos, byUpperHost;
  // Entries of files removed since the listing was read (NoteRemoved): their host names are
  // empty and no index leads to them, until the listing is next compacted.
  std::size_t removed = 0;
  // Whether some host name of the listing is spelt in two mixes of cases: then a removal cannot
  // tell which spelling is seen next, and drops the listing.
  bool spelledTwice = false;
  // When the listing was last read or used (DosState::listingUses then): the one used longest
  // ago is put aside first when the kept listings want room.
  std::uint64_t used = 0;
};

// A new version being written: where it goes and the scratch file that holds it meanwhile.
struct Replacement {
  Replace how = Replace::Always;
  int directory = -1;         // handle on the real directory of the target
  std::string directoryHost;  // that directory's host path (for the kept listings)
  std::string target;         // host name of the target in that directory
  std::string scratch;        // host name of the scratch file; empty when rewriting in place
  // An unnamed file (O_TMPFILE) holds the version instead: it gets its name only at the commit,
  // so a version never committed leaves nothing behind, even when the process is killed.
  bool unnamed = false;
  // A version rewritten in place: its bytes are held here and written over the target only at
  // the commit, so a version discarded or never committed leaves the target as it was.
  bool inPlace = false;
  std::string held;
  // The host handle of an unnamed file or of the target rewritten in place, kept after the DOS
  // close until the commit or the drop.
  int keptHandle = -1;
  bool targetExisted = false;
  bool failed = false;             // a close failed: the version is incomplete
  bool borrowedDirectory = false;  // `directory` belongs to DosState::directoryHandles
  // The target is a host name: only exactly that name counts as the file that must not be
  // replaced, not its other spellings in case.
  bool exactName = false;
};

// The host directory shown as C:, worked out from the setting at its first use.
struct DriveRoot {
  bool known = false;
  std::string canonical;  // absolute and canonical
  std::string spelled;    // as the setting spells it, without final slashes
  int handle = -1;        // O_PATH handle on it, opened at first use
};

// A directory a trusted walk has reached (see TrustKeptListings): its host path, its status when
// it was reached, and whether a link was on the way.
struct WalkedDirectory {
  std::string host;
  struct stat info {};
  bool throughLink = false;
};

// The DOS steps of the working directory, and the host path they were worked out for.
struct CurrentDirectoryCache {
  bool known = false;
  std::string host;
  std::vector<std::string> parts;
  // The host's working directory as last read (WorkingDirectory), kept while listings are
  // trusted: a batch never changes it.
  bool workingKnown = false;
  std::string working;
};

// The device and inode of a file open through the services; `known` once its status was read.
struct OpenIdentity {
  bool known = false;
  dev_t device = 0;
  ino_t inode = 0;
};

struct DosState {
  // The pending I/O result: a failure sets it, a success leaves it, TakeIoResult clears it.
  std::uint16_t pendingResult = 0;
  // Host handles opened through these services. A file variable whose handle is not among them
  // is not open, whatever its handle field says (a copy of a closed file, a stale variable).
  // Each maps to the identity of the file it is open on, where the open read it.
  std::map<int, OpenIdentity> openHandles;
  // New versions being written, keyed by the id in DosFile::replacement.
  std::map<int, Replacement> replacements;
  int nextReplacement = 1;
  DriveRoot root;
  // Listings of host directories, kept so that walking the same path again does not read each
  // directory anew; see listing.cpp for when one is kept and trusted.
  std::map<std::string, KeptDirectory> listings;
  std::uint64_t listingUses = 0;  // counts the reads and uses of kept listings
  // Set by a batch whose processes each work on names of their own (TrustKeptListings).
  bool trustListings = false;
  // Set while a hot folder handles one group of stories (KeepWalks).
  bool keepWalks = false;
  // Host directories whose listings a watch keeps true from the host's events (FollowListing):
  // trusted whatever their times say.
  std::set<std::string> followed;
  // How often a host directory was read through (to list it or to search it in one pass).
  std::uint64_t directoryReads = 0;
  // How often the aliases of a kept listing were worked out again (Refresh in listing.cpp).
  std::uint64_t aliasWorkOuts = 0;
  CurrentDirectoryCache current;
  // Directories reached by walks while listings are trusted, by their DOS steps joined with "\".
  std::map<std::string, WalkedDirectory> walks;
  // Handles on the real directories new versions go to while listings are trusted, by host path,
  // so a batch opens each output directory once.
  std::map<std::string, int> directoryHandles;
  // The last names located while listings are trusted, with where they led: a batch locates each
  // story's input and output several times over. Any change these services make to a listing
  // clears them (ForgetLocated).
  std::vector<std::pair<std::string, Location>> located;
  std::vector<std::pair<std::string, Location>> locatedHosts;  // the same for host names
  // The last few host directories that absolute host names were located in while walks are
  // kept, and the status of each then: a batch's stories of one directory follow each other.
  std::vector<std::pair<std::string, struct stat>> hostDirectories;
  // Whether new versions may be unnamed files in a host directory, by its host path (see
  // UnnamedVersions in files.cpp); worked out once for each directory.
  std::map<std::string, bool> unnamedVersions;
  // Host directories this process has cleared of dead processes' scratch files (files.cpp).
  std::set<std::string> scratchSwept;
  // A handle on each file system grouped commits went to, by device, kept from the first of
  // them (CommitFiles): a flush made through it reports every failed write since it was opened,
  // so it speaks for the new versions begun since (those numbered from `firstCovered` on).
  struct FileSystemHandle {
    int fd = -1;
    int firstCovered = 0;
  };
  std::map<dev_t, FileSystemHandle> fileSystemHandles;
  std::string lastVersionDirectory;  // the real directory of the new version begun last
  // While walks are kept (KeepWalks): handles on the directories watched files were moved to,
  // by the name they were given ("d" or "h" for a DOS or a host name, then the name), with the
  // real host path of each.
  struct MoveTarget {
    int fd = -1;
    std::string realHost;
  };
  std::map<std::string, MoveTarget> moveTargets;
  // For the moves out of a watched directory that needed a number after the file's own name: the
  // next number to try, by the real host path of the directory moved to and the file's host name
  // ("/" between). Every number below it was taken when it was found, so a name moved out again
  // and again is not looked for from ~1~ each time. At most MostMovedNumbersKept (watch.cpp).
  std::unordered_map<std::string, unsigned> movedNumbers;
  std::uint64_t movedNamesTried = 0;  // names looked at for moved files
};

// Forgets the names located while listings are trusted: a listing has changed.
void ForgetLocated(DosState& state);
// Whether walks, the working directory and the last names located are kept and reused: while
// listings are trusted, and while a hot folder handles a group of stories (KeepWalks).
inline bool WalksKept(const DosState& state) {
  return state.trustListings || state.keepWalks;
}

// Closes the host handles a DOS state holds (open files, the directories and unnamed files of new
// versions, the root) and removes the scratch files of versions never committed: the machine is
// going away.
void GiveBack(DosState& state);

// =============================================================================================
// Shared by the file services (files.cpp) and the new versions of files (versions.cpp)
// =============================================================================================

// Leaves a DOS result pending for TakeIoResult.
void Fail(std::uint16_t result);
bool IsOpen(const DosFile& file);
bool BlankName(std::string_view name);
std::uint16_t TargetPath(const Location& where, bool exact, std::string& target,
                         bool lookAtExisting = true);
std::string LastPart(const std::string& hostPath);
std::string DirectoryPart(const std::string& hostPath);
// The new version a file is being written as; nullptr when none.
Replacement* ReplacementOf(const DosFile& file);
// Forgets the file's new version, removing its scratch file when asked and closing what it holds.
void DropReplacement(DosFile& file, bool removeScratch);
// Closes the file without a result, discarding any new version.
void CloseQuietly(DosFile& file);
// `info`: the status of the file the handle is open on, where the caller has read it.
void TakeHandle(DosFile& file, int fd, std::uint16_t recordSize, const struct stat* info = nullptr);
// Renames `from` to `to` only when `to` does not exist (RENAME_NOREPLACE, or a new link and the
// old one removed where the file system lacks it); 0, or -1 with errno (EEXIST: the name is
// taken).
int RenameNoReplace(int fromDirectory, const char* from, int toDirectory, const char* to);

// The stamp of a file from its host status: which file it is, its size and its change time.
FileStamp StampOfStatus(const struct stat& info);

// =============================================================================================
// The 8.3 rules: pure, on names alone
// =============================================================================================

// A host name that is itself an 8.3 name (in either case): 1 to 8 name characters, optionally a
// dot and 1 to 3 extension characters.
bool Plain83(std::string_view name);

// The DOS form of one name part: name cut to 8 and extension to 3 characters, blanks at their ends
// dropped, upper-cased, with its dot only when there is an extension. nullopt when the result is
// not a valid DOS name (empty name, wildcards, blanks inside, "+,;=[]" and the like).
std::optional<std::string> DosForm(std::string_view part);

// The host name a file created under a DOS name part gets: its DOS form in lower case. A part
// that DOS creates but that is no 8.3 name of the host's (blanks inside it, letters beyond ASCII)
// is cut as DOS cuts it and lower-cased too, so that the file can be opened again by the name it
// was created under. nullopt for a part no file can be created under (wildcards, separators,
// control characters, nothing before the dot).
std::optional<std::string> CreatedHostName(std::string_view part);

// The entries of a directory holding these host names, in host name order, each with its DOS
// name: a valid 8.3 host name upper-cased (the first in host order of those that differ only in
// case), or else a generated alias, "~" and the lowest number free.
std::vector<DirEntry> NamedEntries(std::vector<std::string> hostNames);
// NamedEntries in two steps: the entries in host name order with the 8.3 names only (an entry
// that needs an alias has an empty DOS name), then the aliases given to those entries.
std::vector<DirEntry> PlainNamedEntries(std::vector<std::string> hostNames);
void GiveAliases(std::vector<DirEntry>& entries);
// What an alias of the host name is made of: its first valid characters (at most six; "_" when
// none) and those of its last extension (at most three, empty when it has none). Every alias
// ends in the extension of its own name ("." and it, or nothing), so an alias can take only the
// place of another of the same extension.
void AliasParts(std::string_view name, std::string& base, std::string& ext);
std::string AliasExtension(std::string_view hostName);

// The entry a DOS name part stands for. A part that is no 8.3 name is first looked for as a whole
// host name (so host-style paths with long names reach their files), then by its cut DOS form.
const DirEntry* MatchPart(const std::vector<DirEntry>& entries, std::string_view part);

// A part that is an 8.3 name without "~" is the DOS name of no alias (every alias holds a "~"),
// so it can only name a host entry that spells it in some mix of cases, and of those the first in
// host order holds it.
bool PlainLookup(std::string_view part);

std::string_view TrimBlanks(std::string_view text);  // blanks at the end dropped
bool IsScratchName(std::string_view hostName);
std::string JoinHost(const std::string& directory, const std::string& name);
std::vector<std::string> SplitOn(std::string_view text, char separator);

// A host-style absolute name inside the root loses the root's part, so that with the root
// /srv/dos the name /srv/dos/x/y is /x/y, which is C:\X\Y. The name and each spelling of the root
// are compared in lexical normal form, so repeated slashes and "." and ".." steps do not hide
// the root. Any other name is returned as given: one beginning with "/" is then taken below C:\,
// as if "/" were "\", and nothing outside the root can be reached.
std::string WithoutHostRoot(std::string_view name, std::initializer_list<std::string_view> roots);

// True when a name (already without the host root) counts from the current directory of C:.
bool FromCurrentDirectory(std::string_view name);
// The full name of a name already without the host root; `current` holds the steps of C:'s
// current directory, used when FromCurrentDirectory(name).
FullName ExpandFrom(std::string_view name, const std::vector<std::string>& current);

// A drive's root and the directory steps below it as one DOS name, such as C:\DOCS\NOTES.
std::string DosPath(char drive, const std::vector<std::string>& parts);

// The DOS result of using a drive: 0 for C:, 152 for the floppy drives A: and B: (never ready),
// `otherDrive` for the rest.
std::uint16_t DriveResult(char drive, std::uint16_t otherDrive);

// A name or pattern in the 11 character form DOS compares: name padded to 8, extension to 3.
// In a pattern "*" fills the rest of its part with "?" and whatever follows it there is ignored.
std::string FcbForm(std::string_view name);
// "?" matches any character, a padding blank included, so it also matches no character at all.
bool FcbMatches(const std::string& patternFcb, const std::string& nameFcb);

// =============================================================================================
// Directory listings, kept between walks
// =============================================================================================

// The entries of a host directory, "." and ".." left out, in host name order, each with its DOS
// name (NamedEntries). False when the directory cannot be read.
bool ListDirectory(const std::string& hostDir, std::vector<DirEntry>& entries);

// Finds `part` in a host directory whose status is `info` (nullptr when it has none); `found`
// gets its host name.
bool FindInDirectory(const std::string& hostDir, const struct stat* info, std::string_view part,
                     std::string& found);

// The DOS name the host entry `hostName` of a host directory is seen under (its DOS form, or its
// name upper-cased, when it is not listed).
std::string DosNameIn(const std::string& hostDir, const std::string& hostName);

// The kept listing of a host directory whose status is `info`, while it is still true (trusted,
// or the directory's times unchanged); else nullptr.
KeptDirectory* KeptListing(const std::string& hostDir, const struct stat& info);
// Tells the kept listing of a host directory about a file these services just created in it
// under an 8.3 host name, or drops the listing when that cannot be done exactly.
void NoteCreated(const std::string& hostDir, const std::string& hostName);
// Tells the kept listing of a host directory that the regular file `hostName` in it was replaced
// by a new version under the same name (its names are unchanged), or drops the listing when that
// cannot be done exactly.
void NoteReplaced(const std::string& hostDir, const std::string& hostName);
// True unless the kept listing of a host directory, open as `directory`, no longer shows it as it
// is now (another process changed it since): a trusted listing, or none, shows it.
bool KeptListingShowsNow(const std::string& hostDir, int directory);
// Tells the kept listing of a host directory, open as `directory`, that a scratch file (which no
// listing shows) was just made in it: a listing that showed the directory before still does.
void NoteScratch(const std::string& hostDir, int directory, bool showedBefore);
// Tells the kept listing of a host directory that one of its files is gone (an erasure or a
// rename seen by a watch), or drops the listing when that cannot be done exactly.
void NoteRemoved(const std::string& hostDir, const std::string& hostName);
// Drops the kept listing of a host directory (after a rename or an erasure in it).
void ForgetListing(const std::string& hostDir);
// While `followed`, the kept listing of a host directory is trusted whatever its times say: a
// watch on it tells it of every file created and removed there (NoteCreated, NoteRemoved) and
// drops it when the host lost events.
void FollowListing(const std::string& hostDir, bool followed);

// =============================================================================================
// Drive C: on the host
// =============================================================================================

// The host directory shown as C:, made absolute and canonical.
const std::string& RootDirectory();
// The same directory as the setting spells it, without final slashes (it may lead through a link).
const std::string& RootAsGiven();

// The DOS steps below C:\ of a canonical absolute host path, nullopt when it lies outside the root.
std::optional<std::vector<std::string>> DosPartsOfHost(const std::string& hostPath);

// The full name of any name: host root dropped (WithoutHostRoot), C:'s current directory being
// the host's working directory below the root.
FullName ExpandName(std::string_view name);

// Follows a name (first 79 characters) from the root of C: to the host. A missing or non-directory
// step gives 3; a missing last part leaves `host` empty. Wildcards never match.
Location Locate(std::string_view name);
// The same for a name already made full (no cut: the directory steps of a search).
Location Locate(const FullName& full);

// Where an absolute host name (AssignHostFile) leads: its directory and last part as the host
// spells them, no DOS forms. 3 when the directory lies outside the root, is missing or is no
// directory, or the name ends in "/", "." or "..".
Location LocateHost(const std::string& hostName);
// The same, looked at now even while walks are kept: the file's status in it is the present one.
Location LocateHostNow(const std::string& hostName);
// Where the name of a file variable leads: LocateHost for a host name, Locate for a DOS name.
Location LocateFile(const DosFile& file);
// The same as far as the name's directory: for a host name the entry itself is not looked at
// (`host` stays empty); a DOS name is located whole, as its spelling there decides its name.
Location LocateDirectoryOf(const DosFile& file);

// The host's working directory (empty when it cannot be read): read once while listings are
// trusted, as a batch never changes it; else each time.
std::string WorkingDirectory();

// Opens an absolute host path with open(2) flags, reached from the root of C: so that neither the
// path nor any link on it leads outside the root: such a path gives ENOENT, as a missing one does.
// Returns the handle, or -1 with errno set.
int OpenInRoot(const std::string& hostPath, int flags, mode_t mode = 0);
// The status of the object a host path leads to, links followed only while they stay inside the
// root. False when there is none (or it lies outside).
bool StatInRoot(const std::string& hostPath, struct stat& info, bool* throughLink = nullptr);
// The link the host shows for an open handle (/proc/self/fd/N).
std::string HandleLink(int fd);

// The extended attribute that names the story a hot folder made an output from (TagNewVersion).
// Only the writer of a version sets it: a new version never takes it from the file it replaces.
inline constexpr const char* StoryTagAttribute = "user.veldor.story";
// The absolute host path of an open handle, as the host names it; empty when it cannot tell.
std::string HostPathOf(int fd);

// True when a trusted kept listing shows the existing object a location found as a regular file
// (so no link), known without a look.
bool ListedRegular(const Location& where);
// Where a new version written under the host path would go once the links on the way are
// followed (inside the root): the status of that real directory and the name there, which need
// not exist yet. False when the way there is missing or leads out of the root.
bool ResolvedEntry(const std::string& hostPath, struct stat& directoryInfo, std::string& name);

// DOS attribute bits of a host object: directory or archive (regular files), read-only when the
// user may not write it, hidden when its host name begins with ".".
std::uint8_t AttributesOf(const std::string& hostPath, const std::string& hostName,
                          const struct stat& info);

}  // namespace veldor::pc::dos
