// Host directory listings with the DOS name of each entry, kept between walks while they are
// still true, and the lookups of a DOS name part or a host entry in a directory.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <set>

#include "platform/machine_state.h"
#include "platform/testing.h"

namespace veldor::pc {
namespace dos {

namespace {

// A listing is kept only when the directory's times are at least SettledNanoseconds old: file
// systems stamp times at a coarse tick (at most 10 ms), so a directory changed in the same tick
// as its listing could look unchanged, while any later change gives it a time that differs from
// the settled one. Files these services create themselves are added to the kept listing at once
// (NoteCreated), and new versions of its files keep it (NoteReplaced), so converting many files
// in one directory does not read it again for every file; renames and erasures drop it. A batch
// whose processes each work on names of their own trusts kept listings though others change the
// directory (TrustKeptListings).
constexpr long long SettledNanoseconds = 50'000'000;
// The kept listings are bounded by their number and by the entries they hold together (about
// 250 bytes each). A new one that wants room puts aside those used longest ago, one by one, so a
// batch whose stories take turns among many directories still reads each of them once.
constexpr std::size_t MostListingsKept = 4096;
constexpr std::size_t MostEntriesKept = std::size_t{1} << 20;

DosState& State() {
  return ThePc().dos;
}

// A kept listing of this directory holds whatever its times say: a batch trusts them all, a watch
// the one it follows.
bool Trusted(const std::string& hostDir) {
  const DosState& state = State();
  return state.trustListings || state.followed.count(hostDir) != 0;
}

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

// A host directory opened for reading from the root of C: (nullptr when it cannot be, or when
// it lies outside the root).
DIR* OpenDirectoryInRoot(const std::string& hostDir) {
  int fd = OpenInRoot(hostDir, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return nullptr;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) ::close(fd);
  return dir;
}

// The entries of a host directory, with their aliases or (`aliases` false) with 8.3 names only.
bool ReadDirectory(const std::string& hostDir, std::vector<DirEntry>& entries, bool aliases) {
  entries.clear();
  DIR* dir = OpenDirectoryInRoot(hostDir);
  if (dir == nullptr) return false;
  ++State().directoryReads;
  std::vector<std::string> names;
  // The entries the host says are no regular files (usually few), so that the rest can be marked
  // as regular; none is, where the host does not say for some entry.
  std::set<std::string> others;
  bool typed = true;
  while (const dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == ".." || IsScratchName(name)) continue;
    if (entry->d_type == DT_UNKNOWN) typed = false;
    if (entry->d_type != DT_REG) others.insert(name);
    names.push_back(std::move(name));
  }
  ::closedir(dir);
  entries = aliases ? NamedEntries(std::move(names)) : PlainNamedEntries(std::move(names));
  if (typed)
    for (DirEntry& entry : entries) entry.regular = others.count(entry.host) == 0;
  return true;
}

void Index(KeptDirectory& kept) {
  kept.byDos.clear();
  kept.byUpperHost.clear();
  kept.byDos.reserve(kept.entries.size());
  kept.byUpperHost.reserve(kept.entries.size());
  kept.spelledTwice = false;
  for (std::size_t i = 0; i < kept.entries.size(); ++i) {
    if (!kept.entries[i].dos.empty()) kept.byDos.emplace(kept.entries[i].dos, i);
    // The first spelling stays.
    if (!kept.byUpperHost.emplace(AsciiUpper(kept.entries[i].host), i).second)
      kept.spelledTwice = true;
  }
}

// Drops the entries of removed files.
void Compact(KeptDirectory& kept) {
  if (kept.removed == 0) return;
  std::erase_if(kept.entries, [](const DirEntry& entry) { return entry.host.empty(); });
  kept.removed = 0;
  Index(kept);
}

// Works out the aliases, as a fresh read of the directory would give them: of a listing read
// without them, which is in host order with its 8.3 names; or anew, after files with names that
// are not 8.3 names were created.
void Refresh(KeptDirectory& kept) {
  if (!kept.aliasesStale) return;
  ++State().aliasWorkOuts;
  Compact(kept);
  if (kept.unsorted) {
    std::vector<std::string> names;
    names.reserve(kept.entries.size());
    for (DirEntry& entry : kept.entries) names.push_back(std::move(entry.host));
    kept.entries = NamedEntries(std::move(names));
  } else {
    GiveAliases(kept.entries);
  }
  kept.unsorted = false;
  kept.aliasesStale = false;
  kept.everyAliasStale = false;
  kept.staleExtensions.clear();
  Index(kept);
}

// The aliases of the extension of `hostName` may have moved: a file of that name was created or
// removed.
void MarkAliasesStale(KeptDirectory& kept, const std::string& hostName) {
  kept.aliasesStale = true;
  if (!kept.everyAliasStale) kept.staleExtensions.insert(AliasExtension(hostName));
}

// Whether the alias `form` (a DOS form with "~") may no longer stand where the listing says.
bool AliasMayHaveMoved(const KeptDirectory& kept, const std::string& form) {
  if (!kept.aliasesStale || kept.everyAliasStale) return kept.aliasesStale;
  std::size_t dot = form.find('.');
  return kept.staleExtensions.count(dot == std::string::npos ? "" : form.substr(dot + 1)) != 0;
}

// Puts entries created since the listing was read in their places in host name order.
void Sort(KeptDirectory& kept) {
  Compact(kept);
  Refresh(kept);
  if (!kept.unsorted) return;
  std::stable_sort(kept.entries.begin(), kept.entries.end(),
                   [](const DirEntry& a, const DirEntry& b) { return a.host < b.host; });
  kept.unsorted = false;
  Index(kept);
}

// MatchPart on a kept listing, through its indexes. Only an alias (a form with '~') needs the
// aliases worked out: an 8.3 host name keeps its own name whatever else is created.
const DirEntry* MatchKept(KeptDirectory& kept, std::string_view part) {
  std::string_view whole = TrimBlanks(part);
  if (!Plain83(whole)) {
    auto it = kept.byUpperHost.find(std::string(whole));
    if (it != kept.byUpperHost.end()) return &kept.entries[it->second];
  }
  std::optional<std::string> form = DosForm(part);
  if (!form) return nullptr;
  // Aliases of other extensions than those of the names created or removed since they were
  // worked out hold, so a batch that names its stories by their aliases and writes outputs of
  // another extension beside them does not work out the directory's aliases for each story.
  if (form->find('~') != std::string::npos && AliasMayHaveMoved(kept, *form)) Refresh(kept);
  auto it = kept.byDos.find(*form);
  return it == kept.byDos.end() ? nullptr : &kept.entries[it->second];
}

// Puts aside the kept listings used longest ago until one of `entries` entries for `hostDir`
// (whose own kept listing, if any, it replaces) fits within the bounds; it is kept in any case.
void MakeRoom(DosState& state, const std::string& hostDir, std::size_t entries) {
  state.listings.erase(hostDir);
  std::size_t held = entries;
  for (const auto& [name, kept] : state.listings) held += kept.entries.size();
  while (!state.listings.empty() &&
         (state.listings.size() >= MostListingsKept || held > MostEntriesKept)) {
    auto oldest = std::min_element(
        state.listings.begin(), state.listings.end(),
        [](const auto& a, const auto& b) { return a.second.used < b.second.used; });
    held -= oldest->second.entries.size();
    state.listings.erase(oldest);
  }
}

// Reads a host directory whose status is `info` (nullptr when it has none) and keeps the listing
// when the directory has settled, or drops the kept one when it has not. The kept listing, whose
// aliases are worked out when first needed (a directory of many long names is often read to
// find one name); or nullptr with the entries in `read`, aliases and all, or with `ok` false
// when the directory cannot be read.
KeptDirectory* ReadAndKeep(const std::string& hostDir, const struct stat* info,
                           std::vector<DirEntry>& read, bool& ok) {
  DosState& state = State();
  ForgetLocated(state);
  const bool keep = info != nullptr && (Trusted(hostDir) || Settled(*info));
  ok = ReadDirectory(hostDir, read, !keep);
  if (!ok) return nullptr;
  if (!keep) {
    state.listings.erase(hostDir);
    return nullptr;
  }
  MakeRoom(state, hostDir, read.size());
  KeptDirectory& kept = state.listings[hostDir];
  kept = KeptDirectory{};
  kept.used = ++state.listingUses;
  kept.device = info->st_dev;
  kept.inode = info->st_ino;
  kept.modified = info->st_mtim;
  kept.changed = info->st_ctim;
  kept.entries = std::move(read);
  kept.aliasesStale = std::any_of(kept.entries.begin(), kept.entries.end(),
                                  [](const DirEntry& entry) { return entry.dos.empty(); });
  kept.everyAliasStale = kept.aliasesStale;
  Index(kept);
  return &kept;
}

// The host entries of a directory that spell `upper` in some mix of cases, the first in host
// order in `first`; one pass over the directory, without building its listing. False when the
// directory cannot be read.
bool FindCaseVariants(const std::string& hostDir, const std::string& upper, std::string& first,
                      int& count) {
  DIR* dir = OpenDirectoryInRoot(hostDir);
  if (dir == nullptr) return false;
  ++State().directoryReads;
  count = 0;
  while (const dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name.size() != upper.size() || AsciiUpper(name) != upper || IsScratchName(name)) continue;
    if (count == 0 || name < first) first = std::string(name);
    ++count;
  }
  ::closedir(dir);
  return true;
}

}  // namespace

