// Key decoder: terminal byte sequences to PC keys (character code and scan code), with the
// escape-sequence families of xterm, tmux, screen, rxvt and the Linux console.
#include "platform/keydecode.h"

#include <vector>

#include "platform/internal.h"

namespace veldor::pc {

namespace {

// Modifier flags as xterm encodes them in a parameter: value - 1 = Shift 1, Alt 2, Ctrl 4.
constexpr int ModShift = 1, ModAlt = 2, ModCtrl = 4;

// The grey cursor and editing keys with their plain and Ctrl scan codes.
enum class Grey6 { Up, Down, Left, Right, Home, End, PgUp, PgDn, Ins, Del };

Key GreyKey(Grey6 which, int mods) {
  struct Codes {
    std::uint8_t plain, ctrl;
  };
  static constexpr Codes codes[] = {{scan::Up, scan::CtrlUp},     {scan::Down, scan::CtrlDown},
                                    {scan::Left, scan::CtrlLeft}, {scan::Right, scan::CtrlRight},
                                    {scan::Home, scan::CtrlHome}, {scan::End, scan::CtrlEnd},
                                    {scan::PgUp, scan::CtrlPgUp}, {scan::PgDn, scan::CtrlPgDn},
                                    {scan::Ins, scan::CtrlIns},   {scan::Del, scan::CtrlDel}};
  const Codes& c = codes[static_cast<int>(which)];
  return Key{GreyKeyCode, (mods & ModCtrl) != 0 ? c.ctrl : c.plain};
}

// F1..F10 (n = 1..10): 00h and 3Bh..44h; Shift, Ctrl and Alt give the PC's shifted codes.
Key FunctionKey(int n, int mods) {
  int code = scan::F1 + n - 1;
  if ((mods & ModCtrl) != 0) {
    code = scan::CtrlF1 + n - 1;
  } else if ((mods & ModAlt) != 0) {
    code = scan::AltF1 + n - 1;
  } else if ((mods & ModShift) != 0) {
    code = scan::ShiftF1 + n - 1;
  }
  return Key{0x00, static_cast<std::uint8_t>(code)};
}

// What one attempt to decode the front of the pending bytes gave.
struct Match {
  enum Kind { Incomplete, Done } kind = Incomplete;
  std::size_t length = 0;  // bytes used (Done)
  std::optional<Key> key;  // nullopt: a sequence that means nothing here, dropped
};

Match DoneWith(std::size_t length, std::optional<Key> key) {
  return Match{Match::Done, length, key};
}

// The key of a cursor or function key final byte (after ESC [ params or ESC O), or nullopt.
std::optional<Key> FinalKey(std::uint8_t final, int mods) {
  switch (final) {
    case 'A':
      return GreyKey(Grey6::Up, mods);
    case 'B':
      return GreyKey(Grey6::Down, mods);
    case 'C':
      return GreyKey(Grey6::Right, mods);
    case 'D':
      return GreyKey(Grey6::Left, mods);
    case 'H':
      return GreyKey(Grey6::Home, mods);
    case 'F':
      return GreyKey(Grey6::End, mods);
    case 'P':
      return FunctionKey(1, mods);
    case 'Q':
      return FunctionKey(2, mods);
    case 'R':
      return FunctionKey(3, mods);
    case 'S':
      return FunctionKey(4, mods);
    default:
      return std::nullopt;
  }
}

// ESC [ n ~ (vt220 style, used by xterm, tmux, screen, rxvt and the Linux console).
std::optional<Key> TildeKey(int n, int mods) {
  switch (n) {
    case 1:
    case 7:
      return GreyKey(Grey6::Home, mods);
    case 2:
      return GreyKey(Grey6::Ins, mods);
    case 3:
      return GreyKey(Grey6::Del, mods);
    case 4:
    case 8:
      return GreyKey(Grey6::End, mods);
    case 5:
      return GreyKey(Grey6::PgUp, mods);
    case 6:
      return GreyKey(Grey6::PgDn, mods);
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return FunctionKey(n - 10, mods);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return FunctionKey(n - 11, mods);
    default:
      return std::nullopt;
  }
}

// Longest control sequence kept waiting for its final byte; anything longer is noise.
constexpr std::size_t MaxSequence = 32;

// ESC [ ...: CSI sequences, including the Linux console's ESC [ [ A..E for F1..F5.
Match DecodeCsi(std::string_view b) {
  if (b.size() < 3) return {};
  if (b[2] == '[') {
    if (b.size() < 4) return {};
    auto f = static_cast<std::uint8_t>(b[3]);
    if (f >= 'A' && f <= 'E') return DoneWith(4, FunctionKey(f - 'A' + 1, 0));
    return DoneWith(4, std::nullopt);
  }
  std::size_t i = 2;
  std::vector<int> params(1, -1);
  while (i < b.size() && static_cast<std::uint8_t>(b[i]) >= 0x30 &&
         static_cast<std::uint8_t>(b[i]) <= 0x3F) {
    char c = b[i];
    if (c >= '0' && c <= '9') {
      int& p = params.back();
      p = (p < 0 ? 0 : p) * 10 + (c - '0');
      if (p > 9999) p = 9999;
    } else if (c == ';') {
      params.push_back(-1);
    }
    ++i;
  }
  while (i < b.size() && static_cast<std::uint8_t>(b[i]) >= 0x20 &&
         static_cast<std::uint8_t>(b[i]) <= 0x2F) {
    ++i;
  }
  if (i >= b.size()) {
    if (b.size() > MaxSequence) return DoneWith(b.size(), std::nullopt);
    return {};
  }
  auto final = static_cast<std::uint8_t>(b[i]);
  std::size_t length = i + 1;
  if (final < 0x40 || final > 0x7E) return DoneWith(i, std::nullopt);  // broken: drop the prefix

  // xterm puts the modifier in the second parameter (ESC [1;5D); old xterm in the only one
  // (ESC [5D).
  int mods = 0;
  int modParam = params.size() >= 2 ? params[1] : (params[0] > 1 ? params[0] : -1);
  if (modParam > 1) mods = modParam - 1;

  switch (final) {
    case '~':
      return DoneWith(length, TildeKey(params[0], params.size() >= 2 ? mods : 0));
    case '^':
      return DoneWith(length, TildeKey(params[0], ModCtrl));  // rxvt Ctrl
    case '$':
      return DoneWith(length, TildeKey(params[0], ModShift));  // rxvt Shift
    case '@':
      return DoneWith(length, TildeKey(params[0], ModCtrl | ModShift));
    case 'Z':
      return DoneWith(length, Key{0x00, scan::Tab});  // Shift+Tab
    case 'a':
      return DoneWith(length, GreyKey(Grey6::Up, ModShift));  // rxvt Shift+arrows
    case 'b':
      return DoneWith(length, GreyKey(Grey6::Down, ModShift));
    case 'c':
      return DoneWith(length, GreyKey(Grey6::Right, ModShift));
    case 'd':
      return DoneWith(length, GreyKey(Grey6::Left, ModShift));
    default:
      return DoneWith(length, FinalKey(final, mods));
  }
}

// ESC O ...: SS3 sequences (application cursor keys, F1..F4, rxvt Ctrl+arrows, keypad).
Match DecodeSs3(std::string_view b) {
  std::size_t i = 2;
  int mods = 0;
  while (i < b.size() && b[i] >= '0' && b[i] <= '9') {
    mods = mods * 10 + (b[i] - '0');
    if (mods > 99) mods = 99;
    ++i;
  }
  if (i >= b.size()) return {};
  mods = mods > 1 ? mods - 1 : 0;  // ESC O5D: the modifier before the final byte
  auto final = static_cast<std::uint8_t>(b[i]);
  std::size_t length = i + 1;
  switch (final) {
    case 'a':
      return DoneWith(length, GreyKey(Grey6::Up, ModCtrl));  // rxvt Ctrl+arrows
    case 'b':
      return DoneWith(length, GreyKey(Grey6::Down, ModCtrl));
    case 'c':
      return DoneWith(length, GreyKey(Grey6::Right, ModCtrl));
    case 'd':
      return DoneWith(length, GreyKey(Grey6::Left, ModCtrl));
    case 'M':
      return DoneWith(length, Key{ascii::Enter, scan::Enter});  // keypad Enter
    default:
      break;
  }
  // Keypad in application mode: ESC O j..y are * + , - . / 0..9.
  if (final >= 'j' && final <= 'y') {
    static constexpr char keypad[] = "*+,-./0123456789";
    auto ch = static_cast<std::uint8_t>(keypad[final - 'j']);
    return DoneWith(length, Key{ch, ScanCodeFor(ch)});
  }
  return DoneWith(length, FinalKey(final, mods));
}

// A UTF-8 sequence at the front: its code page 437 key, or dropped when it has none.
Match DecodeUtf8(std::string_view b) {
  auto lead = static_cast<std::uint8_t>(b[0]);
  std::size_t need;
  char32_t cp;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 3;
    cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 4;
    cp = lead & 0x07;
  } else {
    return DoneWith(1, std::nullopt);  // stray continuation byte or invalid lead
  }
  for (std::size_t i = 1; i < need; ++i) {
    if (i >= b.size()) return {};
    auto c = static_cast<std::uint8_t>(b[i]);
    if ((c & 0xC0) != 0x80) return DoneWith(i, std::nullopt);  // cut short: drop what came
    cp = (cp << 6) | (c & 0x3F);
  }
  bool valid = (need == 3 && cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) ||
               (need == 4 && cp >= 0x10000 && cp <= 0x10FFFF) || need == 2;
  if (!valid) return DoneWith(need, std::nullopt);
  std::optional<std::uint8_t> byte = UnicodeToCp437(cp);
  if (!byte) return DoneWith(need, std::nullopt);
  return DoneWith(need, Key{*byte, ScanCodeFor(*byte)});
}

Match DecodeFront(std::string_view b, bool utf8) {
  auto c = static_cast<std::uint8_t>(b[0]);
  if (c == ascii::Esc) {
    if (b.size() < 2) return {};
    if (b[1] == '[') return DecodeCsi(b);
    if (b[1] == 'O') return DecodeSs3(b);
    return DoneWith(1, Key{ascii::Esc, scan::Esc});  // Esc, then the next byte on its own
  }
  switch (c) {
    case 0x03:
      return DoneWith(1, Key{0, 0, true});  // Ctrl+C: Ctrl+Break
    case 0x08:
    case 0x7F:
      return DoneWith(1, Key{ascii::Backspace, scan::Backspace});
    case 0x09:
      return DoneWith(1, Key{ascii::Tab, scan::Tab});
    case 0x0A:
    case 0x0D:
      return DoneWith(1, Key{ascii::Enter, scan::Enter});
    case 0x00:
      return DoneWith(1, Key{0x00, 0x03});  // Ctrl+Space: the PC's Ctrl+2
    default:
      break;
  }
  if (c < 0x80) return DoneWith(1, Key{c, ScanCodeFor(c)});
  if (!utf8) return DoneWith(1, std::nullopt);
  return DecodeUtf8(b);
}

}  // namespace

