// Private to the DOS services: how DOS names on drive C: map onto the host file system (full
// names, 8.3 forms and aliases, directory listings, the walk from a DOS name to a host path).
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veldor::pc::dos {

// DOS results the services hand back.
inline constexpr std::uint16_t FileNotFound = 2;
inline constexpr std::uint16_t PathNotFound = 3;
inline constexpr std::uint16_t TooManyOpenFiles = 4;
inline constexpr std::uint16_t AccessDenied = 5;
inline constexpr std::uint16_t InvalidHandle = 6;
inline constexpr std::uint16_t InvalidDrive = 15;
inline constexpr std::uint16_t NotSameDevice = 17;
inline constexpr std::uint16_t NoMoreFiles = 18;
inline constexpr std::uint16_t SharingViolation = 32;
inline constexpr std::uint16_t FileExists = 80;
inline constexpr std::uint16_t ReadError = 100;
inline constexpr std::uint16_t WriteError = 101;
inline constexpr std::uint16_t FileNotOpen = 103;
inline constexpr std::uint16_t DriveNotReady = 152;  // critical error 2 plus 150

// Names handed to the file services are cut to this length.
inline constexpr std::size_t NameLimit = 79;

// A name made full: drive letter and the directory steps below the drive's root, "." and ".."
// resolved and a to z upper-cased. `trailingBackslash` keeps a final "\" of the name given.
struct FullName {
  char drive = 'C';
  std::vector<std::string> parts;
  bool trailingBackslash = false;
};
FullName ExpandName(std::string_view name);

// The DOS result of using a drive: 0 for C:, 152 for the floppy drives A: and B: (never ready),
// `otherDrive` for the rest.
std::uint16_t DriveResult(char drive, std::uint16_t otherDrive);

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

// One entry of a host directory and the DOS name it is seen under.
struct DirEntry {
  std::string host;
  std::string dos;
};

// The entries of a host directory, "." and ".." left out, in host name order, each with its DOS
// name: a valid 8.3 host name upper-cased, or else a generated alias. False when the directory
// cannot be read.
bool ListDirectory(const std::string& hostDir, std::vector<DirEntry>& entries);

// Tells the kept listing of a host directory about a file these services just created in it
// under an 8.3 host name, or drops the listing when that cannot be done exactly.
void NoteCreated(const std::string& hostDir, const std::string& hostName);
// Drops the kept listing of a host directory (after a rename or an erasure in it).
void ForgetListing(const std::string& hostDir);
// Drops every kept listing and stops trusting them (a fresh machine).
void ResetListings();

// Where a DOS name leads on the host.
struct Location {
  std::uint16_t error = 0;  // drive or directory part unusable: 152, 15, 3
  bool root = false;        // the name is the root of C:
  std::string directory;    // host directory the last part lives in (the root's own for a root)
  std::string last;         // the last part as given, upper-cased
  std::string host;         // host path of the existing object; empty when there is none
};
// Follows a name (first 79 characters) from the root of C: to the host. A missing or non-directory
// step gives 3; a missing last part leaves `host` empty. Wildcards never match.
Location Locate(std::string_view name);
// The same for a name already made full (no cut: the directory steps of a search).
Location Locate(const FullName& full);

// The host directory shown as C:, made absolute and canonical.
const std::string& RootDirectory();
// The same directory as the setting spells it, without final slashes (it may lead through a link).
const std::string& RootAsGiven();

// Opens an absolute host path with open(2) flags, reached from the root of C: so that neither the
// path nor any link on it leads outside the root: such a path gives ENOENT, as a missing one does.
// Returns the handle, or -1 with errno set.
int OpenInRoot(const std::string& hostPath, int flags, mode_t mode = 0);
// The status of the object a host path leads to, links followed only while they stay inside the
// root. False when there is none (or it lies outside).
bool StatInRoot(const std::string& hostPath, struct stat& info);
// The absolute host path of an open handle, as the host names it; empty when it cannot tell.
std::string HostPathOf(int fd);
// Lets go of the handle on the root (a fresh machine may have a new root).
void CloseRoot();

// Host names of the scratch files that new versions of files are written to. The DOS view never
// shows them: they are neither listed nor found by name.
inline constexpr std::string_view ScratchPrefix = ".veldor-scratch-";
bool IsScratchName(std::string_view hostName);
// Makes the next RootDirectory() look at the setting again (a fresh machine may have a new root).
void ForgetRoot();
std::string JoinHost(const std::string& directory, const std::string& name);

// The DOS steps below C:\ of a canonical absolute host path, nullopt when it lies outside the root.
std::optional<std::vector<std::string>> DosPartsOfHost(const std::string& hostPath);

// DOS attribute bits of a host object: directory or archive (regular files), read-only when the
// user may not write it, hidden when its host name begins with ".".
std::uint8_t AttributesOf(const std::string& hostPath, const std::string& hostName,
                          const struct stat& info);

std::vector<std::string> SplitOn(std::string_view text, char separator);
std::string Upper(std::string_view text);
std::string Lower(std::string_view text);

}  // namespace veldor::pc::dos
