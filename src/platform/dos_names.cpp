// DOS names over the host file system: full names, 8.3 forms, VFAT-style aliases for host names
// that are no 8.3 names, the walk from a DOS name to a host path, the current directory, and
// name expansion and splitting.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <map>
#include <set>

#include "platform/dos_host.h"
#include "platform/internal.h"

namespace veldor::pc {
namespace dos {

// =============================================================================================
// Characters and parts
// =============================================================================================

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

namespace {

// Characters DOS accepts in a name or extension. Host bytes from 80h up are UTF-8, not code page
// 437, so they are no DOS characters here and such names get aliases.
bool DosNameChar(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  if (u >= 0x80 || u <= 0x20 || u == 0x7F) return false;
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'()-@^_`{}~").find(c) != std::string_view::npos;
}

bool AllDosChars(std::string_view text) {
  return std::all_of(text.begin(), text.end(), DosNameChar);
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// A host name that is itself an 8.3 name (in either case): 1 to 8 name characters, optionally a
// dot and 1 to 3 extension characters.
bool Plain83(std::string_view name) {
  std::size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  if (base.empty() || base.size() > 8 || !AllDosChars(base)) return false;
  if (dot == std::string_view::npos) return true;
  std::string_view ext = name.substr(dot + 1);
  return !ext.empty() && ext.size() <= 3 && AllDosChars(ext);
}

std::string KeepDosChars(std::string_view text) {
  std::string out;
  for (char c : text)
    if (DosNameChar(c)) out += c;
  return Upper(out);
}

}  // namespace

std::optional<std::string> DosForm(std::string_view part) {
  std::size_t dot = part.find('.');
  std::string_view base = TrimBlanks(part.substr(0, dot).substr(0, 8));
  std::string_view ext;
  if (dot != std::string_view::npos) ext = TrimBlanks(part.substr(dot + 1).substr(0, 3));
  if (base.empty() || !AllDosChars(base) || !AllDosChars(ext)) return std::nullopt;
  std::string form = Upper(base);
  if (!ext.empty()) form += "." + Upper(ext);
  return form;
}

namespace {

bool ValidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    auto u = static_cast<unsigned char>(text[i]);
    std::size_t length = u < 0x80         ? 1
                         : (u >> 5) == 6  ? 2
                         : (u >> 4) == 14 ? 3
                         : (u >> 3) == 30 ? 4
                                          : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += length;
  }
  return true;
}

// Characters DOS refuses in a created name: separators, wildcards and the characters that end a
// name on its command line.
bool CreatableChar(char c) {
  auto u = static_cast<unsigned char>(c);
  if (u < 0x20 || u == 0x7F) return false;
  return std::string_view("\"*+,./:;<=>?[\\]|").find(c) == std::string_view::npos;
}

}  // namespace

std::optional<std::string> CreatedHostName(std::string_view part) {
  if (std::optional<std::string> form = DosForm(part)) return Lower(*form);
  std::size_t dot = part.find('.');
  std::string_view base = TrimBlanks(part.substr(0, dot).substr(0, 8));
  std::string_view ext;
  if (dot != std::string_view::npos) ext = TrimBlanks(part.substr(dot + 1).substr(0, 3));
  if (base.empty() || base.front() == ' ' ||
      !std::all_of(base.begin(), base.end(), CreatableChar) ||
      !std::all_of(ext.begin(), ext.end(), CreatableChar))
    return std::nullopt;
  std::string name = Lower(base);
  if (!ext.empty()) name += "." + Lower(ext);
  // Names from the host's command line are UTF-8 already; typed ones are code page 437.
  return ValidUtf8(name) ? name : Cp437ToUtf8(name);
}

// =============================================================================================
// Directory listings and aliases
// =============================================================================================

namespace {

// Listings of directories, kept so that walking the same path again (every file operation walks
// its whole path) does not read each directory anew. A listing is kept only when the directory's
// times are at least SettledNanoseconds old: file systems stamp times at a coarse tick (at most
// 10 ms), so a directory changed in the same tick as its listing could look unchanged, while any
// later change gives it a time that differs from the settled one. Files these services create
// themselves are added to the kept listing at once (NoteCreated), so converting many files in
// one directory does not read it again for every file; renames and erasures drop it.
struct CachedListing {
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{}, changed{};
  std::vector<DirEntry> entries;
};
std::map<std::string, CachedListing> listings;
constexpr long long SettledNanoseconds = 50'000'000;
constexpr std::size_t MostListingsKept = 64;
// Set by a batch whose processes each work on names of their own: a kept listing then stays in
// use though others change the directory (see TrustKeptListings).
bool trustListings = false;

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

long long Nanoseconds(const timespec& t) {
  return t.tv_sec * 1'000'000'000LL + t.tv_nsec;
}

bool Settled(const struct stat& info) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  long long limit = Nanoseconds(now) - SettledNanoseconds;
  return Nanoseconds(info.st_mtim) < limit && Nanoseconds(info.st_ctim) < limit;
}

bool ReadDirectory(const std::string& hostDir, std::vector<DirEntry>& entries);

// The kept listing of a host directory whose status is `info`, while it is still true; else
// nullptr.
const std::vector<DirEntry>* KeptListing(const std::string& hostDir, const struct stat& info) {
  auto it = listings.find(hostDir);
  if (it != listings.end() && it->second.device == info.st_dev && it->second.inode == info.st_ino &&
      (trustListings ||
       (SameTime(it->second.modified, info.st_mtim) && SameTime(it->second.changed, info.st_ctim))))
    return &it->second.entries;
  return nullptr;
}

// Reads a host directory whose status is `info` (nullptr when it has none) and keeps the listing
// when the directory has settled, or drops the kept one when it has not.
bool ReadAndKeep(const std::string& hostDir, const struct stat* info,
                 std::vector<DirEntry>& entries) {
  if (!ReadDirectory(hostDir, entries)) return false;
  if (info != nullptr && (trustListings || Settled(*info))) {
    if (listings.size() >= MostListingsKept) listings.clear();
    listings[hostDir] =
        CachedListing{info->st_dev, info->st_ino, info->st_mtim, info->st_ctim, entries};
  } else {
    listings.erase(hostDir);
  }
  return true;
}

// A host directory opened for reading from the root of C: (nullptr when it cannot be, or when
// it lies outside the root).
DIR* OpenDirectoryInRoot(const std::string& hostDir) {
  int fd = OpenInRoot(hostDir, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return nullptr;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) ::close(fd);
  return dir;
}

// The host entries of a directory that spell `upper` in some mix of cases, the first in host
// order in `first`; one pass over the directory, without building its listing. False when the
// directory cannot be read.
bool FindCaseVariants(const std::string& hostDir, const std::string& upper, std::string& first,
                      int& count) {
  DIR* dir = OpenDirectoryInRoot(hostDir);
  if (dir == nullptr) return false;
  count = 0;
  while (const dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name.size() != upper.size() || Upper(name) != upper || IsScratchName(name)) continue;
    if (count == 0 || name < first) first = std::string(name);
    ++count;
  }
  ::closedir(dir);
  return true;
}

