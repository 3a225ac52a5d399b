// Key scripts: the keys a headless machine types, their names and the scan codes of typed
// characters, and the reading of a key script file.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/internal.h"

namespace veldor::pc {

namespace {

// Turns key script text into the list of keys that a scripted run types. ReadKeyScript only
// fetches a file's bytes; ParseKeyScript walks such text from front to back and appends one
// ScriptKey per token. Bracketed tokens go through NamedKeyFor, which tries the name table first
// and raw hex codes second, while plain characters become a code page 437 byte whose scan code
// ScanCodeFor finds. The first bad token ends the parse, and the keys gathered so far are dropped.
// Nothing here keeps state between calls.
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
  // Lower-casing here lets one lower-case table and one 'x' test serve every spelling, so <PgUp>
  // and <X1B> both work.
  std::string lower = AsciiLower(name);
  for (const NamedKey& named : NamedKeys)
    if (lower == named.name) return named.key;
  if (lower.size() < 2 || lower[0] != 'x') return std::nullopt;
  std::string_view codes = std::string_view(lower).substr(1);
  std::size_t colon = codes.find(':');
  auto ch = HexByte(codes.substr(0, colon));
  if (!ch) return std::nullopt;
  // Without a colon the scan code is 0, not looked up: <x41> gives 41h with scan 0, whereas a
  // typed A gets 1Eh.
  if (colon == std::string_view::npos) return Key{*ch, 0};
  auto scan = HexByte(codes.substr(colon + 1));
  if (!scan) return std::nullopt;
  return Key{*ch, *scan};
}

// Goes through unsigned char because a plain char of 80h and above may be negative, and its
// shifted value would then index outside the digits.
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

}  // namespace

std::uint8_t ScanCodeFor(std::uint8_t ch) {
  // US layout, set 1: each row of the keyboard with its unshifted and shifted characters.
  static constexpr struct {
    // Both strings of a row must have the same length, since the search is bounded by `keys` alone
    // but reads `shifted` at the same index.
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
  // Ctrl+A, 01h, becomes 61h, 'a', which is found at index 0 of the third row and so gives 1Eh.
  if (ch >= 0x01 && ch <= 0x1A) ch = static_cast<std::uint8_t>(ch + 0x60);  // Ctrl+letter
  for (const auto& row : rows)
    for (std::size_t i = 0; row.keys[i] != '\0'; ++i)
      if (static_cast<std::uint8_t>(row.keys[i]) == ch ||
          static_cast<std::uint8_t>(row.shifted[i]) == ch)
        return static_cast<std::uint8_t>(row.first + i);
  // No key of this layout types the character, as with the accented letters of code page 437.
  return 0;
}

// Unlike ParseKeyScript's `error`, `why` must not be null: every failure writes through it.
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
    // Written as a subtraction, which cannot wrap because `text` never grows past the limit. A
    // file of exactly MaxKeyScriptBytes is accepted; one more byte is refused.
    if (got > MaxKeyScriptBytes - text.size()) {
      tooLong = true;
      break;
    }
    text.append(buffer, got);
  }
  // fread returns 0 both at the end and on an error, so ferror decides. The error is saved before
  // fclose, which ends the stream and may change errno; EIO stands in when errno was left at 0.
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
    // A line break types nothing, so a script can be wrapped freely; the Enter key has to be
    // written <enter>.
    if (c == '\n' || c == '\r') {
      ++at;
      continue;
    }
    if (c == '<') {
      std::size_t close = script.find('>', at);
      // A second '<' before the '>' means the first was never closed: "<up<down>" is refused as
      // "<up" rather than looked up as "up<down".
      std::size_t nextOpen = script.find('<', at + 1);
      if (close == std::string_view::npos ||
          (nextOpen != std::string_view::npos && nextOpen < close)) {
        // With no further '<', nextOpen is npos, and the minimum makes the quoted token run to the
        // end of the script.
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
    Utf8Step step = NextUtf8(script.substr(at));
    // A character cut off at the end of the script is refused too, as no more text will follow.
    // Only its first byte is reported, in hex, since it may not be printable.
    if (step.kind != Utf8Step::Valid) return refuse(HexBytes(script.substr(at, 1)), "not UTF-8");
    std::string_view token = script.substr(at, step.length);
    auto byte = UnicodeToCp437(step.code);
    if (!byte) return refuse(token, "no such character in code page 437");
    // The scan code is looked up from the code page byte, not the Unicode value: é becomes 82h
    // with scan code 0.
    keys.push_back({Key{*byte, ScanCodeFor(*byte)}, std::string(token)});
    at += step.length;
  }
  return keys;
}

}  // namespace veldor::pc
