// The decoder set against a reference made of ICU's own parts: ICU's converter for the whole
// story at once, then ICU's transform for each stretch of characters beyond ASCII after the
// character before it (a single character on its own), invisible format characters dropped. Over
// every block of the code chart, over stretches cut by every kind of block boundary, and over
// random mixtures, in every encoding and with either kind of line end.
#include <gtest/gtest.h>
#include <unicode/parseerr.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/uniset.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "decode.h"

namespace veldor::test {
namespace {

using convert::AsciiDecoder;
using convert::Encoding;
using convert::LineEnds;

// The transform the decoder stands for: its own quotes, then ICU's Latin-ASCII.
constexpr const char16_t* Rules =
    u"[\\u201E\\u201F\\u00AB\\u00BB\\u301D\\u301E\\u301F] > '\"';"
    u"[\\u201A\\u201B\\u2039\\u203A] > \\';"
    u"\\u202F > ' ';"
    u"::Latin-ASCII;";

struct Reference {
  std::unique_ptr<icu::Transliterator> transform;

  Reference() {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    transform.reset(icu::Transliterator::createFromRules("reference", icu::UnicodeString(Rules),
                                                         UTRANS_FORWARD, parseError, status));
  }

  // Each byte of an invalid sequence becomes U+FFFD, as --lenient asks.
  static void Substitute(const void*, UConverterToUnicodeArgs* args, const char*, int32_t length,
                         UConverterCallbackReason reason, UErrorCode* status) {
    if (reason > UCNV_IRREGULAR) return;
    std::vector<UChar> substitutes(static_cast<std::size_t>(length), 0xFFFD);
    *status = U_ZERO_ERROR;
    ucnv_cbToUWriteUChars(args, substitutes.data(), length, 0, status);
  }