KeptDirectory* KeptListing(const std::string& hostDir, const struct stat& info) {
  DosState& state = State();
  auto it = state.listings.find(hostDir);
  if (it != state.listings.end() && it->second.device == info.st_dev &&
      it->second.inode == info.st_ino &&
      (Trusted(hostDir) || (SameTime(it->second.modified, info.st_mtim) &&
                            SameTime(it->second.changed, info.st_ctim)))) {
    it->second.used = ++state.listingUses;
    return &it->second;
  }
  return nullptr;
}

bool ListDirectory(const std::string& hostDir, std::vector<DirEntry>& entries) {
  struct stat info {};
  bool known = ::stat(hostDir.c_str(), &info) == 0;
  if (KeptDirectory* kept = known ? KeptListing(hostDir, info) : nullptr) {
    Sort(*kept);
    entries = kept->entries;
    return true;
  }
  bool ok = false;
  if (KeptDirectory* kept = ReadAndKeep(hostDir, known ? &info : nullptr, entries, ok)) {
    Sort(*kept);
    entries = kept->entries;
  }
  return ok;
}

// A directory that cannot be listed (search permission without read permission) is probed by
// the lower- and upper-case names.
bool FindInDirectory(const std::string& hostDir, const struct stat* info, std::string_view part,
                     std::string& found) {
  if (KeptDirectory* kept = info ? KeptListing(hostDir, *info) : nullptr) {
    const DirEntry* entry = MatchKept(*kept, part);
    if (entry == nullptr) return false;
    found = entry->host;
    return true;
  }
  // A settled directory is listed once and kept; one that is changing (others are writing in it)
  // is searched in one pass where the part allows it, since its listing would not be kept.
  std::string_view whole = TrimBlanks(part);
  int variants = 0;
  if (info != nullptr && !Trusted(hostDir) && !Settled(*info) && PlainLookup(whole) &&
      FindCaseVariants(hostDir, AsciiUpper(whole), found, variants))
    return variants > 0;
  std::vector<DirEntry> entries;
  bool ok = false;
  KeptDirectory* kept = ReadAndKeep(hostDir, info, entries, ok);
  if (ok) {
    const DirEntry* entry = kept != nullptr ? MatchKept(*kept, part) : MatchPart(entries, part);
    if (entry == nullptr) return false;
    found = entry->host;
    return true;
  }
  std::optional<std::string> form = DosForm(part);
  if (!form) return false;
  for (const std::string& candidate : {AsciiLower(*form), *form}) {
    struct stat probe {};
    if (StatInRoot(JoinHost(hostDir, candidate), probe)) {
      found = candidate;
      return true;
    }
  }
  return false;
}

