// The DOS name rules on names alone, with no disk: 8.3 forms, the names files are created under,
// VFAT-style aliases for host names that are no 8.3 names, full names, splitting and wildcards.
#include <algorithm>
#include <filesystem>
#include <unordered_map>
#include <unordered_set>

#include "platform/dos/dos.h"

namespace veldor::pc {
namespace dos {

// =============================================================================================
// Characters and parts
// =============================================================================================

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

// The first `limit` characters of `text` that a DOS name may hold, in upper case.
std::string KeepDosChars(std::string_view text, std::size_t limit) {
  std::string out;
  for (char c : text) {
    if (out.size() == limit) break;
    if (DosNameChar(c)) out += c;
  }
  return AsciiUpper(out);
}

// Characters DOS refuses in a created name: separators, wildcards and the characters that end a
// name on its command line.
bool CreatableChar(char c) {
  auto u = static_cast<unsigned char>(c);
  if (u < 0x20 || u == 0x7F) return false;
  return std::string_view("\"*+,./:;<=>?[\\]|").find(c) == std::string_view::npos;
}

}  // namespace

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

bool Plain83(std::string_view name) {
  std::size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  if (base.empty() || base.size() > 8 || !AllDosChars(base)) return false;
  if (dot == std::string_view::npos) return true;
  std::string_view ext = name.substr(dot + 1);
  return !ext.empty() && ext.size() <= 3 && AllDosChars(ext);
}

std::optional<std::string> DosForm(std::string_view part) {
  std::size_t dot = part.find('.');
  std::string_view base = TrimBlanks(part.substr(0, dot).substr(0, 8));
  std::string_view ext;
  if (dot != std::string_view::npos) ext = TrimBlanks(part.substr(dot + 1).substr(0, 3));
  if (base.empty() || !AllDosChars(base) || !AllDosChars(ext)) return std::nullopt;
  std::string form = AsciiUpper(base);
  if (!ext.empty()) form += "." + AsciiUpper(ext);
  return form;
}

std::optional<std::string> CreatedHostName(std::string_view part) {
  if (std::optional<std::string> form = DosForm(part)) return AsciiLower(*form);
  std::size_t dot = part.find('.');
  std::string_view base = TrimBlanks(part.substr(0, dot).substr(0, 8));
  std::string_view ext;
  if (dot != std::string_view::npos) ext = TrimBlanks(part.substr(dot + 1).substr(0, 3));
  if (base.empty() || base.front() == ' ' ||
      !std::all_of(base.begin(), base.end(), CreatableChar) ||
      !std::all_of(ext.begin(), ext.end(), CreatableChar))
    return std::nullopt;
  std::string name = AsciiLower(base);
  if (!ext.empty()) name += "." + AsciiLower(ext);
  // Names from the host's command line are UTF-8 already; typed ones are code page 437.
  return !Utf8FaultAt(name) ? name : Cp437ToUtf8(name);
}

bool IsScratchName(std::string_view hostName) {
  return hostName.substr(0, ScratchPrefix.size()) == ScratchPrefix;
}

std::string JoinHost(const std::string& directory, const std::string& name) {
  if (!directory.empty() && directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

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

// =============================================================================================
// Aliases and matching parts
// =============================================================================================

std::vector<DirEntry> NamedEntries(std::vector<std::string> hostNames) {
  std::vector<DirEntry> entries = PlainNamedEntries(std::move(hostNames));
  GiveAliases(entries);
  return entries;
}

std::vector<DirEntry> PlainNamedEntries(std::vector<std::string> hostNames) {
  std::sort(hostNames.begin(), hostNames.end());
  std::vector<DirEntry> entries;
  entries.reserve(hostNames.size());
  for (std::string& name : hostNames) entries.push_back(DirEntry{std::move(name), ""});

  // 8.3 host names keep their own name; where two differ only in case (the host tells them
  // apart, DOS does not), the first in host order keeps it and the others get aliases.
  std::unordered_set<std::string> taken;
  for (DirEntry& entry : entries) {
    if (!Plain83(entry.host)) continue;
    std::string upper = AsciiUpper(entry.host);
    if (taken.insert(upper).second) entry.dos = upper;
  }
  return entries;
}

void AliasParts(std::string_view name, std::string& base, std::string& ext) {
  std::size_t start = name.find_first_not_of('.');
  if (start == std::string_view::npos) start = name.size();
  std::size_t dot = name.rfind('.');
  base.clear();
  ext.clear();
  // No alias takes more than six characters of the name or three of the extension.
  if (dot != std::string_view::npos && dot > start) {
    base = KeepDosChars(name.substr(start, dot - start), 6);
    ext = KeepDosChars(name.substr(dot + 1), 3);
  } else {
    base = KeepDosChars(name.substr(start), 6);
  }
  if (base.empty()) base = "_";
}

std::string AliasExtension(std::string_view hostName) {
  std::string base, ext;
  AliasParts(hostName, base, ext);
  return ext;
}

void GiveAliases(std::vector<DirEntry>& entries) {
  std::unordered_set<std::string> taken;
  taken.reserve(2 * entries.size());
  for (const DirEntry& entry : entries)
    if (!entry.dos.empty()) taken.insert(entry.dos);
  // Aliases as VFAT makes them: the first valid characters of the name (leading dots dropped) and
  // of the last extension, "~" and the lowest free number, in host order. Names that begin alike
  // share one run of numbers; each run remembers where the last search ended (every number below
  // it was taken then and still is), so a directory of many such names is not searched anew from
  // ~1 for each of them.
  std::unordered_map<std::string, unsigned> nextNumber;  // by base (6 characters) "." extension
  for (DirEntry& entry : entries) {
    if (!entry.dos.empty()) continue;
    std::string base, ext;
    AliasParts(entry.host, base, ext);
    std::string run = base;
    run += '.';
    run += ext;
    unsigned& next = nextNumber.try_emplace(std::move(run), 1).first->second;
    for (unsigned number = next;; ++number) {
      std::string digits = "~" + std::to_string(number);
      std::string alias = base.substr(0, std::min<std::size_t>(6, 8 - digits.size())) + digits;
      if (!ext.empty()) alias += "." + ext;
      if (taken.insert(alias).second) {
        entry.dos = alias;
        next = number + 1;
        break;
      }
    }
  }
}

const DirEntry* MatchPart(const std::vector<DirEntry>& entries, std::string_view part) {
  std::string_view whole = TrimBlanks(part);
  if (!Plain83(whole)) {
    for (const DirEntry& entry : entries)
      if (AsciiUpper(entry.host) == whole) return &entry;
  }
  std::optional<std::string> form = DosForm(part);
  if (!form) return nullptr;
  for (const DirEntry& entry : entries)
    if (entry.dos == *form) return &entry;
  return nullptr;
}

bool PlainLookup(std::string_view part) {
  return Plain83(part) && part.find('~') == std::string_view::npos;
}

// =============================================================================================
// Full names
// =============================================================================================

namespace {

// The lexical normal form of a host name ("." and ".." steps resolved, slashes single); a final
// slash only when the name itself ends with one.
std::string LexicalNormal(std::string_view name) {
  std::string normal = std::filesystem::path(name).lexically_normal().string();
  bool slashGiven = !name.empty() && name.back() == '/';
  while (!slashGiven && normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

}  // namespace

std::string WithoutHostRoot(std::string_view name, std::initializer_list<std::string_view> roots) {
  std::string text(name);
  if (text.empty() || text[0] != '/') return text;
  std::string normal = LexicalNormal(text);
  for (std::string_view spelling : roots) {
    if (spelling.empty() || spelling[0] != '/') continue;
    std::string root = LexicalNormal(spelling);
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    if (root == "/") continue;
    if (std::optional<std::string> below = PathBelowRoot(normal, root)) return "/" + *below;
  }
  return text;
}

namespace {

// The drive letter a name begins with ("X:"), if any.
std::optional<char> DriveOf(std::string_view name) {
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
    return AsciiUpper(name[0]);
  return std::nullopt;
}

}  // namespace

// Only C: has a current directory below its root; the other drives are never entered.
bool FromCurrentDirectory(std::string_view name) {
  std::optional<char> drive = DriveOf(name);
  std::string_view rest = drive ? name.substr(2) : name;
  return drive.value_or('C') == 'C' && (rest.empty() || (rest[0] != '\\' && rest[0] != '/'));
}

FullName ExpandFrom(std::string_view name, const std::vector<std::string>& current) {
  std::string text(name);
  std::replace(text.begin(), text.end(), '/', '\\');
  FullName full;
  std::string_view rest = text;
  if (std::optional<char> drive = DriveOf(rest)) {
    full.drive = *drive;
    rest.remove_prefix(2);
  }
  if (FromCurrentDirectory(name)) full.parts = current;
  for (const std::string& piece : SplitOn(rest, '\\')) {
    if (piece.empty() || piece == ".") continue;
    if (piece == "..") {
      if (!full.parts.empty()) full.parts.pop_back();
      continue;
    }
    full.parts.push_back(AsciiUpper(piece));
  }
  full.trailingBackslash = !rest.empty() && rest.back() == '\\' && !full.parts.empty();
  return full;
}

std::string DosPath(char drive, const std::vector<std::string>& parts) {
  std::string path = std::string(1, drive) + ":\\";
  for (std::size_t i = 0; i < parts.size(); ++i) path += (i ? "\\" : "") + parts[i];
  return path;
}

std::uint16_t DriveResult(char drive, std::uint16_t otherDrive) {
  if (drive == 'C') return 0;
  if (drive == 'A' || drive == 'B') return dos_error::DriveNotReady;
  return otherDrive;
}

// =============================================================================================
// Wildcards
// =============================================================================================

std::string FcbForm(std::string_view name) {
  if (name == "." || name == "..") return std::string(name) + std::string(11 - name.size(), ' ');
  std::size_t dot = name.find('.');
  std::string_view parts[2] = {name.substr(0, dot),
                               dot == std::string_view::npos ? "" : name.substr(dot + 1)};
  std::string fcb;
  for (int p = 0; p < 2; ++p) {
    std::size_t width = p == 0 ? 8 : 3;
    std::string field;
    for (char c : parts[p]) {
      if (field.size() == width) break;
      if (c == '*') {
        field.append(width - field.size(), '?');
        break;
      }
      field += c;
    }
    field.append(width - field.size(), ' ');
    fcb += AsciiUpper(field);
  }
  return fcb;
}

bool FcbMatches(const std::string& patternFcb, const std::string& nameFcb) {
  for (std::size_t i = 0; i < 11; ++i)
    if (patternFcb[i] != '?' && patternFcb[i] != nameFcb[i]) return false;
  return true;
}

}  // namespace dos

// =============================================================================================
// The service
// =============================================================================================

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
