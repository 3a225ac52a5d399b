// Key scripts (the keys a headless machine types) and the machine's settings from the environment
// (VELDOR_KEYS, _SCREEN, _ADAPTER, _HEAP, _ROOT), with the command line's names held to drive C:.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/internal.h"

namespace veldor::pc {

namespace {

struct NamedKey {
  const char* name;
  Key key;
};

// Cursor and editing keys come as the enhanced keyboard's separate keys (E0h); function keys
// have character code 00h.
constexpr NamedKey NamedKeys[] = {
    {"enter", {ascii::Enter, scan::Enter}},
    {"esc", {ascii::Esc, scan::Esc}},
    {"tab", {ascii::Tab, scan::Tab}},
    {"bs", {ascii::Backspace, scan::Backspace}},
    {"up", {GreyKeyCode, scan::Up}},
    {"down", {GreyKeyCode, scan::Down}},
    {"left", {GreyKeyCode, scan::Left}},
    {"right", {GreyKeyCode, scan::Right}},
    {"pgup", {GreyKeyCode, scan::PgUp}},
    {"pgdn", {GreyKeyCode, scan::PgDn}},
    {"home", {GreyKeyCode, scan::Home}},
    {"end", {GreyKeyCode, scan::End}},
    {"ins", {GreyKeyCode, scan::Ins}},
    {"del", {GreyKeyCode, scan::Del}},
    {"c-left", {GreyKeyCode, scan::CtrlLeft}},
    {"c-right", {GreyKeyCode, scan::CtrlRight}},
    {"f1", {0x00, scan::F1}},
    {"f2", {0x00, scan::F2}},
    {"f3", {0x00, scan::F3}},
    {"f4", {0x00, scan::F4}},
    {"f5", {0x00, scan::F5}},
    {"f6", {0x00, scan::F6}},
    {"f7", {0x00, scan::F7}},
    {"f8", {0x00, scan::F8}},
    {"f9", {0x00, scan::F9}},
    {"f10", {0x00, scan::F10}},
    {"c-break", {0x00, 0x00, true}},
    {"lt", {'<', 0x33}},
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = AsciiLower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Two hex digits, exactly.
std::optional<std::uint8_t> HexByte(std::string_view text) {
  if (text.size() != 2) return std::nullopt;
  int high = HexDigit(text[0]), low = HexDigit(text[1]);
  if (high < 0 || low < 0) return std::nullopt;
  return static_cast<std::uint8_t>(high * 16 + low);
}

// The name between the angle brackets: a key name, xHH or xHH:SS.
std::optional<Key> NamedKeyFor(std::string_view name) {
  std::string lower = AsciiLower(name);
  for (const NamedKey& named : NamedKeys)
    if (lower == named.name) return named.key;
  if (lower.size() < 2 || lower[0] != 'x') return std::nullopt;
  std::string_view codes = std::string_view(lower).substr(1);
  std::size_t colon = codes.find(':');
  auto ch = HexByte(codes.substr(0, colon));
  if (!ch) return std::nullopt;
  if (colon == std::string_view::npos) return Key{*ch, 0};
  auto scan = HexByte(codes.substr(colon + 1));
  if (!scan) return std::nullopt;
  return Key{*ch, *scan};
}

std::string HexBytes(std::string_view bytes) {
  static const char hex[] = "0123456789ABCDEF";
  std::string text;
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    if (!text.empty()) text += ' ';
    text += hex[b >> 4];
    text += hex[b & 0x0F];
  }
  return text;
}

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
  std::string normal = fs::path(path).lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

// True when the absolute normal path `path` is `root` or lies below it.
bool Below(const std::string& path, const std::string& root) {
  if (root == "/") return !path.empty() && path[0] == '/';
  return path.compare(0, root.size(), root) == 0 &&
         (path.size() == root.size() || path[root.size()] == '/');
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
  std::vector<std::string> forms = {Normal(name)};
  std::error_code failed;
  fs::path real = fs::weakly_canonical(name, failed);
  if (!failed) forms.push_back(Normal(real.string()));
  for (const std::string& form : forms)
    for (const std::string* spelling : {&root.canonical, &root.given})
      if (!spelling->empty() && Below(form, *spelling)) return true;
  return false;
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
                   std::string* why) {
  RootSpellings root;
  std::error_code failed;
  fs::path canonical = fs::canonical(setting, failed);
  root.canonical = failed ? Normal(setting) : Normal(canonical.string());
  if (!setting.empty() && setting[0] == '/') root.given = Normal(setting);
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
      bool known = ::getcwd(buffer, sizeof buffer) != nullptr;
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

std::uint8_t ScanCodeFor(std::uint8_t ch) {
  // US layout, set 1: each row of the keyboard with its unshifted and shifted characters.
  static constexpr struct {
    const char* keys;
    const char* shifted;
    std::uint8_t first;
  } rows[] = {
      {"1234567890-=", "!@#$%^&*()_+", 0x02},
      {"qwertyuiop[]", "QWERTYUIOP{}", 0x10},
      {"asdfghjkl;'`", "ASDFGHJKL:\"~", 0x1E},
      {"\\zxcvbnm,./", "|ZXCVBNM<>?", 0x2B},
  };
  if (ch == ' ') return scan::Space;
  if (ch == ascii::Esc) return scan::Esc;
  if (ch == ascii::Backspace) return scan::Backspace;
  if (ch == ascii::Tab) return scan::Tab;
  if (ch == ascii::Enter) return scan::Enter;
  if (ch == 0x1C) return ScanCodeFor('\\');                                 // Ctrl+Backslash
  if (ch == 0x1D) return ScanCodeFor(']');                                  // Ctrl+]
  if (ch == 0x1E) return ScanCodeFor('6');                                  // Ctrl+6
  if (ch == 0x1F) return ScanCodeFor('-');                                  // Ctrl+-
  if (ch >= 0x01 && ch <= 0x1A) ch = static_cast<std::uint8_t>(ch + 0x60);  // Ctrl+letter
  for (const auto& row : rows)
    for (std::size_t i = 0; row.keys[i] != '\0'; ++i)
      if (static_cast<std::uint8_t>(row.keys[i]) == ch ||
          static_cast<std::uint8_t>(row.shifted[i]) == ch)
        return static_cast<std::uint8_t>(row.first + i);
  return 0;
}

std::optional<std::string> ReadKeyScript(const std::string& name, std::string* why) {
  std::FILE* in = std::fopen(name.c_str(), "rb");
  if (in == nullptr) {
    *why = std::strerror(errno);
    return std::nullopt;
  }
  std::string text;
  char buffer[4096];
  std::size_t got;
  bool tooLong = false;
  errno = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
    if (got > MaxKeyScriptBytes - text.size()) {
      tooLong = true;
      break;
    }
    text.append(buffer, got);
  }
  int error = !tooLong && std::ferror(in) ? (errno != 0 ? errno : EIO) : 0;
  std::fclose(in);
  if (tooLong) {
    *why = "it holds more than " + std::to_string(MaxKeyScriptBytes) + " bytes";
    return std::nullopt;
  }
  if (error != 0) {
    *why = std::strerror(error);
    return std::nullopt;
  }
  return text;
}

std::optional<std::vector<ScriptKey>> ParseKeyScript(std::string_view script, std::string* error) {
  auto refuse = [&](std::string_view token, const std::string& why) {
    if (error != nullptr) *error = "bad key script token \"" + std::string(token) + "\": " + why;
    return std::nullopt;
  };
  std::vector<ScriptKey> keys;
  std::size_t at = 0;
  while (at < script.size()) {
    char c = script[at];
    if (c == '\n' || c == '\r') {
      ++at;
      continue;
    }
    if (c == '<') {
      std::size_t close = script.find('>', at);
      std::size_t nextOpen = script.find('<', at + 1);
      if (close == std::string_view::npos ||
          (nextOpen != std::string_view::npos && nextOpen < close)) {
        std::size_t end = std::min(nextOpen, script.size());
        return refuse(script.substr(at, end - at), "no closing '>' (write <lt> for a '<')");
      }
      std::string_view token = script.substr(at, close - at + 1);
      auto key = NamedKeyFor(token.substr(1, token.size() - 2));
      if (!key) return refuse(token, "unknown key name");
      keys.push_back({*key, std::string(token)});
      at = close + 1;
      continue;
    }
    std::size_t length = 0;
    auto code = DecodeUtf8(script.substr(at), &length);
    if (!code) return refuse(HexBytes(script.substr(at, 1)), "not UTF-8");
    std::string_view token = script.substr(at, length);
    auto byte = UnicodeToCp437(*code);
    if (!byte) return refuse(token, "no such character in code page 437");
    keys.push_back({Key{*byte, ScanCodeFor(*byte)}, std::string(token)});
    at += length;
  }
  return keys;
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