std::string DosNameIn(const std::string& hostDir, const std::string& hostName) {
  std::string dosName;
  struct stat info {};
  bool known = ::stat(hostDir.c_str(), &info) == 0;
  KeptDirectory* keptDirectory = known ? KeptListing(hostDir, info) : nullptr;
  if (keptDirectory != nullptr) Refresh(*keptDirectory);
  const std::vector<DirEntry>* kept = keptDirectory ? &keptDirectory->entries : nullptr;
  std::vector<DirEntry> read;
  std::string first;
  int variants = 0;
  if (kept == nullptr && !Trusted(hostDir) && PlainLookup(hostName) &&
      FindCaseVariants(hostDir, AsciiUpper(hostName), first, variants) && first == hostName) {
    dosName = AsciiUpper(hostName);  // the first of its spellings keeps its 8.3 name
  } else {
    bool ok = false;
    if (kept == nullptr) {
      KeptDirectory* listed = ReadAndKeep(hostDir, known ? &info : nullptr, read, ok);
      if (listed != nullptr) Refresh(*listed);
      kept = listed != nullptr ? &listed->entries : ok ? &read : nullptr;
    }
    if (kept != nullptr) {
      for (const DirEntry& entry : *kept)
        if (entry.host == hostName) dosName = entry.dos;
    }
  }
  if (dosName.empty()) dosName = DosForm(hostName).value_or(AsciiUpper(hostName));
  return dosName;
}

