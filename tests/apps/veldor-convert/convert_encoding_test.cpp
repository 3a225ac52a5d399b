// Tests of veldor-convert's input encodings: the ASCII forms of today's typography in UTF-8,
// Windows-1252 and ISO-8859-1, one star per character without one, invalid UTF-8 with and without
// --lenient, stories decoded across block boundaries, and the header taken into ASCII.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert_support.h"

namespace veldor::test {
namespace {

using namespace std::string_literals;

const SetupCodes Stored = MakeCodes(5, "<P>", "[", ']', '|');

struct Encoded {
  const char* encoding;
  std::string story;
  std::string output;  // the exact bytes out under the codes above, without a header
};

// Every mapped character of each encoding, with the exact bytes it comes out as: quotes (the
// quote rule then turns every second '"' into ''), dashes (a spaced one becomes the spaced-dash
// rule's " _ "), the ellipsis, no-break spaces, accented letters, ligatures and sharp s, and one
// star for each character without an ASCII form.
TEST(ConvertEncoding, EveryMappedCharacterComesOutAsItsAsciiForm) {
  const Encoded cases[] = {
      {"utf-8",
       "\u201cQuoted,\u201d she said \u2013 \u2018single\u2019 \u2014 end\u2026\r\n"
       "\u201eG\u00e4nsef\u00fc\u00dfchen\u201c \u00abguillemets\u00bb \u2039one\u203a "
       "\u201alow\u2018\r\n"
       "     Caf\u00e9 cr\u00e8me, na\u00efve fa\u00e7ade, \u00c6r\u00f8sk\u00f8bing, \u0152uvre, "
       "stra\u00dfe, \u00c5ngstr\u00f6m, S\u00e3o Tom\u00e9, \u0141\u00f3d\u017a\r\n"
       "a\u00a0b c\u202f! e\u0301 n\u0303\r\n"
       "\u20ac5, \U0001F600, \u041f\u0440\u0435\u0441\u0441\u0430, \u4e2d\u0085",
       "\"Quoted,'' she said _ 'single' _ end... \"Gansefusschen'' \"guillemets'' 'one' 'low'"
       "<P>Cafe creme, naive facade, AEroskobing, OEuvre, strasse, Angstrom, Sao Tome, Lodz "
       "a b c ! e n *5, *, ******, **|"},
      {"windows-1252",
       "\x93Quoted,\x94 she said \x96 \x91single\x92 \x97 end\x85\r\n"
       "\x84G\xe4nsef\xfc\xdf"
       "chen\x93 \xabguillemets\xbb \x8bone\x9b \x82low\x91\r\n"
       "     Caf\xe9 cr\xe8me, na\xefve fa\xe7"
       "ade, \xc6r\xf8sk\xf8"
       "bing, \x8cuvre, "
       "stra\xdf"
       "e, \xc5ngstr\xf6m, S\xe3o Tom\xe9\r\n"
       "a\xa0"
       "b \x80"
       "5 \x81\x8d\x8f\x90\x9d",
       "\"Quoted,'' she said _ 'single' _ end... \"Gansefusschen'' \"guillemets'' 'one' 'low'"
       "<P>Cafe creme, naive facade, AEroskobing, OEuvre, strasse, Angstrom, Sao Tome "
       "a b *5 *****|"},
      {"iso-8859-1",
       "\xabGuillemets\xbb caf\xe9 \xc6r\xf8sk\xf8"
       "bing stra\xdf"
       "e a\xa0"
       "b \x80\x93\x9f",
       "\"Guillemets'' cafe AEroskobing strasse a b ***|"},
  };
  for (const Encoded& c : cases) {
    SCOPED_TRACE(c.encoding);
    TempDir dir;
    WriteFile(dir / "VELDOR.INI", Record(Stored));
    WriteFile(dir / "story.txt", c.story);
    RunResult result = RunConvert(dir, {"--input-encoding", c.encoding, "story.txt"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(ReadFile(dir / "story.out"), c.output);
    EXPECT_EQ(ReadFile(dir / "story.txt"), c.story);
  }
}

// The default takes every byte as it is: UTF-8 comes out a star per byte, as veldor writes it.
TEST(ConvertEncoding, CodePage437IsTheBytesAsTheyAre) {
  const std::string story = "\u201cHello,\u201d she said \u2013 caf\u00e9";
  TempDir dir;
  WriteFile(dir / "VELDOR.INI", Record(Stored));
  WriteFile(dir / "story.txt", story);
  RunResult plain = RunConvert(dir, {"--output", "plain.out", "story.txt"});
  RunResult named =
      RunConvert(dir, {"--input-encoding", "CP437", "--output", "named.out", "story.txt"});
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  ASSERT_EQ(named.exitCode, 0) << named.err;
  EXPECT_EQ(ReadFile(dir / "plain.out"), "***Hello,*** she said *** caf**|");
  EXPECT_EQ(ReadFile(dir / "named.out"), ReadFile(dir / "plain.out"));
}

// Without --lenient an invalid sequence fails the story, naming it and the offset of the first
// bad byte, and leaves no output; with it each bad byte becomes one star.
TEST(ConvertEncoding, InvalidUtf8FailsTheStoryOrBecomesStars) {
  struct Case {
    const char* name;
    std::string story;
    std::size_t offset;
    std::string lenient;  // the output with --lenient
  };
  const std::string filler(70000, 'a');
  const Case cases[] = {
      {"sequence cut by the end", "ok \xc3", 3, "ok *|"},
      {"stray continuation byte",
       "a\x80"
       "b",
       1, "a*b|"},
      {"sequence cut by an ASCII byte",
       "ab\xe2\x82"
       "Acd",
       2, "ab**Acd|"},
      {"overlong form", "x\xc0\xafy", 1, "x**y|"},
      {"surrogate", "s\xed\xa0\x80t", 1, "s***t|"},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80!", 0, "****!|"},
      {"byte FFh after the first block",
       filler + "\xff"
                "z",
       70000, filler + "*z|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir / "VELDOR.INI", Record(Stored));
    WriteFile(dir / "bad.txt", c.story);
    WriteFile(dir / "good.txt", "caf\u00e9");
    WriteFile(dir / "kept.out", "an older output");
    const std::vector<std::string> before = NamesIn(dir);
    RunResult strict = RunConvert(
        dir, {"--input-encoding", "utf-8", "--force", "--output", "kept.out", "bad.txt"});
    EXPECT_EQ(strict.exitCode, 1);
    EXPECT_EQ(strict.err, "veldor-convert: bad.txt: not valid UTF-8 at byte offset " +
                              std::to_string(c.offset) + "\n");
    EXPECT_EQ(ReadFile(dir / "kept.out"), "an older output");
    EXPECT_EQ(NamesIn(dir), before);

    // One bad story does not stop the others.
    RunResult both = RunConvert(dir, {"--input-encoding", "utf-8", "bad.txt", "good.txt"});
    EXPECT_EQ(both.exitCode, 1);
    EXPECT_FALSE(FileExistsOnHost(dir / "bad.out"));
    EXPECT_EQ(ReadFile(dir / "good.out"), "cafe|");

    RunResult lenient = RunConvert(dir, {"--input-encoding", "utf-8", "--lenient", "bad.txt"});
    EXPECT_EQ(lenient.exitCode, 0) << lenient.err;
    EXPECT_EQ(ReadFile(dir / "bad.out"), c.lenient);
  }
}

// A story of many blocks, its characters cut at every place by the blocks it is read in, comes
// out as its ASCII text does, from a file and from a pipe; a byte order mark at its start is
// dropped.
TEST(ConvertEncoding, LongStoriesDecodeAcrossBlocks) {
  const std::string line = "Caf\u00e9 \u201cquote\u201d \u2013 na\u00efve \U0001F600\r\n";
  const std::string ascii = "Cafe \"quote\" - naive \x1a\r\n";
  // The first block of 65536 bytes ends inside an e with acute; the second between the two
  // accents over another e, which both go.
  std::string story = "\xef\xbb\xbf" + std::string(65532, 'x') + "\u00e9" +
                      std::string(65532, 'x') + "e\u0301\u0302";
  std::string text = std::string(65532, 'x') + "e" + std::string(65532, 'x') + "e";
  EXPECT_EQ(story.size(), 131074u);
  for (int i = 0; story.size() < 900000; ++i) {
    story += line;
    text += ascii;
    if (i % 97 == 0) story += "     ", text += "     ";  // now and then a paragraph
  }
  const std::string expected = ReferenceConvert(text, Stored, "HEAD");
  TempDir dir;
  WriteFile(dir / "VELDOR.INI", Record(Stored));
  WriteFile(dir / "story.txt", story);
  RunResult file = RunConvert(dir, {"--input-encoding", "utf-8", "--header", "head", "story.txt"});
  EXPECT_EQ(file.exitCode, 0) << file.err;
  EXPECT_TRUE(ReadFile(dir / "story.out") == expected) << "the decoded story differs";
  RunResult pipe =
      RunConvert(dir, {"--input-encoding", "utf-8", "--header", "head", "-"}, {}, story);
  EXPECT_EQ(pipe.exitCode, 0) << pipe.err;
  EXPECT_TRUE(pipe.out == expected) << "the decoded story differs";
}

// With an input encoding the header is taken into ASCII as the story is, each character without
// an ASCII form a star; its 52 characters are counted after that.
TEST(ConvertEncoding, TheHeaderIsTakenIntoAsciiToo) {
  struct Case {
    std::string header;
    std::string heading;  // none for a usage error
  };
  const Case cases[] = {
      {"caf\u00e9,\u201cdesk\u201d,stra\u00dfe \u20ac#65", "CAFE,\"DESK\",STRASSE *A"},
      {"\u00df" + std::string(24, 'x') + "\u00df" + std::string(24, 'x'),
       "SS" + std::string(24, 'X') + "SS" + std::string(24, 'X')},
      {"\u00df" + std::string(51, 'x'), ""},
      {"tab\there", ""},
      {"bad \xff", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    TempDir dir;
    WriteFile(dir / "VELDOR.INI", Record(Stored));
    WriteFile(dir / "story.txt", "Body");
    RunResult result =
        RunConvert(dir, {"--input-encoding", "windows-1252", "--header", c.header, "story.txt"});
    if (c.heading.empty()) {
      EXPECT_EQ(result.exitCode, 2);
      EXPECT_FALSE(FileExistsOnHost(dir / "story.out"));
    } else {
      EXPECT_EQ(result.exitCode, 0) << result.err;
      EXPECT_EQ(ReadFile(dir / "story.out"), "[" + c.heading + "]Body|");
    }
  }
}

// With an input encoding a lone LF ends a line as CR LF does (CR LF stays one line end);
// --keep-lone-lf and code page 437 keep it a control byte.
TEST(ConvertEncoding, LoneLfEndsALineInTheDecodedEncodings) {
  const std::string story = "one\ntwo\n\nthree\r\nfour\n     five\n";
  const std::string lineEnds = "one two<P> three four<P>five |";
  const std::string controls = "one*two**three four* five*|";
  struct Case {
    std::vector<std::string> options;
    std::string output;
  };
  const Case cases[] = {
      {{"--input-encoding", "utf-8"}, lineEnds},
      {{"--input-encoding", "windows-1252"}, lineEnds},
      {{"--input-encoding", "iso-8859-1", "--lenient"}, lineEnds},
      {{"--input-encoding", "utf-8", "--keep-lone-lf"}, controls},
      {{"--input-encoding", "cp437"}, controls},
      {{}, controls},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.empty() ? "no encoding" : c.options[1]);
    TempDir dir;
    WriteFile(dir / "VELDOR.INI", Record(Stored));
    WriteFile(dir / "story.txt", story);
    std::vector<std::string> args = c.options;
    args.push_back("story.txt");
    RunResult result = RunConvert(dir, args);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(ReadFile(dir / "story.out"), c.output);
  }
}

TEST(ConvertEncoding, UsageErrors) {
  TempDir dir;
  WriteFile(dir / "story.txt", "story");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--input-encoding", "ebcdic", "story.txt"},
        std::vector<std::string>{"story.txt", "--input-encoding"},
        std::vector<std::string>{"--keep-lone-lf", "story.txt"}}) {
    RunResult result = RunConvert(dir, args);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("Try 'veldor-convert --help'."), std::string::npos) << result.err;
    EXPECT_FALSE(FileExistsOnHost(dir / "story.out"));
  }
}

}  // namespace
}  // namespace veldor::test