  // The story's ASCII text; nullopt when it is not valid (never when lenient).
  std::optional<std::string> Ascii(const std::string& story, Encoding encoding, bool lenient,
                                   LineEnds lineEnds) const {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(convert::EncodingName(encoding), &status);
    if (lenient) {
      ucnv_setToUCallBack(converter, Substitute, nullptr, nullptr, nullptr, &status);
    } else {
      ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    }
    std::vector<UChar> units(2 * story.size() + 16);
    int32_t length = ucnv_toUChars(converter, units.data(), static_cast<int32_t>(units.size()),
                                   story.data(), static_cast<int32_t>(story.size()), &status);
    ucnv_close(converter);
    if (U_FAILURE(status)) return std::nullopt;
    std::u16string text(reinterpret_cast<const char16_t*>(units.data()),
                        static_cast<std::size_t>(length));
    if (encoding == Encoding::Utf8 && !text.empty() && text[0] == 0xFEFF) text.erase(0, 1);
    if (lineEnds == LineEnds::CrOrLf) {
      for (std::size_t i = text.size(); i-- > 0;)
        if (text[i] == u'\n' && (i == 0 || text[i - 1] != u'\r')) text[i] = u'\r';
    }

    std::string ascii;
    UChar32 previous = U_SENTINEL;
    for (std::size_t i = 0; i < text.size();) {
      std::size_t j = i;
      if (text[i] < 0x80) {
        while (j < text.size() && text[j] < 0x80) ascii += static_cast<char>(text[j++]);
        previous = text[j - 1];
        i = j;
        continue;
      }
      while (j < text.size() && text[j] >= 0x80) ++j;
      icu::UnicodeString piece;
      UChar32 first = 0;
      std::size_t at = i;
      U16_NEXT(text.data(), at, j, first);
      bool single = at == j && (U_GET_GC_MASK(first) & U_GC_M_MASK) == 0;
      if (previous != U_SENTINEL && !single) piece.append(previous);
      int32_t start = piece.length();
      piece.append(reinterpret_cast<const UChar*>(text.data() + i), static_cast<int32_t>(j - i));
      UTransPosition position{0, piece.length(), start, piece.length()};
      transform->finishTransliteration(piece, position);
      for (int32_t k = start; k < piece.length();) {
        UChar32 code = piece.char32At(k);
        if (code < 0x80) {
          ascii += static_cast<char>(code);
        } else if (!u_hasBinaryProperty(code, UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) {
          ascii += convert::NoAsciiForm;
        }
        k += U16_LENGTH(code);
      }
      std::size_t back = j;
      U16_PREV(text.data(), i, back, previous);
      i = j;
    }
    return ascii;
  }
};

// The decoder's text of `story`, given to it in blocks of the sizes in `cuts` taken in turn.
std::optional<std::string> Decoded(AsciiDecoder& decoder, const std::string& story,
                                   const std::vector<std::size_t>& cuts) {
  decoder.Start();
  std::string ascii;
  std::size_t at = 0, turn = 0;
  do {
    std::size_t n = std::min(cuts[turn++ % cuts.size()], story.size() - at);
    bool last = at + n == story.size();
    // Each block in a room of its own size, so that a read past the bytes given is seen.
    const std::vector<char> block(story.begin() + static_cast<std::ptrdiff_t>(at),
                                  story.begin() + static_cast<std::ptrdiff_t>(at + n));
    if (!decoder.Decode(block.data(), n, last, ascii)) return std::nullopt;
    at += n;
    if (last) break;
  } while (true);
  return ascii;
}

// The same through the decoder's own room: blocks of `cut` bytes, rooms of the sizes in `rooms`
// taken in turn, each block given again from what the last call left.
std::optional<std::string> DecodedInRooms(AsciiDecoder& decoder, const std::string& story,
                                          std::size_t cut, const std::vector<std::size_t>& rooms) {
  decoder.Start();
  std::string ascii;
  std::vector<char> room;
  std::size_t at = 0, turn = 0;
  do {
    const std::size_t n = std::min(cut, story.size() - at);
    const bool last = at + n == story.size();
    const std::vector<char> block(story.begin() + static_cast<std::ptrdiff_t>(at),
                                  story.begin() + static_cast<std::ptrdiff_t>(at + n));
    std::size_t taken = 0;
    do {
      room.assign(rooms[turn++ % rooms.size()], '\0');
      AsciiDecoder::Step step;
      const bool valid =
          decoder.Decode(block.data() + taken, n - taken, last, room.data(), room.size(), step);
      EXPECT_LE(step.put, room.size());
      ascii.append(room.data(), step.put);
      taken += step.taken;
      if (!valid) return std::nullopt;
    } while (taken < n || decoder.Holding());
    at += n;
    if (last) break;
  } while (true);
  return ascii;
}

std::string Utf8(const std::u32string& text) {
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF32(
      reinterpret_cast<const UChar32*>(text.data()), static_cast<int32_t>(text.size()));
  std::string bytes;
  unicode.toUTF8String(bytes);
  return bytes;
}

// Where the first difference lies, to make a failure readable.
std::string FirstDifference(const std::string& got, const std::string& want) {
  std::size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  auto around = [at](const std::string& s) {
    std::size_t from = at < 20 ? 0 : at - 20;
    return s.substr(from, 40);
  };
  return "at " + std::to_string(at) + ": got '" + around(got) + "' want '" + around(want) + "'";
}

struct DecoderPair {
  Reference reference;
  std::unique_ptr<AsciiDecoder> decoder;
  Encoding encoding;
  bool lenient;
  LineEnds lineEnds;

  DecoderPair(Encoding e, bool len, LineEnds ends) : encoding(e), lenient(len), lineEnds(ends) {
    std::string error;
    decoder = AsciiDecoder::Create(e, len, ends, &error);
  }

  void Check(const std::string& story, const std::vector<std::vector<std::size_t>>& cutsList) {
    std::optional<std::string> want = reference.Ascii(story, encoding, lenient, lineEnds);
    for (const std::vector<std::size_t>& cuts : cutsList) {
      std::optional<std::string> got = Decoded(*decoder, story, cuts);
      ASSERT_EQ(got.has_value(), want.has_value()) << "block " << cuts[0];
      if (got) {
        ASSERT_TRUE(*got == *want) << "block " << cuts[0] << " " << FirstDifference(*got, *want);
      }
    }
  }