namespace {

// Brings the kept listing `it` of `hostDir`, just told of a change these services made, up to the
// directory's times, so the change is not taken for another program's; a trusted listing keeps
// no times. False, with the listing dropped, when the directory cannot be looked at.
bool TakeNewTimes(DosState& state, std::map<std::string, KeptDirectory>::iterator it,
                  const std::string& hostDir) {
  if (Trusted(hostDir)) return true;
  struct stat info {};
  if (::stat(hostDir.c_str(), &info) != 0) {
    state.listings.erase(it);
    return false;
  }
  it->second.modified = info.st_mtim;
  it->second.changed = info.st_ctim;
  return true;
}

}  // namespace

void NoteCreated(const std::string& hostDir, const std::string& hostName) {
  DosState& state = State();
  ForgetLocated(state);
  auto it = state.listings.find(hostDir);
  if (it == state.listings.end()) return;
  KeptDirectory& kept = it->second;
  std::string dosName = AsciiUpper(hostName);
  const bool plain = Plain83(hostName);
  // Known already as a DOS name, or spelt so in some mix of cases: the listing is read anew. So
  // it is for an 8.3 name that could be an alias while the aliases are not worked out.
  bool known = kept.byDos.count(dosName) != 0 || kept.byUpperHost.count(dosName) != 0 ||
               (plain && kept.aliasesStale && dosName.find('~') != std::string::npos);
  if (known) {
    state.listings.erase(it);
    return;
  }
  if (!TakeNewTimes(state, it, hostDir)) return;
  if (!plain) {
    // A name that is not an 8.3 name gets an alias, which depends on the names around it in host
    // order: it is worked out when one is next needed, not at every file created.
    kept.byUpperHost.emplace(dosName, kept.entries.size());
    kept.entries.push_back(DirEntry{hostName, ""});
    kept.unsorted = true;
    MarkAliasesStale(kept, hostName);
    return;
  }
  // A new 8.3 name takes its own name: no alias holds it (it was free), and aliases of the
  // other entries do not change, since each took the lowest number free without it. It goes at
  // the end until the listing is next shown in host order.
  kept.byDos.emplace(dosName, kept.entries.size());
  kept.byUpperHost.emplace(dosName, kept.entries.size());
  kept.entries.push_back(DirEntry{hostName, dosName});
  kept.unsorted = true;
}

void NoteReplaced(const std::string& hostDir, const std::string& hostName) {
  DosState& state = State();
  ForgetLocated(state);
  auto it = state.listings.find(hostDir);
  if (it == state.listings.end()) return;
  KeptDirectory& kept = it->second;
  // The new version took the very entry the old one had, so every DOS name and alias holds; only
  // a listing that does not hold the name spelt so is read anew.
  auto at = kept.byUpperHost.find(AsciiUpper(hostName));
  if (at == kept.byUpperHost.end() || kept.entries[at->second].host != hostName) {
    state.listings.erase(it);
    return;
  }
  if (!TakeNewTimes(state, it, hostDir)) return;
  kept.entries[at->second].regular = true;
}

bool KeptListingShowsNow(const std::string& hostDir, int directory) {
  const DosState& state = State();
  if (Trusted(hostDir)) return true;
  auto it = state.listings.find(hostDir);
  if (it == state.listings.end()) return true;
  struct stat info {};
  return ::fstat(directory, &info) == 0 && SameTime(it->second.modified, info.st_mtim) &&
         SameTime(it->second.changed, info.st_ctim);
}