// A part that is an 8.3 name without "~" is the DOS name of no alias (every alias holds a "~"),
// so it can only name a host entry that spells it in some mix of cases, and of those the first in
// host order holds it.
bool PlainLookup(std::string_view part) {
  return Plain83(part) && part.find('~') == std::string_view::npos;
}

}  // namespace

bool ListDirectory(const std::string& hostDir, std::vector<DirEntry>& entries) {
  struct stat info {};
  bool known = ::stat(hostDir.c_str(), &info) == 0;
  if (const std::vector<DirEntry>* kept = known ? KeptListing(hostDir, info) : nullptr) {
    entries = *kept;
    return true;
  }
  return ReadAndKeep(hostDir, known ? &info : nullptr, entries);
}

void NoteCreated(const std::string& hostDir, const std::string& hostName) {
  auto it = listings.find(hostDir);
  if (it == listings.end()) return;
  std::vector<DirEntry>& entries = it->second.entries;
  std::string dosName = Upper(hostName);
  bool known = false;
  for (const DirEntry& entry : entries)
    known = known || entry.dos == dosName || entry.host == hostName;
  struct stat info {};
  if (known || !Plain83(hostName) || ::stat(hostDir.c_str(), &info) != 0) {
    listings.erase(it);
    return;
  }
  // A new 8.3 name takes its own name: no alias holds it (it was free), and aliases of the
  // other entries do not change, since each took the lowest number free without it.
  auto place = std::lower_bound(entries.begin(), entries.end(), hostName,
                                [](const DirEntry& e, const std::string& n) { return e.host < n; });
  entries.insert(place, DirEntry{hostName, dosName});
  it->second.modified = info.st_mtim;
  it->second.changed = info.st_ctim;
}

