// Tests of the 19-byte settings record: the codes that records, short files and long files give,
// what a save writes and keeps, and the name of the file a new record is first written to.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "setup/setup.h"

namespace veldor {
namespace {

// Goes by iterators, so zero bytes inside the text are kept; each char converts modulo 256, so
// "\xFF" becomes 255 even where char is signed.
std::vector<std::uint8_t> Bytes(const std::string& text) {
  return {text.begin(), text.end()};
}

// One file content and the codes expected from it. Byte 0 is the indent, byte 1 the paragraph
// marker's length with its characters in 2 to 4, byte 5 the heading start's length with its
// characters in 6 to 8, then the heading end in 9 and the end of text in 10; bytes 11 to 18 yield
// no code.
struct RecordCase {
  const char* what;
  std::string bytes;  // the file's contents
  std::uint8_t indent;
  std::string paragraph, headingStart;
  std::uint8_t headingEnd, endOfText;
};

// GoogleTest finds this by argument-dependent lookup, so a failing case is named by its
// description.
void PrintTo(const RecordCase& c, std::ostream* out) {
  *out << c.what;
}

class DecodeRecord : public testing::TestWithParam<RecordCase> {};

TEST_P(DecodeRecord, GivesTheCodes) {
  const RecordCase& c = GetParam();
  std::vector<std::uint8_t> record = Bytes(c.bytes);
  // Garbage after the bytes that were read must not be looked at.
  std::vector<std::uint8_t> buffer = record;
  // The buffer ends at least 8 bytes past the data: an empty file gives 27 bytes of 0x5A, the
  // 22-byte case 30. A decoder that reads beyond its count picks up 'Z' where zero or an empty
  // marker is expected.
  buffer.resize(std::max<std::size_t>(record.size(), SettingsRecordSize) + 8, 0x5A);
  SetupCodes codes;
  codes.IndentSize = 77;  // every code is set, whatever it held before
  codes.ParagraphMarker.assign("ZZ");
  codes.HeadingEndMarker = 'Z';
  DecodeSettingsRecord(buffer.data(), static_cast<std::uint16_t>(record.size()), codes);
  EXPECT_EQ(codes.IndentSize, c.indent);
  // Compared as whole strings, so zero characters inside a marker count too.
  EXPECT_EQ(codes.ParagraphMarker.str(), c.paragraph);
  EXPECT_EQ(codes.HeadingStartMarker.str(), c.headingStart);
  EXPECT_EQ(codes.HeadingEndMarker, c.headingEnd);
  EXPECT_EQ(codes.EndOfTextMarker, c.endOfText);
}

using namespace std::string_literals;

// Literals are split after some escapes because \x takes in every hex digit that follows, and A to
// F are such digits. The s suffix keeps zero bytes that would otherwise end the string. In the cut
// marker, length 3 stands with only "A" present, so the two lost characters read as zeros.
INSTANTIATE_TEST_SUITE_P(
    Records, DecodeRecord,
    testing::Values(
        RecordCase{"all zero", std::string(19, '\0'), 0, "", "", 0, 0},
        RecordCase{"typical", "\x05\x01#xx\x01[yy]\x1A" + std::string(8, '\xA5'), 5, "#", "[", ']',
                   0x1A},
        RecordCase{"full markers with CR LF", "\x0A\x03\r\n~\x03<<<>\xFF" + std::string(8, '\0'),
                   10, "\r\n~", "<<<", '>', 0xFF},
        RecordCase{"empty markers ignore their characters",
                   "\x00\x00QQQ\x00RRR\x00\x00"s + std::string(8, '\0'), 0, "", "", 0, 0},
        RecordCase{"length 4 counts as 3",
                   "\x02\x04"
                   "ABC\x04"
                   "DEF\x00\x00"s +
                       std::string(8, 'G'),
                   2, "ABC", "DEF", 0, 0},
        RecordCase{"length 255 counts as 3",
                   "\x02\xFF"
                   "ABC\xC8"
                   "DEF!?"s +
                       std::string(8, 'G'),
                   2, "ABC", "DEF", '!', '?'},
        RecordCase{"empty file", "", 0, "", "", 0, 0},
        RecordCase{"one byte", "\x07", 7, "", "", 0, 0},
        RecordCase{"marker cut by the end of the file",
                   "\x07\x03"
                   "A",
                   7, "A\0\0"s, "", 0, 0},
        RecordCase{"ten bytes: no end-of-text marker", "\x03\x01*..\x01[..]", 3, "*", "[", ']', 0},
        RecordCase{"eleven bytes: every code", "\x03\x01*..\x01[..]@", 3, "*", "[", ']', '@'},
        RecordCase{"longer file: the first 19 bytes",
                   "\x04\x02##.\x01{..}\x03" + std::string(8, '\0') + "\x09\x09\x09", 4, "##", "{",
                   '}', 0x03}));

TEST(SettingsRecord, SaveKeepsReservedBytesAndMarkerSlack) {
  std::string original =
      "\x05\x03"
      "ABC\x03"
      "DEF]\x1A"
      "reservd!";
  // Guards the copy below, which would overrun the 19-byte array if the text were longer.
  ASSERT_EQ(original.size(), SettingsRecordSize);
  std::array<std::uint8_t, SettingsRecordSize> record{};
  std::copy(original.begin(), original.end(), record.begin());

  SetupCodes codes;
  DecodeSettingsRecord(record.data(), SettingsRecordSize, codes);
  // Encodes over the record already in the array, since the codes carry no reserved bytes.
  EncodeSettingsRecord(codes, record.data());
  EXPECT_EQ(std::string(record.begin(), record.end()), original) << "round trip changed bytes";

  codes.IndentSize = 9;
  // Length byte 1 drops from 3 to 1 and only 'A' is overwritten, so "BC" remains as slack.
  codes.ParagraphMarker.assign("#");
  codes.HeadingStartMarker.clear();
  codes.HeadingEndMarker = 0;
  codes.EndOfTextMarker = '$';
  EncodeSettingsRecord(codes, record.data());
  // Only the length bytes and the characters they cover change; the rest stays as it was.
  EXPECT_EQ(std::string(record.begin(), record.end()),
            "\x09\x01"
            "#BC\x00"
            "DEF\x00$reservd!"s);

  // Decoding again shows that the slack "BC" and "DEF" left behind the shorter lengths does not
  // return as marker text.
  SetupCodes back;
  DecodeSettingsRecord(record.data(), SettingsRecordSize, back);
  EXPECT_EQ(back.IndentSize, 9);
  EXPECT_EQ(back.ParagraphMarker.str(), "#");
  EXPECT_EQ(back.HeadingStartMarker.str(), "");
  EXPECT_EQ(back.HeadingEndMarker, 0);
  EXPECT_EQ(back.EndOfTextMarker, '$');
}

}  // namespace
}  // namespace veldor
