// Tests of the terminal key decoder: byte sequences of each terminal family to PC keys, keys held
// with Alt, the lone-Esc delay and ESCDELAY, late sequence tails, and typed UTF-8 characters to
// code page 437.
#include "platform/keydecode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veldor::pc {
namespace {

std::string Describe(const std::vector<Key>& keys) {
  std::string out;
  char buf[32];
  for (const Key& k : keys) {
    if (k.ctrlBreak) {
      out += "[break]";
    } else {
      std::snprintf(buf, sizeof buf, "[%02X:%02X]", k.ch, k.scan);
      out += buf;
    }
  }
  return out.empty() ? "(none)" : out;
}

// Feeds the bytes at time 0 and takes every key they settle to once the delay has passed.
std::vector<Key> DecodeAll(const std::string& bytes, bool utf8 = true) {
  KeyDecoder decoder(utf8);
  decoder.Feed(bytes, 0);
  std::vector<Key> keys;
  while (std::optional<Key> k = decoder.Take(1000)) keys.push_back(*k);
  return keys;
}

// Every key the decoder holds at `nowMs`.
std::vector<Key> TakeAll(KeyDecoder& decoder, std::int64_t nowMs) {
  std::vector<Key> keys;
  while (std::optional<Key> k = decoder.Take(nowMs)) keys.push_back(*k);
  return keys;
}

struct Case {
  const char* what;
  std::string bytes;
  std::vector<Key> keys;
};

void ExpectCases(const std::vector<Case>& cases, bool utf8 = true) {
  for (const Case& c : cases) {
    EXPECT_EQ(Describe(DecodeAll(c.bytes, utf8)), Describe(c.keys)) << c.what;
  }
}

constexpr Key Up{0xE0, 0x48}, Down{0xE0, 0x50}, Left{0xE0, 0x4B}, Right{0xE0, 0x4D};
constexpr Key Home{0xE0, 0x47}, End{0xE0, 0x4F}, PgUp{0xE0, 0x49}, PgDn{0xE0, 0x51};
constexpr Key Ins{0xE0, 0x52}, Del{0xE0, 0x53}, CtrlLeft{0xE0, 0x73}, CtrlRight{0xE0, 0x74};
constexpr Key EscKey{0x1B, 0x01}, Enter{0x0D, 0x1C}, Backspace{0x08, 0x0E}, Tab{0x09, 0x0F};
constexpr Key F(int n) {
  return Key{0x00, static_cast<std::uint8_t>(0x3B + n - 1)};
}

TEST(KeyDecoder, XtermSequences) {
  ExpectCases({
      {"up", "\033[A", {Up}},
      {"down", "\033[B", {Down}},
      {"right", "\033[C", {Right}},
      {"left", "\033[D", {Left}},
      {"up, application mode", "\033OA", {Up}},
      {"left, application mode", "\033OD", {Left}},
      {"home", "\033[H", {Home}},
      {"end", "\033[F", {End}},
      {"home, application mode", "\033OH", {Home}},
      {"end, application mode", "\033OF", {End}},
      {"insert", "\033[2~", {Ins}},
      {"delete", "\033[3~", {Del}},
      {"page up", "\033[5~", {PgUp}},
      {"page down", "\033[6~", {PgDn}},
      {"F1", "\033OP", {F(1)}},
      {"F4", "\033OS", {F(4)}},
      {"F5", "\033[15~", {F(5)}},
      {"F6", "\033[17~", {F(6)}},
      {"F9", "\033[20~", {F(9)}},
      {"F10", "\033[21~", {F(10)}},
      {"ctrl+left", "\033[1;5D", {CtrlLeft}},
      {"ctrl+right", "\033[1;5C", {CtrlRight}},
      {"ctrl+left, old xterm", "\033[5D", {CtrlLeft}},
      {"shift+up is up", "\033[1;2A", {Up}},
      {"ctrl+home", "\033[1;5H", {Key{0xE0, 0x77}}},
      {"ctrl+page down", "\033[6;5~", {Key{0xE0, 0x76}}},
      {"ctrl+F1", "\033[1;5P", {Key{0x00, 0x5E}}},
      {"shift+F5", "\033[15;2~", {Key{0x00, 0x58}}},
      {"shift+tab", "\033[Z", {Key{0x00, 0x0F}}},
  });
}

TEST(KeyDecoder, TmuxScreenLinuxConsoleAndRxvtSequences) {
  ExpectCases({
      {"home (tmux, screen, linux)", "\033[1~", {Home}},
      {"end (tmux, screen, linux)", "\033[4~", {End}},
      {"ctrl+left (screen)", "\033O5D", {CtrlLeft}},
      {"ctrl+right (screen)", "\033O5C", {CtrlRight}},
      {"F1 (linux)", "\033[[A", {F(1)}},
      {"F5 (linux)", "\033[[E", {F(5)}},
      {"F1 (rxvt)", "\033[11~", {F(1)}},
      {"F4 (rxvt)", "\033[14~", {F(4)}},
      {"home (rxvt)", "\033[7~", {Home}},
      {"end (rxvt)", "\033[8~", {End}},
      {"ctrl+left (rxvt)", "\033Od", {CtrlLeft}},
      {"ctrl+right (rxvt)", "\033Oc", {CtrlRight}},
      {"ctrl+delete (rxvt)", "\033[3^", {Key{0xE0, 0x93}}},
      {"keypad enter", "\033OM", {Enter}},
      {"keypad 7", "\033Ow", {Key{'7', 0x08}}},
  });
}

TEST(KeyDecoder, PlainBytes) {
  ExpectCases({
      {"backspace as DEL", "\x7f", {Backspace}},
      {"backspace as ^H", "\x08", {Backspace}},
      {"tab", "\t", {Tab}},
      {"enter as CR", "\r", {Enter}},
      {"enter as LF", "\n", {Enter}},
      {"ctrl+c is ctrl+break", "\x03", {Key{0, 0, true}}},
      {"letter", "a", {Key{'a', 0x1E}}},
      {"capital", "Q", {Key{'Q', 0x10}}},
      {"digit", "1", {Key{'1', 0x02}}},
      {"blank", " ", {Key{' ', 0x39}}},
      {"shifted digit", "@", {Key{'@', 0x03}}},
      {"ctrl+letter", "\x01", {Key{0x01, 0x1E}}},
      {"a run of keys", "ab\033[Ac\r", {Key{'a', 0x1E}, Key{'b', 0x30}, Up, Key{'c', 0x2E}, Enter}},
      {"two escs are alt+esc", "\033\033", {Key{0x00, 0x01}}},
      {"ctrl+l", "\x0c", {Key{0x0C, 0x26}}},
      {"unknown sequence is dropped", "\033[200~z", {Key{'z', 0x2C}}},
      {"unknown SS3 is dropped", "\033OZz", {Key{'z', 0x2C}}},
  });
}

TEST(KeyDecoder, LoneEscWaitsForTheDelayOnly) {
  KeyDecoder decoder(true, 25);
  decoder.Feed("\033", 100);
  EXPECT_FALSE(decoder.Take(110).has_value());
  ASSERT_TRUE(decoder.Deadline().has_value());
  EXPECT_EQ(*decoder.Deadline(), 125);
  std::optional<Key> key = decoder.Take(125);
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(*key, EscKey);
  EXPECT_FALSE(decoder.Deadline().has_value());
  EXPECT_FALSE(decoder.Take(2000).has_value());
}

TEST(KeyDecoder, SequenceSplitAcrossReadsIsOneKey) {
  KeyDecoder decoder(true, 25);
  decoder.Feed("\033", 0);
  EXPECT_FALSE(decoder.Take(10).has_value());
  decoder.Feed("[1;", 20);
  EXPECT_FALSE(decoder.Take(30).has_value());  // the delay counts from the last byte
  decoder.Feed("5C", 40);
  std::optional<Key> key = decoder.Take(40);
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(*key, CtrlRight);
  EXPECT_FALSE(decoder.Take(1000).has_value());
}

TEST(KeyDecoder, CutOffSequenceTypesNothing) {
  EXPECT_EQ(Describe(DecodeAll("\033[1;5")), "(none)");
  EXPECT_EQ(Describe(DecodeAll("\033O5")), "(none)");
  EXPECT_EQ(Describe(DecodeAll("\033\033[1;")), "(none)");
}

// Alt and a key is the PC's extended key: 00h and the Alt scan code, which types nothing.
TEST(KeyDecoder, AltKeys) {
  constexpr Key AltY{0x00, 0x15}, AltD{0x00, 0x20}, AltS{0x00, 0x1F};
  ExpectCases({
      // ESC and the key (tmux, screen, the Linux console, most terminal emulators).
      {"alt+y", "\033y", {AltY}},
      {"alt+shift+y", "\033Y", {AltY}},
      {"alt+d", "\033d", {AltD}},
      {"alt+s", "\033s", {AltS}},
      {"alt+z", "\033z", {Key{0x00, 0x2C}}},
      {"alt+1", "\0331", {Key{0x00, 0x78}}},
      {"alt+0", "\0330", {Key{0x00, 0x81}}},
      {"alt+shift+1", "\033!", {Key{0x00, 0x78}}},
      {"alt+minus", "\033-", {Key{0x00, 0x82}}},
      {"alt+equals", "\033=", {Key{0x00, 0x83}}},
      {"alt+semicolon", "\033;", {Key{0x00, 0x27}}},
      {"alt+slash", "\033/", {Key{0x00, 0x35}}},
      {"alt+[ alone", "\033[", {Key{0x00, 0x1A}}},
      {"alt+o alone", "\033O", {Key{0x00, 0x18}}},
      {"alt+enter", "\033\r", {Key{0x00, 0x1C}}},
      {"alt+backspace", "\033\x7f", {Key{0x00, 0x0E}}},
      {"alt+tab", "\033\t", {Key{0x00, 0xA5}}},
      {"alt+space is a blank, as on the PC", "\033 ", {Key{' ', 0x39}}},
      {"alt+ctrl+c still breaks", "\033\x03", {Key{0, 0, true}}},
      // ESC and a control byte: Alt with a control key, which the PC has an Alt code for only
      // for Esc, Backspace, Tab and Enter; the others are no key, never Esc and the key.
      {"alt+esc", "\033\033", {Key{0x00, 0x01}}},
      {"alt+esc, then a letter", "\033\033x", {Key{0x00, 0x01}, Key{'x', 0x2D}}},
      {"alt+ctrl+d has no key", "\033\x04", {}},
      {"alt+ctrl+m is alt+enter", "\033\x0d", {Key{0x00, 0x1C}}},
      {"alt+ctrl+l has no key",
       "\033\x0c"
       "a",
       {Key{'a', 0x1E}}},
      {"alt+ctrl+space has no key", std::string("\033\0", 2), {}},
      {"alt and a letter beyond ASCII types nothing",
       "\033\xc3\xa9"
       "x",
       {Key{'x', 0x2D}}},
      {"alt keys in a run", "a\033yb", {Key{'a', 0x1E}, AltY, Key{'b', 0x30}}},
      // A modifier parameter (xterm and its followers).
      {"alt+up", "\033[1;3A", {Key{0x00, 0x98}}},
      {"meta+left", "\033[1;9D", {Key{0x00, 0x9B}}},
      {"alt+home", "\033[1;3H", {Key{0x00, 0x97}}},
      {"alt+delete", "\033[3;3~", {Key{0x00, 0xA3}}},
      {"alt+page down", "\033[6;3~", {Key{0x00, 0xA1}}},
      {"alt+F1", "\033[1;3P", {Key{0x00, 0x68}}},
      {"alt+F5", "\033[15;3~", {Key{0x00, 0x6C}}},
      {"ctrl wins over alt", "\033[1;7D", {CtrlLeft}},
      {"alt+y, modifyOtherKeys", "\033[27;3;121~", {AltY}},
      {"alt+y, CSI u", "\033[121;3u", {AltY}},
      {"alt+y, CSI u with an event type", "\033[121;3:1u", {AltY}},
      {"plain a, CSI u", "\033[97u", {Key{'a', 0x1E}}},
      {"esc, CSI u", "\033[27u", {EscKey}},
      {"ctrl+c, CSI u", "\033[99;5u", {Key{0, 0, true}}},
      {"e acute, CSI u", "\033[233u", {Key{0x82, 0}}},
      // ESC in front of a sequence (rxvt).
      {"alt+up, rxvt", "\033\033[A", {Key{0x00, 0x98}}},
      {"alt+F5, rxvt", "\033\033[15~", {Key{0x00, 0x6C}}},
      {"alt+up, application mode", "\033\033OA", {Key{0x00, 0x98}}},
  });
  // The 8th bit, where the terminal sends Alt so (a locale without UTF-8).
  ExpectCases(
      {
          {"alt+y", "\xf9", {AltY}},
          {"alt+d", "\xe4", {AltD}},
          {"alt+enter", "\x8d", {Key{0x00, 0x1C}}},
          {"alt+space", "\xa0", {Key{' ', 0x39}}},
          {"alt+ctrl+a has no key", "\x81", {}},
          {"plain keys stay plain", "x\033[A", {Key{'x', 0x2D}, Up}},
      },
      false);
}

// An Esc and a letter, the letter fed `at` milliseconds after the Esc (delay 25): within the
// delay they are Alt and the letter; from the delay on, Esc and then the letter, whether the Esc
// was taken in between or both are read at once.
TEST(KeyDecoder, EscAndALetterAfterTheDelayAreTwoKeys) {
  constexpr Key AltY{0x00, 0x15}, Y{'y', 0x15};
  struct TimingCase {
    const char* what;
    std::int64_t at;
    bool takenBetween;  // the keys are taken when the delay has run out, before the letter
    std::vector<Key> keys;
  };
  const TimingCase cases[] = {
      {"just within the delay", 24, false, {AltY}},
      {"exactly at the delay", 25, false, {EscKey, Y}},
      {"after the delay, both read at once", 30, false, {EscKey, Y}},
      {"after the delay, the Esc taken in between", 40, true, {EscKey, Y}},
  };
  for (const TimingCase& c : cases) {
    SCOPED_TRACE(c.what);
    KeyDecoder decoder(true, 25);
    decoder.Feed("\033", 0);
    std::vector<Key> keys;
    if (c.takenBetween) {
      keys = TakeAll(decoder, 25);
      EXPECT_EQ(Describe(keys), Describe({EscKey}));
    }
    decoder.Feed("y", c.at);
    for (const Key& k : TakeAll(decoder, c.at)) keys.push_back(k);
    EXPECT_EQ(Describe(keys), Describe(c.keys));
  }
}

TEST(KeyDecoder, ALargerEscapeDelayKeepsASplitSequenceWhole) {
  KeyDecoder decoder(true, EscapeDelayFrom("300"));
  decoder.Feed("\033", 0);
  EXPECT_EQ(Describe(TakeAll(decoder, 60)), "(none)");
  EXPECT_EQ(*decoder.Deadline(), 300);
  decoder.Feed("[D", 60);
  EXPECT_EQ(Describe(TakeAll(decoder, 60)), Describe({Left}));
  EXPECT_FALSE(decoder.Deadline().has_value());
  // And a lone Esc still waits for no more than the delay.
  decoder.Feed("\033", 1000);
  EXPECT_EQ(Describe(TakeAll(decoder, 1299)), "(none)");
  EXPECT_EQ(Describe(TakeAll(decoder, 1300)), Describe({EscKey}));
}

// A sequence split by more than the delay: the Esc has gone out, and the rest is read as the key
// it ends, never typed as "[D".
TEST(KeyDecoder, LateTailOfASequenceIsReadAsItsKey) {
  struct TailCase {
    const char* what;
    std::int64_t at;  // when the bytes after the ESC (fed at 0) come
    std::string tail;
    std::vector<Key> keys;  // after the Esc
  };
  const TailCase cases[] = {
      {"left", 60, "[D", {Left}},
      {"page down", 200, "[6~", {PgDn}},
      {"up, application mode", 60, "OA", {Up}},
      {"a letter is a letter", 60, "x", {Key{'x', 0x2D}}},
      {"a [ whose tail never came types nothing", 60, "[", {}},
      {"a sequence that means nothing types nothing", 60, "[x", {}},
      {"a control byte is no part of a tail", 60, "[\r", {Enter}},
      {"a control byte is no part of an SS3 tail", 60, "O\r", {Enter}},
      {"too late to be a tail", 25 + TailWaitMs + 1, "[D", {Key{'[', 0x1A}, Key{'D', 0x20}}},
  };
  for (const TailCase& c : cases) {
    SCOPED_TRACE(c.what);
    KeyDecoder decoder(true, 25);
    decoder.Feed("\033", 0);
    EXPECT_EQ(Describe(TakeAll(decoder, 25)), Describe({EscKey}));
    decoder.Feed(c.tail, c.at);
    EXPECT_EQ(Describe(TakeAll(decoder, c.at + 1000)), Describe(c.keys));
  }
  // Only the first bytes after the Esc may be its tail.
  KeyDecoder decoder(true, 25);
  decoder.Feed("\033", 0);
  TakeAll(decoder, 25);
  decoder.Feed("a", 40);
  decoder.Feed("[D", 200);
  EXPECT_EQ(Describe(TakeAll(decoder, 300)),
            Describe({Key{'a', 0x1E}, Key{'[', 0x1A}, Key{'D', 0x20}}));
}

// Byte groups with gaps between them, read as the terminal back end reads them: keys are taken
// when each group comes and whenever the decoder's deadline passes in between.
struct SplitCase {
  const char* what;
  std::int64_t escapeDelayMs;
  std::vector<std::pair<std::int64_t, std::string>> groups;  // the gap before it, the bytes
  std::vector<Key> keys;
};

std::vector<Key> ReadSplit(const SplitCase& c) {
  KeyDecoder decoder(true, c.escapeDelayMs);
  std::vector<Key> keys;
  auto takeDue = [&](std::int64_t until) {
    while (std::optional<std::int64_t> due = decoder.Deadline()) {
      if (*due >= until) break;
      for (const Key& k : TakeAll(decoder, *due)) keys.push_back(k);
    }
  };
  std::int64_t now = 0;
  for (const auto& [gap, bytes] : c.groups) {
    takeDue(now + gap);
    now += gap;
    decoder.Feed(bytes, now);
    for (const Key& k : TakeAll(decoder, now)) keys.push_back(k);
  }
  takeDue(now + 100000);
  return keys;
}

// A sequence split anywhere by a slow link, by more than the escape delay: its tail is read as
// its key or as nothing, never typed, as long as it comes within TailWaitMs beyond the delay.
TEST(KeyDecoder, SplitSequencesPastTheDelayAreNeverTyped) {
  constexpr Key AltEsc{0x00, 0x01}, AltBracket{0x00, 0x1A};
  const SplitCase cases[] = {
      {"ESC [, 40 ms, D", 25, {{0, "\033["}, {40, "D"}}, {Left}},
      {"ESC, 40 ms, [, 40 ms, D", 25, {{0, "\033"}, {40, "["}, {40, "D"}}, {EscKey, Left}},
      {"ESC, 40 ms, O, 40 ms, A", 25, {{0, "\033"}, {40, "O"}, {40, "A"}}, {EscKey, Up}},
      {"ESC [1;5, 60 ms, D", 25, {{0, "\033[1;5"}, {60, "D"}}, {CtrlLeft}},
      {"ESC [1, 60 ms, ;5D", 25, {{0, "\033[1"}, {60, ";5D"}}, {CtrlLeft}},
      {"ESC [3, 60 ms, ~", 25, {{0, "\033[3"}, {60, "~"}}, {Del}},
      {"ESC [, 800 ms, D under ESCDELAY=500", 500, {{0, "\033["}, {800, "D"}}, {Left}},
      {"ESC [, 40 ms, 1, 40 ms, ;, 40 ms, 5D",
       25,
       {{0, "\033["}, {40, "1"}, {40, ";"}, {40, "5D"}},
       {CtrlLeft}},
      {"ESC ESC (rxvt's Alt), 40 ms, [A", 25, {{0, "\033\033"}, {40, "[A"}}, {AltEsc, Up}},
      {"a tail that means nothing: dropped, then a letter",
       25,
       {{0, "\033[1;5"}, {60, "x"}, {10, "y"}},
       {Key{'y', 0x15}}},
      {"a control byte breaks a cut-off sequence", 25, {{0, "\033[1"}, {60, "\r"}}, {Enter}},
      // Past the wait the two stay apart.
      {"Esc, and [ a second later",
       25,
       {{0, "\033"}, {1000, "[D"}},
       {EscKey, Key{'[', 0x1A}, Key{'D', 0x20}}},
      {"ESC [, and D a second later",
       25,
       {{0, "\033["}, {1000, "D"}},
       {AltBracket, Key{'D', 0x20}}},
      {"a cut-off sequence whose tail never comes", 25, {{0, "\033[1;5"}}, {}},
  };
  for (const SplitCase& c : cases) {
    EXPECT_EQ(Describe(ReadSplit(c)), Describe(c.keys)) << c.what;
  }
}

TEST(KeyDecoder, EscapeDelayFromEscdelay) {
  EXPECT_EQ(EscapeDelayFrom(nullptr), DefaultEscapeDelayMs);
  EXPECT_EQ(EscapeDelayFrom(""), DefaultEscapeDelayMs);
  EXPECT_EQ(EscapeDelayFrom("250"), 250);
  EXPECT_EQ(EscapeDelayFrom("0"), 0);
  EXPECT_EQ(EscapeDelayFrom("99999999999999999999"), LongestEscapeDelayMs);
  for (const char* bad : {"fast", "10ms", "-5", " 100", "1e3"})
    EXPECT_EQ(EscapeDelayFrom(bad), DefaultEscapeDelayMs) << bad;
}

TEST(KeyDecoder, Utf8CharactersBecomeCodePage437) {
  ExpectCases({
      {"e acute", "\xc3\xa9", {Key{0x82, 0}}},
      {"u diaeresis", "\xc3\xbc", {Key{0x81, 0}}},
      {"pound sign", "\xc2\xa3", {Key{0x9C, 0}}},
      {"alpha", "\xce\xb1", {Key{0xE0, 0}}},
      {"box vertical", "\xe2\x94\x82", {Key{0xB3, 0}}},
      {"euro sign has no byte",
       "\xe2\x82\xac"
       "a",
       {Key{'a', 0x1E}}},
      {"emoji has no byte",
       "\xf0\x9f\x98\x80"
       "b",
       {Key{'b', 0x30}}},
      {"stray continuation byte",
       "\x80"
       "c",
       {Key{'c', 0x2E}}},
      {"invalid lead byte",
       "\xff"
       "d",
       {Key{'d', 0x20}}},
      // The glyphs of the control codes are text: typed or pasted, they are no key at all, never
      // the Esc, Enter or Backspace of their codes; the house of 7Fh is a character.
      {"left arrow, the glyph of 1Bh",
       "\xe2\x86\x90"
       "a",
       {Key{'a', 0x1E}}},
      {"note, the glyph of 0Dh",
       "\xe2\x99\xaa"
       "a",
       {Key{'a', 0x1E}}},
      {"box with a hole, the glyph of 08h",
       "\xe2\x97\x98"
       "a",
       {Key{'a', 0x1E}}},
      {"smiley, the glyph of 01h",
       "\xe2\x98\xba"
       "a",
       {Key{'a', 0x1E}}},
      {"down triangle, the glyph of 1Fh",
       "\xe2\x96\xbc"
       "a",
       {Key{'a', 0x1E}}},
      {"house, the glyph of 7Fh", "\xe2\x8c\x82", {Key{0x7F, 0}}},
      {"broken sequence",
       "\xc3"
       "e",
       {Key{'e', 0x12}}},
  });
}

TEST(KeyDecoder, Utf8CharacterSplitAcrossReads) {
  KeyDecoder decoder(true, 25);
  decoder.Feed("\xe2\x94", 0);
  EXPECT_FALSE(decoder.Take(5).has_value());
  decoder.Feed("\x80", 6);
  std::optional<Key> key = decoder.Take(6);
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(*key, (Key{0xC4, 0}));
}

}  // namespace
}  // namespace veldor::pc