void ForgetListing(const std::string& hostDir) {
  listings.erase(hostDir);
}

void ResetListings() {
  listings.clear();
  trustListings = false;
}

}  // namespace dos

void TrustKeptListings(bool trust) {
  dos::trustListings = trust;
}

namespace dos {

namespace {

bool ReadDirectory(const std::string& hostDir, std::vector<DirEntry>& entries) {
  entries.clear();
  DIR* dir = OpenDirectoryInRoot(hostDir);
  if (dir == nullptr) return false;
  while (const dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != ".." && !IsScratchName(name)) entries.push_back(DirEntry{name, ""});
  }
  ::closedir(dir);
  std::sort(entries.begin(), entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.host < b.host; });

  // 8.3 host names keep their own name; where two differ only in case (the host tells them
  // apart, DOS does not), the first in host order keeps it and the others get aliases.
  std::set<std::string> taken;
  for (DirEntry& entry : entries) {
    if (!Plain83(entry.host)) continue;
    std::string upper = Upper(entry.host);
    if (taken.insert(upper).second) entry.dos = upper;
  }
  // Aliases as VFAT makes them: the first valid characters of the name (leading dots dropped) and
  // of the last extension, "~" and the lowest free number, in host order.
  for (DirEntry& entry : entries) {
    if (!entry.dos.empty()) continue;
    std::string_view name = entry.host;
    std::size_t start = name.find_first_not_of('.');
    if (start == std::string_view::npos) start = name.size();
    std::size_t dot = name.rfind('.');
    std::string base, ext;
    if (dot != std::string_view::npos && dot > start) {
      base = KeepDosChars(name.substr(start, dot - start));
      ext = KeepDosChars(name.substr(dot + 1)).substr(0, 3);
    } else {
      base = KeepDosChars(name.substr(start));
    }
    if (base.empty()) base = "_";
    for (unsigned number = 1;; ++number) {
      std::string digits = "~" + std::to_string(number);
      std::string alias = base.substr(0, std::min<std::size_t>(6, 8 - digits.size())) + digits;
      if (!ext.empty()) alias += "." + ext;
      if (taken.insert(alias).second) {
        entry.dos = alias;
        break;
      }
    }
  }
  return true;
}

}  // namespace

