// The machine's settings from the environment (VELDOR_KEYS, _SCREEN, _ADAPTER, _HEAP, _ROOT), with
// the command line's host names held to drive C:.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/internal.h"

namespace veldor::pc {

namespace {

std::optional<std::string> Variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// =============================================================================================
// Host names on the command line against drive C:
// =============================================================================================

namespace fs = std::filesystem;

// The lexical normal form of an absolute path: no ".", "..", repeated or final slashes.
std::string Normal(const std::string& path) {
  // A name with no "." or ".." part and no doubled slash is its own normal form, final slashes
  // aside: most names of a long command line, taken without building a path of parts.
  if (path.find("/.") == std::string::npos && path.find("//") == std::string::npos &&
      (path.empty() || path[0] != '.')) {
    std::string normal = path;
    while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
    return normal;
  }
  std::string normal = fs::path(path).lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

// The host directory of drive C: in the two spellings a host name may reach it by: its
// canonical form (no links) and the form the setting gave (which may lead through a link).
struct RootSpellings {
  std::string canonical, given;
};

// True when the absolute host name `name` lies on drive C:, by its lexical normal form or by
// where its longest existing prefix really is (a name whose last parts do not exist yet counts
// by the directory it would be made in).
bool OnDriveC(const std::string& name, const RootSpellings& root) {
  auto below = [&](const std::string& form) {
    return PathBelowRoot(form, root.canonical) || PathBelowRoot(form, root.given);
  };
  // The lexical form settles most names without a look at the disk; only a name outside by its
  // spelling is followed through its links (a look at each of its parts).
  if (below(Normal(name))) return true;
  std::error_code failed;
  fs::path real = fs::weakly_canonical(name, failed);
  return !failed && below(Normal(real.string()));
}

// Drive C:'s spellings for a setting, worked out once a run: a batch checks every name of a long
// command line against them.
const RootSpellings& SpellingsOf(const std::string& setting) {
  static std::string known;
  static RootSpellings root;
  static bool made = false;
  if (made && known == setting) return root;
  std::error_code failed;
  fs::path canonical = fs::canonical(setting, failed);
  root.canonical = failed ? Normal(setting) : Normal(canonical.string());
  root.given = !setting.empty() && setting[0] == '/' ? Normal(setting) : std::string();
  known = setting;
  made = true;
  return root;
}

// A name the DOS view takes against the current directory: neither a host name from "/", nor
// one from the root of a drive or of the current drive ("C:..." or "\...").
bool RelativeToWorkingDirectory(const std::string& name) {
  if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
  bool drive =
      name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0])) != 0;
  return !drive;
}

}  // namespace

// Refuses the first name that would lead off drive C:, the reason in *why: a host
// name outside the root (which the DOS view would otherwise take below C:\), or a relative name
// while the working directory lies outside the root (which the DOS view would take from C:\).
bool NamesOnDriveC(const std::vector<std::string>& arguments, const std::string& setting,
                   std::string* why, const std::string& working) {
  const RootSpellings& root = SpellingsOf(setting);
  if (root.canonical == "/" || root.given == "/") return true;
  const std::string where = " lies outside drive C: (VELDOR_ROOT is " + setting + ")";
  const std::string only = "; only files under it can be reached";

  bool workingChecked = false;  // the working directory is looked at for the first relative name
  for (const std::string& name : arguments) {
    if (!name.empty() && name[0] == '/') {
      if (!OnDriveC(name, root)) {
        *why = name;
        why->append(where).append(only);
        return false;
      }
    } else if (RelativeToWorkingDirectory(name) && !workingChecked) {
      workingChecked = true;
      char buffer[PATH_MAX];
      if (!working.empty()) std::snprintf(buffer, sizeof buffer, "%s", working.c_str());
      bool known = !working.empty() || ::getcwd(buffer, sizeof buffer) != nullptr;
      if (!known || !OnDriveC(buffer, root)) {
        *why = name;
        why->append(" is taken from the working directory ")
            .append(known ? buffer : "(unknown)")
            .append(", which")
            .append(where)
            .append("; name the file by a path under the root, or start in a directory under it");
        return false;
      }
    }
  }
  return true;
}

std::optional<MachineConfig> ConfigFromEnvironment(const std::vector<std::string>& arguments,
                                                   std::string* error) {
  auto refuse = [&](const std::string& why) {
    if (error != nullptr) *error = why;
    return std::nullopt;
  };
  MachineConfig config;
  config.exitUnwinds = false;  // the program ends as DOS ends a process
  config.arguments = arguments;

  if (auto keys = Variable("VELDOR_KEYS")) {
    config.headless = true;
    std::string script = *keys;
    if (!script.empty() && script[0] == '@') {
      std::string file = script.substr(1);
      std::string why;
      std::optional<std::string> text = ReadKeyScript(file, &why);
      if (!text) return refuse("VELDOR_KEYS: cannot read the key script file " + file + ": " + why);
      script = std::move(*text);
    }
    std::string why;
    auto parsed = ParseKeyScript(script, &why);
    if (!parsed) return refuse("VELDOR_KEYS: " + why);
    config.keys = std::move(*parsed);
  } else {
    config.headless = false;
  }

  // An empty setting counts as no setting.
  if (auto screen = Variable("VELDOR_SCREEN")) config.screenLog = *screen;

  if (auto adapter = Variable("VELDOR_ADAPTER"); adapter && !adapter->empty()) {
    std::string lower = AsciiLower(*adapter);
    if (lower == "colour" || lower == "color") {
      config.adapter = Adapter::Colour;
    } else if (lower == "mono") {
      config.adapter = Adapter::Mono;
    } else {
      return refuse("VELDOR_ADAPTER must be colour or mono, not \"" + *adapter + "\"");
    }
  }

  if (auto heap = Variable("VELDOR_HEAP"); heap && !heap->empty()) {
    bool digits =
        std::all_of(heap->begin(), heap->end(), [](char c) { return c >= '0' && c <= '9'; });
    constexpr unsigned long long largest = 0x7FFFFFFF;
    if (!digits || heap->size() > 10 || std::stoull(*heap) > largest)
      return refuse("VELDOR_HEAP must be a number of bytes from 0 to " + std::to_string(largest) +
                    ", not \"" + *heap + "\"");
    config.heapBytes = static_cast<std::uint32_t>(std::stoull(*heap));
  }

  if (auto root = Variable("VELDOR_ROOT"); root && !root->empty()) {
    std::error_code failed;
    if (!std::filesystem::is_directory(*root, failed))
      return refuse("VELDOR_ROOT must name a directory: \"" + *root + "\" is none");
    config.root = *root;
    std::string why;
    if (!NamesOnDriveC(config.arguments, config.root, &why)) return refuse(why);
  }
  return config;
}

}  // namespace veldor::pc