KeyDecoder::KeyDecoder(bool utf8, std::int64_t escapeDelayMs)
    : utf8_(utf8), escapeDelayMs_(escapeDelayMs) {}

void KeyDecoder::Feed(std::string_view bytes, std::int64_t nowMs) {
  if (bytes.empty()) return;
  pending_.append(bytes);
  lastByteMs_ = nowMs;
  Decode(nowMs);
}

void KeyDecoder::Decode(std::int64_t nowMs) {
  while (!pending_.empty()) {
    Match m = DecodeFront(pending_, utf8_);
    if (m.kind == Match::Incomplete) {
      if (nowMs - lastByteMs_ < escapeDelayMs_) return;
      // The rest never came: a lone Esc is the Esc key; a cut-off sequence or character is
      // dropped whole, so none of its bytes turn into typed characters.
      if (pending_.size() == 1 && static_cast<std::uint8_t>(pending_[0]) == ascii::Esc) {
        keys_.push_back(Key{ascii::Esc, scan::Esc});
      }
      pending_.clear();
      return;
    }
    if (m.key) keys_.push_back(*m.key);
    pending_.erase(0, m.length);
  }
}

std::optional<Key> KeyDecoder::Take(std::int64_t nowMs) {
  if (keys_.empty()) Decode(nowMs);
  if (keys_.empty()) return std::nullopt;
  Key k = keys_.front();
  keys_.pop_front();
  return k;
}

std::optional<std::int64_t> KeyDecoder::Deadline() const {
  if (!keys_.empty()) return lastByteMs_;
  if (pending_.empty()) return std::nullopt;
  return lastByteMs_ + escapeDelayMs_;
}

}  // namespace veldor::pc
