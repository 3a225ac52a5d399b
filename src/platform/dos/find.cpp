// DOS directory search on the host: get attributes, find first and find next with DOS wildcards
// and attribute masks, and the packed date and time of directory entries.
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <ctime>

#include "platform/dos/dos.h"

namespace veldor::pc {

int DosResult = 0;

namespace {

// =============================================================================================
// Attributes and dates
// =============================================================================================

// Normal entries are always found; hidden, system and directory entries only when their bit is
// in the mask. Read-only and archive bits play no part.
bool Wanted(std::uint8_t attributes, std::uint8_t mask) {
  std::uint8_t special = attributes & (AttrHidden | AttrSystem | AttrDirectory);
  return (special & ~mask) == 0;
}

// The host time in local time as a packed DOS date and time, held to what the packed form can
// show: 1980-01-01 00:00:00 to 2107-12-31 23:59:58.
std::int32_t PackedHostTime(std::time_t when) {
  std::tm local{};
  if (::localtime_r(&when, &local) == nullptr) return PackTime(DateTime{});
  DateTime time{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                local.tm_hour,        local.tm_min,     local.tm_sec};
  if (time.year < 1980) time = DateTime{};
  if (time.year > 2107) time = DateTime{2107, 12, 31, 23, 59, 58};
  return PackTime(time);
}

// =============================================================================================
// Search records
// =============================================================================================

// A pending entry of a search: its DOS name and its host name, kept as "DOS/host" ("/" occurs in
// neither), the next entry last.
std::string PendingEntry(const std::string& dosName, const std::string& hostName) {
  return dosName + "/" + hostName;
}

// Fills the record from the next pending entry that still exists and that the attribute mask
// wants (each is stat'ed once, when it is reached); DosResult 0, or 18 when none is left.
void TakeNext(SearchRecord& record) {
  while (!record.pending.empty()) {
    std::string entry = std::move(record.pending.back());
    record.pending.pop_back();
    std::size_t slash = entry.find('/');
    std::string hostName = entry.substr(slash + 1);
    std::string hostPath = dos::JoinHost(record.directory, hostName);
    struct stat info {};
    if (!dos::StatInRoot(hostPath, info)) continue;  // gone, or a link that leads out
    std::uint8_t attributes = dos::AttributesOf(hostPath, hostName, info);
    if (!Wanted(attributes, record.attributeMask)) continue;
    record.name = entry.substr(0, slash);
    record.attributes = attributes;
    record.size = S_ISDIR(info.st_mode)
                      ? 0
                      : static_cast<std::int32_t>(std::min<off_t>(info.st_size, INT32_MAX));
    record.time = PackedHostTime(info.st_mtime);
    DosResult = 0;
    return;
  }
  DosResult = dos_error::NoMoreFiles;
}

}  // namespace

// =============================================================================================
// The services
// =============================================================================================

// The root of a drive counts as a directory, so that "C:\" lists like any other directory.
std::uint8_t GetAttributes(std::string_view name) {
  dos::Location where = dos::Locate(name);
  if (where.error != 0) {
    DosResult = where.error;
    return 0;
  }
  if (where.root) {
    DosResult = 0;
    return AttrDirectory;
  }
  struct stat info {};
  if (where.host.empty() || !dos::StatInRoot(where.host, info)) {
    DosResult = dos_error::FileNotFound;
    return 0;
  }
  DosResult = 0;
  std::size_t slash = where.host.rfind('/');
  return dos::AttributesOf(where.host, where.host.substr(slash + 1), info);
}

// Entries come in host name order, after "." and ".." (found in every directory but the root).
// A pattern that matches nothing gives 18, as the end of the search does; a drive other than
// C:, A: and B: gives 3, since the search has no directory to look in.
void FindFirst(std::string_view mask, std::uint8_t attributeMask, SearchRecord& record) {
  record.pending.clear();
  record.directory.clear();
  dos::FullName full = dos::ExpandName(mask.substr(0, dos::NameLimit));
  if (std::uint16_t drive = dos::DriveResult(full.drive, dos_error::PathNotFound)) {
    DosResult = drive;
    return;
  }
  std::string pattern;
  if (!full.parts.empty() && !full.trailingBackslash) {
    pattern = full.parts.back();
    full.parts.pop_back();
  }
  full.trailingBackslash = false;
  dos::Location where = dos::Locate(full);
  // Listing fails for a name that is no directory, as for a missing one.
  std::vector<dos::DirEntry> entries;
  if (where.error != 0 || where.host.empty() || !dos::ListDirectory(where.host, entries)) {
    DosResult = dos_error::PathNotFound;
    return;
  }
  if (!where.root) {
    entries.insert(entries.begin(), {dos::DirEntry{".", "."}, dos::DirEntry{"..", ".."}});
  }
  std::string patternFcb = dos::FcbForm(pattern);
  for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
    if (dos::FcbMatches(patternFcb, dos::FcbForm(entry->dos)))
      record.pending.push_back(PendingEntry(entry->dos, entry->host));
  }
  record.directory = where.host;
  record.attributeMask = attributeMask;
  TakeNext(record);
}

void FindNext(SearchRecord& record) {
  TakeNext(record);
}

DateTime UnpackTime(std::int32_t packed) {
  auto bits = static_cast<std::uint32_t>(packed);
  std::uint32_t date = bits >> 16, time = bits & 0xFFFF;
  return DateTime{static_cast<int>(1980 + (date >> 9)), static_cast<int>((date >> 5) & 15),
                  static_cast<int>(date & 31),          static_cast<int>(time >> 11),
                  static_cast<int>((time >> 5) & 63),   static_cast<int>((time & 31) * 2)};
}

std::int32_t PackTime(const DateTime& time) {
  auto field = [](int value, unsigned mask) { return static_cast<std::uint32_t>(value) & mask; };
  std::uint32_t date =
      field(time.year - 1980, 127) << 9 | field(time.month, 15) << 5 | field(time.day, 31);
  std::uint32_t clock =
      field(time.hour, 31) << 11 | field(time.minute, 63) << 5 | field(time.second / 2, 31);
  return static_cast<std::int32_t>(date << 16 | clock);
}

}  // namespace veldor::pc
