// Key decoder: terminal byte sequences to PC keys (character code and scan code), with the
// escape-sequence families of xterm, tmux, screen, rxvt and the Linux console, keys held with Alt
// (ESC and the key, the 8th bit, or a modifier parameter) and the escape delay.
#include "platform/keydecode.h"

#include <vector>

#include "platform/internal.h"

namespace veldor::pc {

namespace {

// Modifier flags as xterm encodes them in a parameter: value - 1 = Shift 1, Alt 2, Ctrl 4,
// Meta 8 (which terminals send for the Alt key too).
constexpr int ModShift = 1, ModAlt = 2, ModCtrl = 4, ModMeta = 8;

bool HasAlt(int mods) {
  return (mods & (ModAlt | ModMeta)) != 0;
}

constexpr Key EscKey{ascii::Esc, scan::Esc};

// The grey cursor and editing keys with their plain, Ctrl and Alt scan codes.
enum class Grey6 { Up, Down, Left, Right, Home, End, PgUp, PgDn, Ins, Del };

Key GreyKey(Grey6 which, int mods) {
  struct Codes {
    std::uint8_t plain, ctrl, alt;
  };
  static constexpr Codes codes[] = {
      {scan::Up, scan::CtrlUp, scan::AltUp},       {scan::Down, scan::CtrlDown, scan::AltDown},
      {scan::Left, scan::CtrlLeft, scan::AltLeft}, {scan::Right, scan::CtrlRight, scan::AltRight},
      {scan::Home, scan::CtrlHome, scan::AltHome}, {scan::End, scan::CtrlEnd, scan::AltEnd},
      {scan::PgUp, scan::CtrlPgUp, scan::AltPgUp}, {scan::PgDn, scan::CtrlPgDn, scan::AltPgDn},
      {scan::Ins, scan::CtrlIns, scan::AltIns},    {scan::Del, scan::CtrlDel, scan::AltDel}};
  const Codes& c = codes[static_cast<int>(which)];
  if ((mods & ModCtrl) != 0) return Key{GreyKeyCode, c.ctrl};
  // With Alt the grey keys come as 00h, as every Alt key does.
  if (HasAlt(mods)) return Key{0x00, c.alt};
  return Key{GreyKeyCode, c.plain};
}

// F1..F10 (n = 1..10): 00h and 3Bh..44h; Shift, Ctrl and Alt give the PC's shifted codes.
Key FunctionKey(int n, int mods) {
  int code = scan::F1 + n - 1;
  if ((mods & ModCtrl) != 0) {
    code = scan::CtrlF1 + n - 1;
  } else if (HasAlt(mods)) {
    code = scan::AltF1 + n - 1;
  } else if ((mods & ModShift) != 0) {
    code = scan::ShiftF1 + n - 1;
  }
  return Key{0x00, static_cast<std::uint8_t>(code)};
}

// The key of one ASCII byte typed on its own.
Key PlainKey(std::uint8_t c) {
  switch (c) {
    case 0x03:
      return Key{0, 0, true};  // Ctrl+C: Ctrl+Break
    case 0x08:
    case 0x7F:
      return Key{ascii::Backspace, scan::Backspace};
    case 0x09:
      return Key{ascii::Tab, scan::Tab};
    case 0x0A:
    case 0x0D:
      return Key{ascii::Enter, scan::Enter};
    case 0x00:
      return Key{0x00, 0x03};  // Ctrl+Space: the PC's Ctrl+2
    default:
      return Key{c, ScanCodeFor(c)};
  }
}

// The key an ASCII byte gives with Alt held: the PC's extended key (00h and the Alt scan code),
// which no field types and no menu takes. Alt+Space is a blank on the PC too. nullopt for a
// byte the PC has no Alt key for (the other control characters).
std::optional<Key> AltKey(std::uint8_t c) {
  switch (c) {
    case ' ':
      return Key{' ', scan::Space};
    case 0x08:
    case 0x7F:
      return Key{0x00, scan::AltBackspace};
    case 0x09:
      return Key{0x00, scan::AltTab};
    case 0x0A:
    case 0x0D:
      return Key{0x00, scan::AltEnter};
    case ascii::Esc:
      return Key{0x00, scan::AltEsc};
    default:
      break;
  }
  if (c < 0x21 || c > 0x7E) return std::nullopt;
  std::uint8_t code = ScanCodeFor(c);
  if (code == 0) return std::nullopt;
  // The top row, 1 to 0, - and = (scan codes 02h to 0Dh), has Alt codes of its own.
  if (code >= 0x02 && code <= 0x0D) code = static_cast<std::uint8_t>(scan::Alt1 + code - 0x02);
  return Key{0x00, code};
}

// A character named by its code point in a CSI sequence (CSI code ; mods u, or xterm's
// CSI 27 ; mods ; code ~), with its modifiers.
std::optional<Key> CharacterKey(int code, int mods) {
  if (code < 0) return std::nullopt;
  if (code >= 0x80) {
    // A character beyond ASCII has no Alt key on the PC; without Alt it is typed.
    if (HasAlt(mods)) return std::nullopt;
    std::optional<std::uint8_t> byte = UnicodeToCp437(static_cast<char32_t>(code));
    if (!byte || *byte < 0x20) return std::nullopt;
    return Key{*byte, ScanCodeFor(*byte)};
  }
  auto c = static_cast<std::uint8_t>(code);
  if ((mods & ModCtrl) != 0 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
    c = static_cast<std::uint8_t>(c & 0x1F);
  if (HasAlt(mods)) return AltKey(c);
  return PlainKey(c);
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

// ESC [ ...: CSI sequences, including the Linux console's ESC [ [ A..E for F1..F5. `extraMods`
// are modifiers known from before the sequence (an ESC in front of it: Alt).
Match DecodeCsi(std::string_view b, int extraMods) {
  if (b.size() < 3) return {};
  if (b[2] == '[') {
    if (b.size() < 4) return {};
    auto f = static_cast<std::uint8_t>(b[3]);
    if (f >= 'A' && f <= 'E') return DoneWith(4, FunctionKey(f - 'A' + 1, extraMods));
    return DoneWith(4, std::nullopt);
  }
  std::size_t i = 2;
  std::vector<int> params(1, -1);
  bool subParameter = false;  // after ':' (kitty's event types and the like), until the next ';'
  while (i < b.size() && static_cast<std::uint8_t>(b[i]) >= 0x30 &&
         static_cast<std::uint8_t>(b[i]) <= 0x3F) {
    char c = b[i];
    if (c >= '0' && c <= '9') {
      if (!subParameter) {
        int& p = params.back();
        p = (p < 0 ? 0 : p) * 10 + (c - '0');
        if (p > 0x10FFFF) p = 0x10FFFF;
      }
    } else if (c == ';') {
      params.push_back(-1);
      subParameter = false;
    } else if (c == ':') {
      subParameter = true;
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
  if (modParam > 1 && modParam <= 256) mods = (modParam - 1) & 0x0F;
  int withExtra = mods | extraMods;

  switch (final) {
    case '~':
      // xterm's modifyOtherKeys: ESC [27;mods;code~ is a character key with modifiers.
      if (params[0] == 27 && params.size() >= 3)
        return DoneWith(length, CharacterKey(params[2], withExtra));
      return DoneWith(length, TildeKey(params[0], (params.size() >= 2 ? mods : 0) | extraMods));
    case 'u': {
      // ESC [code;mods u: a character key with modifiers (the "CSI u" form), which has them in
      // the second parameter only.
      int charMods = params.size() >= 2 && params[1] > 1 ? (params[1] - 1) & 0x0F : 0;
      return DoneWith(length, CharacterKey(params[0], charMods | extraMods));
    }
    case '^':
      return DoneWith(length, TildeKey(params[0], ModCtrl | extraMods));  // rxvt Ctrl
    case '$':
      return DoneWith(length, TildeKey(params[0], ModShift | extraMods));  // rxvt Shift
    case '@':
      return DoneWith(length, TildeKey(params[0], ModCtrl | ModShift | extraMods));
    case 'Z':
      return DoneWith(length, Key{0x00, scan::Tab});  // Shift+Tab
    case 'a':
      return DoneWith(length, GreyKey(Grey6::Up, ModShift | extraMods));  // rxvt Shift+arrows
    case 'b':
      return DoneWith(length, GreyKey(Grey6::Down, ModShift | extraMods));
    case 'c':
      return DoneWith(length, GreyKey(Grey6::Right, ModShift | extraMods));
    case 'd':
      return DoneWith(length, GreyKey(Grey6::Left, ModShift | extraMods));
    default:
      return DoneWith(length, FinalKey(final, withExtra));
  }
}

// ESC O ...: SS3 sequences (application cursor keys, F1..F4, rxvt Ctrl+arrows, keypad).
Match DecodeSs3(std::string_view b, int extraMods) {
  if (b.size() < 3) return {};
  std::size_t i = 2;
  int mods = 0;
  while (i < b.size() && b[i] >= '0' && b[i] <= '9') {
    mods = mods * 10 + (b[i] - '0');
    if (mods > 99) mods = 99;
    ++i;
  }
  if (i >= b.size()) return {};
  mods = mods > 1 ? (mods - 1) & 0x0F : 0;  // ESC O5D: the modifier before the final byte
  mods |= extraMods;
  auto final = static_cast<std::uint8_t>(b[i]);
  // A byte that cannot end the sequence (a control character, DEL, a byte beyond ASCII) is no
  // part of it: the prefix is dropped and the byte read as what it is.
  if (final < 0x40 || final > 0x7E) return DoneWith(i, std::nullopt);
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

// A UTF-8 sequence at the front: its code page 437 key, or dropped when it has none or is
// broken; a cut-off one waits for its tail.
Match DecodeUtf8(std::string_view b) {
  Utf8Step step = NextUtf8(b);
  if (step.kind == Utf8Step::Incomplete) return {};
  if (step.kind == Utf8Step::Invalid) return DoneWith(step.length, std::nullopt);
  std::size_t need = step.length;
  std::optional<std::uint8_t> byte = UnicodeToCp437(step.code);
  // A character whose code is below 20h (the glyphs of the control codes, such as the arrow of
  // 1Bh or the note of 0Dh) is text, not the control key of that code: it is refused, as the
  // line editor refuses such codes, so it never ends a field or the run and never edits.
  if (!byte || *byte < 0x20) return DoneWith(need, std::nullopt);
  return DoneWith(need, Key{*byte, ScanCodeFor(*byte)});
}

// ESC and what follows it: a control sequence, ESC ESC and a control sequence (that key with
// Alt), or ESC and one key (that key with Alt).
Match DecodeEscape(std::string_view b, bool utf8) {
  if (b.size() < 2) return {};
  auto next = static_cast<std::uint8_t>(b[1]);
  if (next == '[') return DecodeCsi(b, 0);
  if (next == 'O') return DecodeSs3(b, 0);
  if (next == ascii::Esc) {
    if (b.size() < 3) return {};
    if (b[2] == '[' || b[2] == 'O') {
      std::string_view rest = b.substr(1);
      Match m = b[2] == '[' ? DecodeCsi(rest, ModAlt) : DecodeSs3(rest, ModAlt);
      if (m.kind == Match::Incomplete) return m;
      return DoneWith(m.length + 1, m.key);
    }
    return DoneWith(2, AltKey(ascii::Esc));  // Alt+Esc, and the byte after it on its own
  }
  // Ctrl+C ends the program however it comes, also with Alt held.
  if (next == 0x03) return DoneWith(2, PlainKey(next));
  // ESC and any other ASCII byte is that key with Alt, control keys too: the PC's Alt key, or
  // nothing where the PC has none (Alt+Ctrl+D), so no chord reads as Esc and a key after it.
  if (next < 0x80) return DoneWith(2, AltKey(next));
  if (!utf8) return DoneWith(2, std::nullopt);
  // Alt with a character beyond ASCII: no PC key has it, so nothing is typed.
  Match m = DecodeUtf8(b.substr(1));
  if (m.kind == Match::Incomplete) return m;
  return DoneWith(m.length + 1, std::nullopt);
}

Match DecodeFront(std::string_view b, bool utf8) {
  auto c = static_cast<std::uint8_t>(b[0]);
  if (c == ascii::Esc) return DecodeEscape(b, utf8);
  if (c < 0x80) return DoneWith(1, PlainKey(c));
  // Without UTF-8 the 8th bit is the Alt key (the terminal's meta key).
  if (!utf8) return DoneWith(1, AltKey(static_cast<std::uint8_t>(c & 0x7F)));
  return DecodeUtf8(b);
}

}  // namespace

std::int64_t EscapeDelayFrom(const char* value) {
  if (value == nullptr || *value == '\0') return DefaultEscapeDelayMs;
  std::int64_t delay = 0;
  for (const char* p = value; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return DefaultEscapeDelayMs;
    delay = delay * 10 + (*p - '0');
    if (delay > LongestEscapeDelayMs) delay = LongestEscapeDelayMs;
  }
  return delay;
}

namespace {

// True when the pending bytes are a cursor or function key sequence cut off after its ESC [ or
// ESC O (with the ESC of Alt in front of it or not): such a prefix waits for its tail.
bool AwaitsTail(std::string_view b) {
  auto esc = static_cast<char>(ascii::Esc);
  if (b.size() >= 3 && b[0] == esc && b[1] == esc) b.remove_prefix(1);
  return b.size() >= 2 && b[0] == esc && (b[1] == '[' || b[1] == 'O');
}

}  // namespace

KeyDecoder::KeyDecoder(bool utf8, std::int64_t escapeDelayMs)
    : utf8_(utf8), escapeDelayMs_(escapeDelayMs) {}

void KeyDecoder::Feed(std::string_view bytes, std::int64_t nowMs) {
  if (bytes.empty()) return;
  // Bytes still waiting whose delay ran out before these came are settled first, on their own:
  // an ESC long before a letter is Esc and the letter, not Alt and the letter. A sequence cut off
  // after ESC [ or ESC O is still waiting for its tail then, and these bytes may be it.
  if (!pending_.empty() && nowMs - lastByteMs_ >= escapeDelayMs_) Decode(nowMs);
  bool late = lateTailUntil_ && nowMs <= *lateTailUntil_ && pending_.empty() &&
              (bytes[0] == '[' || bytes[0] == 'O');
  lateTailUntil_.reset();
  if (late) {
    pending_.push_back(static_cast<char>(ascii::Esc));
    lateTail_ = true;
  }
  pending_.append(bytes);
  lastByteMs_ = nowMs;
  Decode(nowMs);
}

// The time for the rest of the pending bytes has passed and they are not complete.
void KeyDecoder::SettleFront() {
  auto esc = static_cast<char>(ascii::Esc);
  if (lateTail_) {
    // The Esc in front was given out already, and its tail never came whole: the bytes that did
    // come were the start of a control sequence, and type nothing.
    lateTail_ = false;
    pending_.clear();
    return;
  }
  if (pending_.size() == 1 && pending_[0] == esc) {
    // A lone Esc is the Esc key; what follows soon may still be the rest of its sequence.
    keys_.push_back(EscKey);
    pending_.clear();
    lateTailUntil_ = lastByteMs_ + escapeDelayMs_ + TailWaitMs;
    return;
  }
  if (pending_.size() == 2 && pending_[0] == esc && pending_[1] == esc) {
    // Alt+Esc, and as after a lone Esc, the rest of an rxvt Alt sequence may follow.
    keys_.push_back(*AltKey(ascii::Esc));
    pending_.clear();
    lateTailUntil_ = lastByteMs_ + escapeDelayMs_ + TailWaitMs;
    return;
  }
  if (pending_.size() == 2 && pending_[0] == esc && (pending_[1] == '[' || pending_[1] == 'O')) {
    keys_.push_back(*AltKey(static_cast<std::uint8_t>(pending_[1])));  // Alt+[ and Alt+O
    pending_.clear();
    return;
  }
  // A cut-off sequence or character is dropped whole, so none of its bytes turn into typed
  // characters.
  pending_.clear();
}

void KeyDecoder::Decode(std::int64_t nowMs) {
  const std::int64_t waited = nowMs - lastByteMs_;
  const bool delayUp = waited >= escapeDelayMs_;
  const bool tailUp = waited >= escapeDelayMs_ + TailWaitMs;
  while (!pending_.empty()) {
    Match m = DecodeFront(pending_, utf8_);
    if (m.kind == Match::Incomplete) {
      // A cursor or function key sequence cut off after its ESC [ or ESC O (a slow link splits
      // them anywhere) waits TailWaitMs beyond the escape delay for its tail; every byte that
      // continues it is part of it, so it is read as its key or as nothing, never typed.
      if (!delayUp || (AwaitsTail(pending_) && !tailUp)) return;
      SettleFront();
      continue;
    }
    // A late tail is taken as the key it completes, or dropped as a sequence that means nothing
    // here; what follows it is read as the keys it is.
    lateTail_ = false;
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
  if (AwaitsTail(pending_)) return lastByteMs_ + escapeDelayMs_ + TailWaitMs;
  return lastByteMs_ + escapeDelayMs_;
}

}  // namespace veldor::pc
