// Tests of the terminal key decoder: byte sequences of each terminal family to PC keys, the
// lone-Esc delay, and typed UTF-8 characters to code page 437.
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

struct Case {
  const char* what;
  std::string bytes;
  std::vector<Key> keys;
};

void ExpectCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(Describe(DecodeAll(c.bytes)), Describe(c.keys)) << c.what;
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
      {"up", "\x1b[A", {Up}},
      {"down", "\x1b[B", {Down}},
      {"right", "\x1b[C", {Right}},
      {"left", "\x1b[D", {Left}},
      {"up, application mode", "\x1bOA", {Up}},
      {"left, application mode", "\x1bOD", {Left}},
      {"home", "\x1b[H", {Home}},
      {"end", "\x1b[F", {End}},
      {"home, application mode", "\x1bOH", {Home}},
      {"end, application mode", "\x1bOF", {End}},
      {"insert", "\x1b[2~", {Ins}},
      {"delete", "\x1b[3~", {Del}},
      {"page up", "\x1b[5~", {PgUp}},
      {"page down", "\x1b[6~", {PgDn}},
      {"F1", "\x1bOP", {F(1)}},
      {"F4", "\x1bOS", {F(4)}},
      {"F5", "\x1b[15~", {F(5)}},
      {"F6", "\x1b[17~", {F(6)}},
      {"F9", "\x1b[20~", {F(9)}},
      {"F10", "\x1b[21~", {F(10)}},
      {"ctrl+left", "\x1b[1;5D", {CtrlLeft}},
      {"ctrl+right", "\x1b[1;5C", {CtrlRight}},
      {"ctrl+left, old xterm", "\x1b[5D", {CtrlLeft}},
      {"shift+up is up", "\x1b[1;2A", {Up}},
      {"ctrl+home", "\x1b[1;5H", {Key{0xE0, 0x77}}},
      {"ctrl+page down", "\x1b[6;5~", {Key{0xE0, 0x76}}},
      {"ctrl+F1", "\x1b[1;5P", {Key{0x00, 0x5E}}},
      {"shift+F5", "\x1b[15;2~", {Key{0x00, 0x58}}},
      {"shift+tab", "\x1b[Z", {Key{0x00, 0x0F}}},
  });
}

TEST(KeyDecoder, TmuxScreenLinuxConsoleAndRxvtSequences) {
  ExpectCases({
      {"home (tmux, screen, linux)", "\x1b[1~", {Home}},
      {"end (tmux, screen, linux)", "\x1b[4~", {End}},
      {"ctrl+left (screen)", "\x1bO5D", {CtrlLeft}},
      {"ctrl+right (screen)", "\x1bO5C", {CtrlRight}},
      {"F1 (linux)", "\x1b[[A", {F(1)}},
      {"F5 (linux)", "\x1b[[E", {F(5)}},
      {"F1 (rxvt)", "\x1b[11~", {F(1)}},
      {"F4 (rxvt)", "\x1b[14~", {F(4)}},
      {"home (rxvt)", "\x1b[7~", {Home}},
      {"end (rxvt)", "\x1b[8~", {End}},
      {"ctrl+left (rxvt)", "\x1bOd", {CtrlLeft}},
      {"ctrl+right (rxvt)", "\x1bOc", {CtrlRight}},
      {"ctrl+delete (rxvt)", "\x1b[3^", {Key{0xE0, 0x93}}},
      {"keypad enter", "\x1bOM", {Enter}},
      {"keypad 7", "\x1bOw", {Key{'7', 0x08}}},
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
      {"a run of keys", "ab\x1b[Ac\r", {Key{'a', 0x1E}, Key{'b', 0x30}, Up, Key{'c', 0x2E}, Enter}},
      {"esc then a letter", "\x1bx", {EscKey, Key{'x', 0x2D}}},
      {"two escs", "\x1b\x1b", {EscKey, EscKey}},
      {"unknown sequence is dropped", "\x1b[200~z", {Key{'z', 0x2C}}},
      {"unknown SS3 is dropped", "\x1bOZz", {Key{'z', 0x2C}}},
  });
}

TEST(KeyDecoder, LoneEscWaitsForTheDelayOnly) {
  KeyDecoder decoder(true, 25);
  decoder.Feed("\x1b", 100);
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
  decoder.Feed("\x1b", 0);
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
  EXPECT_EQ(Describe(DecodeAll("\x1b[1;5")), "(none)");
  EXPECT_EQ(Describe(DecodeAll("\x1bO")), "(none)");
}

TEST(KeyDecoder, Utf8CharactersBecomeCodePage437) {
  ExpectCases({
      {"e acute", "\xc3\xa9", {Key{0x82, 0}}},
      {"u diaeresis", "\xc3\xbc", {Key{0x81, 0}}},
      {"pound sign", "\xc2\xa3", {Key{0x9C, 0}}},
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

TEST(KeyDecoder, EightBitBytesAreDroppedWithoutUtf8) {
  EXPECT_EQ(Describe(DecodeAll("\xc3\xa9x", false)), Describe({Key{'x', 0x2D}}));
}

}  // namespace
}  // namespace veldor::pc