namespace {

// The entry a DOS name part stands for. A part that is no 8.3 name is first looked for as a whole
// host name (so host-style paths with long names reach their files), then by its cut DOS form.
const DirEntry* MatchPart(const std::vector<DirEntry>& entries, std::string_view part) {
  std::string_view whole = TrimBlanks(part);
  if (!Plain83(whole)) {
    for (const DirEntry& entry : entries)
      if (Upper(entry.host) == whole) return &entry;
  }
  std::optional<std::string> form = DosForm(part);
  if (!form) return nullptr;
  for (const DirEntry& entry : entries)
    if (entry.dos == *form) return &entry;
  return nullptr;
}

// Finds `part` in a host directory whose status is `info` (nullptr when it has none); `found`
// gets its host name. A directory that cannot be listed (search permission without read
// permission) is probed by the lower- and upper-case names.
bool FindInDirectory(const std::string& hostDir, const struct stat* info, std::string_view part,
                     std::string& found) {
  if (const std::vector<DirEntry>* kept = info ? KeptListing(hostDir, *info) : nullptr) {
    const DirEntry* entry = MatchPart(*kept, part);
    if (entry == nullptr) return false;
    found = entry->host;
    return true;
  }
  // A settled directory is listed once and kept; one that is changing (others are writing in it)
  // is searched in one pass where the part allows it, since its listing would not be kept.
  std::string_view whole = TrimBlanks(part);
  int variants = 0;
  if (info != nullptr && !trustListings && !Settled(*info) && PlainLookup(whole) &&
      FindCaseVariants(hostDir, Upper(whole), found, variants))
    return variants > 0;
  std::vector<DirEntry> entries;
  if (ReadAndKeep(hostDir, info, entries)) {
    const DirEntry* entry = MatchPart(entries, part);
    if (entry == nullptr) return false;
    found = entry->host;
    return true;
  }
  std::optional<std::string> form = DosForm(part);
  if (!form) return false;
  for (const std::string& candidate : {Lower(*form), *form}) {
    struct stat probe {};
    if (StatInRoot(JoinHost(hostDir, candidate), probe)) {
      found = candidate;
      return true;
    }
  }
  return false;
}

std::string canonicalRoot;
std::string rootGiven;    // the setting canonicalRoot was made from
std::string rootSpelled;  // that setting without its final slashes
bool rootKnown = false;

std::string WithoutFinalSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string Canonical(const std::string& path) {
  char buffer[PATH_MAX];
  if (::realpath(path.c_str(), buffer) != nullptr) return buffer;
  return WithoutFinalSlashes(path);
}

}  // namespace

std::vector<std::string> SplitOn(std::string_view text, char separator) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) end = text.size();
    pieces.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

namespace {

// A host-style absolute name inside the root loses the root's part, so that with the root
// /srv/dos the name /srv/dos/x/y is C:\X\Y; the root may be spelled canonically or as it was
// given (through a link, as a shell's working directory often is). Any other name beginning with
// "/" is taken below C:\, as if "/" were "\": nothing outside the root can be reached.
std::string WithoutHostRoot(std::string_view name) {
  std::string text(name);
  if (text.empty() || text[0] != '/') return text;
  const std::string& canonical = RootDirectory();
  for (const std::string& root : {canonical, rootSpelled}) {
    if (root == "/" || text.compare(0, root.size(), root) != 0) continue;
    if (text.size() == root.size()) return "/";
    if (text[root.size()] == '/') return text.substr(root.size());
  }
  return text;
}

// The DOS steps of the current directory: the host's working directory below the root.
std::vector<std::string> CurrentParts() {
  char buffer[PATH_MAX];
  if (::getcwd(buffer, sizeof buffer) == nullptr) return {};
  std::optional<std::vector<std::string>> parts = DosPartsOfHost(Canonical(buffer));
  return parts ? *parts : std::vector<std::string>{};
}

}  // namespace

void ForgetRoot() {
  rootKnown = false;
  CloseRoot();
}

const std::string& RootAsGiven() {
  RootDirectory();
  return rootSpelled;
}

bool IsScratchName(std::string_view hostName) {
  return hostName.substr(0, ScratchPrefix.size()) == ScratchPrefix;
}

const std::string& RootDirectory() {
  const std::string& setting = CurrentConfig().root;
  if (!rootKnown || setting != rootGiven) {
    rootGiven = setting;
    canonicalRoot = Canonical(setting.empty() ? std::string("/") : setting);
    rootSpelled = WithoutFinalSlashes(setting);
    rootKnown = true;
  }
  return canonicalRoot;
}