  // The same with the text written into rooms of the given sizes.
  void CheckRooms(const std::string& story, std::size_t cut,
                  const std::vector<std::size_t>& rooms) {
    std::optional<std::string> want = reference.Ascii(story, encoding, lenient, lineEnds);
    std::optional<std::string> got = DecodedInRooms(*decoder, story, cut, rooms);
    ASSERT_EQ(got.has_value(), want.has_value()) << "room " << rooms[0];
    if (got) {
      ASSERT_TRUE(*got == *want) << "room " << rooms[0] << " " << FirstDifference(*got, *want);
    }
  }
};

const std::vector<std::vector<std::size_t>> ManyCuts = {{1 << 20}, {65536}, {1}, {7, 3}, {4099}};

// Every character of every block of the code chart, each on its own between ASCII letters, all of
// a block in one stretch, each after a Latin letter and followed by combining marks, and each
// after a non-letter before a mark.
TEST(DecodeDifferential, EveryBlockOfTheCodeChart) {
  DecoderPair pair(Encoding::Utf8, false, LineEnds::CrOnly);
  ASSERT_NE(pair.decoder, nullptr);
  std::vector<std::u32string> blocks;
  int current = -1;
  for (UChar32 c = 0x80; c <= 0x10FFFF; ++c) {
    if (U_IS_SURROGATE(c) || u_charType(c) == U_UNASSIGNED || u_charType(c) == U_PRIVATE_USE_CHAR)
      continue;
    int block = u_getIntPropertyValue(c, UCHAR_BLOCK);
    if (block != current) blocks.emplace_back(), current = block;
    blocks.back() += static_cast<char32_t>(c);
  }
  std::size_t tested = 0;
  for (std::u32string& chars : blocks) {
    std::u32string text;
    for (char32_t c : chars) text += U"x" + std::u32string(1, c) + U" ";
    text += U"\r\n" + chars + U"\r\n";
    for (char32_t c : chars) text += U"e" + std::u32string(1, c) + U"\u0301\u0323,";
    for (char32_t c : chars) text += U"." + std::u32string(1, c) + U"\u0308!";
    tested += chars.size();
    SCOPED_TRACE(static_cast<unsigned>(chars[0]));
    pair.Check(Utf8(text), {{1 << 20}, {65536}, {4099}});
  }
  EXPECT_GT(tested, 140000u);  // every assigned character
}

// Stretches beyond ASCII that the blocks of a story cut: a letter with 2,000 combining marks after
// it across the first 64 KiB (the marks all go), a long stretch of another script, letters whose
// marks come in the next block, emoji with joiners and variation selectors, a capital that
// becomes two letters before either case, and a byte order mark at the start and in mid-text.
TEST(DecodeDifferential, StretchesAcrossBlocks) {
  const std::u32string pieces[] = {
      std::u32string(62535, U'a') + U"e" + std::u32string(2000, U'\u0301') + U"y\r\n",
      std::u32string(65530, U'b') + std::u32string(3000, U'\u0436') + U" end",
      U"\uFEFFstart " + std::u32string(65533, U'c') +
          U"o\u0308\u0301 \u00c6ble \u00c6BLE "
          U"\u0132sselmeer \u01c4ANGO \u01c5ango",
      U"\u2764\uFE0F love \U0001F468\u200D\U0001F469\u200D\U0001F467 fam\u200Bily \u200E\u202Aa"
      U"\u202C \uFEFF mid \u00AD soft \u034F cgj",
  };
  for (Encoding encoding : {Encoding::Utf8}) {
    for (LineEnds ends : {LineEnds::CrOnly, LineEnds::CrOrLf}) {
      DecoderPair pair(encoding, false, ends);
      for (const std::u32string& piece : pieces) pair.Check(Utf8(piece), ManyCuts);
    }
  }
  // The fault that was: no mark of the letter across the boundary becomes a star.
  DecoderPair pair(Encoding::Utf8, false, LineEnds::CrOnly);
  std::optional<std::string> split = Decoded(*pair.decoder, Utf8(pieces[0]), {65536});
  ASSERT_TRUE(split);
  EXPECT_EQ(split->find(convert::NoAsciiForm), std::string::npos);
  EXPECT_EQ(split->substr(62535), "ey\r\n");
  // Invisible format characters leave nothing; the heart and each person of the family one star.
  std::optional<std::string> invisible = Decoded(*pair.decoder, Utf8(pieces[3]), {65536});
  ASSERT_TRUE(invisible);
  EXPECT_EQ(*invisible, "\x1a love \x1a\x1a\x1a family a  mid - soft  cgj");
}

// Random mixtures of ASCII (line ends, lone LFs, blanks), Latin letters, combining marks, other
// scripts, emoji, joiners and, in UTF-8, invalid bytes, at random block sizes; and every byte of
// the single-byte encodings, alone and in random strings.
TEST(DecodeDifferential, RandomMixtures) {
  const std::vector<std::string> utf8Pieces = {
      "a",      "Z",      " ",        "\r\n",         "\n",           "\r",
      "\n\n",   "1",      ".",        "\u00e9",       "\u00c6",       "\u0301",
      "\u0323", "\u0308", "\u0142",   "\u00df",       "\u201c",       "\u2014",
      "\u2026", "\u00a0", "\u0436",   "\u4e2d",       "\U0001F600",   "\u200d",
      "\uFE0F", "\uFEFF", "\u1100",   "\u1161",       "\u0915\u093f", "\u01c5",
      "\xc3",   "\xa9",   "\xe2\x82", "\xf0\x9f\x98", "\xff",         "\xed\xa0\x80"};
  std::mt19937 rng(25);
  // `plain`: the share of pieces that are ASCII words and line ends, as in a story.
  const std::vector<std::string> words = {"the ", "council ", "voted ", "a", "\r\n", "\n", "\r"};
  auto story = [&](const std::vector<std::string>& pieces, std::size_t count, bool valid,
                   double plain = 0) {
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::uniform_int_distribution<std::size_t> pickWord(0, words.size() - 1);
    std::bernoulli_distribution word(plain);
    std::string text;
    while (text.size() < count) {
      const std::string& p = word(rng) ? words[pickWord(rng)] : pieces[pick(rng)];
      if (valid && !icu::UnicodeString::fromUTF8(p).isBogus()) {
        std::string check;
        icu::UnicodeString::fromUTF8(p).toUTF8String(check);
        if (check != p) continue;
      }
      text += p;
    }
    return text;
  };
  std::uniform_int_distribution<std::size_t> cut(1, 300);
  for (bool lenient : {false, true}) {
    for (LineEnds ends : {LineEnds::CrOnly, LineEnds::CrOrLf}) {
      DecoderPair pair(Encoding::Utf8, lenient, ends);
      for (int round = 0; round < 150; ++round) {
        std::string text = story(utf8Pieces, 1500, !lenient && round % 3 != 0);
        pair.Check(text, {{1 << 20}, {cut(rng), cut(rng), cut(rng)}});
      }
      // Mostly ASCII, as stories are, so that long stretches go the quick way; also into rooms
      // smaller and larger than what the quick way needs, so that text is held between calls.
      for (int round = 0; round < 60; ++round) {
        std::string text = story(utf8Pieces, 6000, !lenient && round % 3 != 0, 0.93);
        pair.Check(text, {{1 << 20}, {cut(rng)}});
        pair.CheckRooms(text, 65536, {cut(rng), 1, 3 * cut(rng)});
      }
    }
  }
  // Dense text of two-byte letters and general punctuation, the kind the decoder writes a window
  // at a time: forms of none, one, two and three bytes, forms longer than their sequence, marks
  // after a letter, lone LFs, and sequences cut by every block boundary. Given in many blocks
  // (the decoder chooses its way from the text of the block before) and into small rooms.
  const std::vector<std::string> densePieces = {
      "e",      "Q",      " ",      "\r\n",   "\n",     "\u00e9",       "\u00fc",
      "\u00df", "\u00c6", "\u0142", "\u0153", "\u017c", "\u0436",       "\u03b1",
      "\u00bd", "\u201c", "\u201d", "\u2019", "\u2013", "\u2014",       "\u2026",
      "\u200b", "\u20ac", "\u2122", "\u00a0", "\u0301", "\u00e9\u0301", "\u4e2d",
      "\u00ad", "\u2030"};
  for (LineEnds ends : {LineEnds::CrOnly, LineEnds::CrOrLf}) {
    DecoderPair pair(Encoding::Utf8, false, ends);
    for (int round = 0; round < 40; ++round) {
      std::string text = story(densePieces, 20000, true, round % 2 == 0 ? 0.3 : 0);
      pair.Check(text, {{4096}, {cut(rng) + 64, cut(rng) + 64}});
      pair.CheckRooms(text, 4096, {cut(rng), 100 + 3 * cut(rng), 70});
    }
  }
  std::vector<std::string> bytes;
  std::string all;
  for (int b = 1; b < 256; ++b) {
    bytes.emplace_back(1, static_cast<char>(b));
    all += "x" + bytes.back() + " " + bytes.back();
  }
  for (Encoding encoding : {Encoding::Windows1252, Encoding::Latin1}) {
    for (bool lenient : {false, true}) {
      for (LineEnds ends : {LineEnds::CrOnly, LineEnds::CrOrLf}) {
        DecoderPair pair(encoding, lenient, ends);
        pair.Check(all, ManyCuts);
        for (int round = 0; round < 50; ++round) {
          pair.Check(story(bytes, 2000, false), {{1 << 20}, {cut(rng)}});
          std::string sparse = story(bytes, 6000, false, 0.9);
          pair.Check(sparse, {{1 << 20}, {cut(rng)}});
          pair.CheckRooms(sparse, 65536, {cut(rng), 1, 3 * cut(rng)});
        }
      }
    }
  }
}

}  // namespace
}  // namespace veldor::test