void NoteScratch(const std::string& hostDir, int directory, bool showedBefore) {
  DosState& state = State();
  if (Trusted(hostDir)) return;
  auto it = state.listings.find(hostDir);
  if (it == state.listings.end()) return;
  struct stat info {};
  if (!showedBefore || ::fstat(directory, &info) != 0) {
    state.listings.erase(it);
    return;
  }
  it->second.modified = info.st_mtim;
  it->second.changed = info.st_ctim;
}

void NoteRemoved(const std::string& hostDir, const std::string& hostName) {
  DosState& state = State();
  ForgetLocated(state);
  auto it = state.listings.find(hostDir);
  if (it == state.listings.end()) return;
  KeptDirectory& kept = it->second;
  auto at = kept.byUpperHost.find(AsciiUpper(hostName));
  if (at == kept.byUpperHost.end()) return;  // not listed (told twice, or never seen)
  if (kept.spelledTwice || kept.entries[at->second].host != hostName) {
    state.listings.erase(it);
    return;
  }
  if (!TakeNewTimes(state, it, hostDir)) return;
  DirEntry& entry = kept.entries[at->second];
  auto dos = kept.byDos.find(entry.dos);
  if (dos != kept.byDos.end() && dos->second == at->second) kept.byDos.erase(dos);
  // An alias, or a name that had one, held a number the aliases after it in host order may now
  // take; every other DOS name holds.
  if (entry.dos.empty() || entry.dos.find('~') != std::string::npos || !Plain83(hostName))
    MarkAliasesStale(kept, hostName);
  kept.byUpperHost.erase(at);
  entry.host.clear();
  entry.dos.clear();
  ++kept.removed;
  if (kept.removed > 64 && kept.removed * 2 > kept.entries.size()) Compact(kept);
}

void ForgetListing(const std::string& hostDir) {
  ForgetLocated(State());
  State().listings.erase(hostDir);
}

void FollowListing(const std::string& hostDir, bool followed) {
  DosState& state = State();
  ForgetLocated(state);
  if (followed) {
    state.followed.insert(hostDir);
  } else {
    state.followed.erase(hostDir);
  }
}

}  // namespace dos

std::uint64_t DirectoryReads() {
  return ThePc().dos.directoryReads;
}

std::uint64_t AliasWorkOuts() {
  return ThePc().dos.aliasWorkOuts;
}

void TrustKeptListingOf(const DosFile& directory, bool trust) {
  dos::Location where = dos::LocateFile(directory);
  std::string host = where.root ? dos::RootDirectory() : where.host;
  if (where.error == 0 && !host.empty()) dos::FollowListing(host, trust);
}

void ForgetKeptListings() {
  dos::DosState& state = ThePc().dos;
  dos::ForgetLocated(state);
  state.listings.clear();
  state.walks.clear();
  state.hostDirectories.clear();
}

namespace {

// Drops what walks reached and the names located: the next ones look at the host again.
void ForgetWalks(dos::DosState& state) {
  dos::ForgetLocated(state);
  state.walks.clear();
  state.hostDirectories.clear();
  state.current.workingKnown = false;
  for (auto& [name, target] : state.moveTargets) ::close(target.fd);
  state.moveTargets.clear();
  // The handles on output directories go too, unless a new version still being written holds
  // one: the next output is made in the directory its name leads to then.
  for (auto it = state.directoryHandles.begin(); it != state.directoryHandles.end();) {
    bool held = false;
    for (const auto& [id, r] : state.replacements)
      held = held || (r.borrowedDirectory && r.directory == it->second);
    if (held) {
      ++it;
    } else {
      ::close(it->second);
      it = state.directoryHandles.erase(it);
    }
  }
}

}  // namespace

void TrustKeptListings(bool trust) {
  dos::DosState& state = ThePc().dos;
  ForgetWalks(state);
  state.trustListings = trust;
}

void KeepWalks(bool keep) {
  dos::DosState& state = ThePc().dos;
  ForgetWalks(state);
  state.keepWalks = keep;
}

}  // namespace veldor::pc