std::string JoinHost(const std::string& directory, const std::string& name) {
  if (!directory.empty() && directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

std::optional<std::vector<std::string>> DosPartsOfHost(const std::string& hostPath) {
  const std::string& root = RootDirectory();
  std::string below;
  if (root == "/") {
    if (hostPath.empty() || hostPath[0] != '/') return std::nullopt;
    below = hostPath.substr(1);
  } else if (hostPath == root) {
    below.clear();
  } else if (hostPath.compare(0, root.size(), root) == 0 && hostPath.size() > root.size() &&
             hostPath[root.size()] == '/') {
    below = hostPath.substr(root.size() + 1);
  } else {
    return std::nullopt;
  }
  std::vector<std::string> parts;
  std::string directory = root;
  for (const std::string& step : SplitOn(below, '/')) {
    if (step.empty()) continue;
    std::string dosName;
    struct stat info {};
    bool known = ::stat(directory.c_str(), &info) == 0;
    const std::vector<DirEntry>* kept = known ? KeptListing(directory, info) : nullptr;
    std::vector<DirEntry> read;
    std::string first;
    int variants = 0;
    if (kept == nullptr && !trustListings && PlainLookup(step) &&
        FindCaseVariants(directory, Upper(step), first, variants) && first == step) {
      dosName = Upper(step);  // the first of its spellings keeps its 8.3 name
    } else {
      if (kept == nullptr && ReadAndKeep(directory, known ? &info : nullptr, read)) kept = &read;
      if (kept != nullptr) {
        for (const DirEntry& entry : *kept)
          if (entry.host == step) dosName = entry.dos;
      }
    }
    if (dosName.empty()) dosName = DosForm(step).value_or(Upper(step));
    parts.push_back(dosName);
    directory = JoinHost(directory, step);
  }
  return parts;
}

// =============================================================================================
// Full names and the walk to the host
// =============================================================================================

FullName ExpandName(std::string_view name) {
  std::string text = WithoutHostRoot(name);
  std::replace(text.begin(), text.end(), '/', '\\');
  FullName full;
  std::string_view rest = text;
  if (rest.size() >= 2 && rest[1] == ':' &&
      ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'))) {
    full.drive = Upper(rest.substr(0, 1))[0];
    rest.remove_prefix(2);
  }
  // Only C: has a current directory below its root; the other drives are never entered.
  if ((rest.empty() || rest[0] != '\\') && full.drive == 'C') full.parts = CurrentParts();
  for (const std::string& piece : SplitOn(rest, '\\')) {
    if (piece.empty() || piece == ".") continue;
    if (piece == "..") {
      if (!full.parts.empty()) full.parts.pop_back();
      continue;
    }
    full.parts.push_back(Upper(piece));
  }
  full.trailingBackslash = !rest.empty() && rest.back() == '\\' && !full.parts.empty();
  return full;
}

std::uint16_t DriveResult(char drive, std::uint16_t otherDrive) {
  if (drive == 'C') return 0;
  if (drive == 'A' || drive == 'B') return DriveNotReady;
  return otherDrive;
}

Location Locate(std::string_view name) {
  return Locate(ExpandName(name.substr(0, NameLimit)));
}

Location Locate(const FullName& full) {
  Location where;
  where.error = DriveResult(full.drive, InvalidDrive);
  if (where.error != 0) return where;
  where.directory = RootDirectory();
  if (full.parts.empty()) {
    where.root = true;
    where.host = where.directory;
    return where;
  }
  // Each directory on the way is stat'ed once: the status that shows it is a directory is the
  // one its kept listing is checked against.
  struct stat info {};
  bool known = ::stat(where.directory.c_str(), &info) == 0;
  for (std::size_t i = 0; i + 1 < full.parts.size(); ++i) {
    std::string found;
    if (!FindInDirectory(where.directory, known ? &info : nullptr, full.parts[i], found)) {
      where.error = PathNotFound;
      return where;
    }
    std::string next = JoinHost(where.directory, found);
    if (!StatInRoot(next, info) || !S_ISDIR(info.st_mode)) {
      where.error = PathNotFound;
      return where;
    }
    where.directory = next;
    known = true;
  }
  where.last = full.parts.back();
  std::string found;
  if (FindInDirectory(where.directory, known ? &info : nullptr, where.last, found))
    where.host = JoinHost(where.directory, found);
  return where;
}

std::uint8_t AttributesOf(const std::string& hostPath, const std::string& hostName,
                          const struct stat& info) {
  std::uint8_t attributes = 0;
  if (S_ISDIR(info.st_mode))
    attributes |= AttrDirectory;
  else if (S_ISREG(info.st_mode))
    attributes |= AttrArchive;
  // No write bit at all counts as read-only even for a user whom the host would let write it.
  if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(hostPath.c_str(), W_OK) != 0)
    attributes |= AttrReadOnly;
  if (!hostName.empty() && hostName[0] == '.' && hostName != "." && hostName != "..")
    attributes |= AttrHidden;
  return attributes;
}

}  // namespace dos

// =============================================================================================
// The services
// =============================================================================================

namespace {

// A drive's root and the directory steps below it as one DOS name, such as C:\DOCS\NOTES.
std::string DosPath(char drive, const std::vector<std::string>& parts) {
  std::string path = std::string(1, drive) + ":\\";
  for (std::size_t i = 0; i < parts.size(); ++i) path += (i ? "\\" : "") + parts[i];
  return path;
}

}  // namespace

std::string CurrentDirectory() {
  return DosPath('C', dos::ExpandName("").parts);
}

// The host PATH with each directory inside the root in its DOS form; relative entries count from
// the working directory, and directories outside the root or missing are left out.
std::string GetEnvironment(std::string_view name) {
  std::string key = dos::Upper(name);
  const char* value = std::getenv(key.c_str());
  if (value == nullptr) return "";
  if (key != "PATH") return value;
  std::string list;
  for (const std::string& entry : dos::SplitOn(value, ':')) {
    std::string directory = entry.empty() ? "." : entry;
    char buffer[PATH_MAX];
    if (::realpath(directory.c_str(), buffer) == nullptr) continue;
    std::optional<std::vector<std::string>> parts = dos::DosPartsOfHost(buffer);
    if (!parts) continue;
    list += (list.empty() ? "" : ";") + DosPath('C', *parts);
  }
  return list;
}

namespace {

bool ExistingFile(std::string_view name) {
  dos::Location where = dos::Locate(name);
  struct stat info {};
  return where.error == 0 && !where.host.empty() && dos::StatInRoot(where.host, info) &&
         !S_ISDIR(info.st_mode);
}

}  // namespace

std::string SearchFile(std::string_view name, std::string_view directoryList) {
  if (name.find_first_not_of(' ') == std::string_view::npos) return "";
  if (ExistingFile(name)) return ExpandPath(name);
  for (const std::string& directory : dos::SplitOn(directoryList, ';')) {
    if (directory.empty()) continue;
    std::string candidate = directory;
    if (candidate.back() != '\\' && candidate.back() != ':' && candidate.back() != '/')
      candidate += '\\';
    candidate += name;
    if (ExistingFile(candidate)) return ExpandPath(candidate);
  }
  return "";
}

int ArgumentCount() {
  return static_cast<int>(CurrentConfig().arguments.size());
}

std::string Argument(int n) {
  const std::vector<std::string>& arguments = CurrentConfig().arguments;
  if (n < 1 || n > static_cast<int>(arguments.size())) return "";
  return arguments[static_cast<std::size_t>(n - 1)];
}

std::string ExpandPath(std::string_view name) {
  dos::FullName full = dos::ExpandName(name);
  std::string path = DosPath(full.drive, full.parts);
  if (full.trailingBackslash) path += '\\';
  return path.substr(0, dos::NameLimit);
}

SplitName SplitPath(std::string_view path) {
  SplitName split;
  std::size_t end = path.find_last_of("\\:");
  std::size_t nameStart = end == std::string_view::npos ? 0 : end + 1;
  split.directory = std::string(path.substr(0, nameStart).substr(0, 67));
  std::string_view rest = path.substr(nameStart);
  std::size_t dot = rest.find('.');
  split.name = std::string(rest.substr(0, dot).substr(0, 8));
  if (dot != std::string_view::npos) split.extension = std::string(rest.substr(dot).substr(0, 4));
  return split;
}

}  // namespace veldor::pc
