// Tests of the byte rules on their own, in memory, with no PC behind them: a story converted in
// one block, and the same story through a block of one output byte at a time, which must give the
// same bytes (output held back is written by the next call, input left unconsumed is carried).
#include <gtest/gtest.h>

#include <string>

#include "rules/rules.h"
#include "rules/rules_support.h"

namespace veldor {
namespace {

SetupCodes Codes() {
  SetupCodes codes;
  codes.IndentSize = 5;
  codes.ParagraphMarker = "<P>";
  codes.HeadingStartMarker = "[";
  codes.HeadingEndMarker = ']';
  codes.EndOfTextMarker = '@';
  return codes;
}

std::string Convert(const std::string& text, std::uint16_t room) {
  return test::ConvertInMemory(text, Codes(), "DESK11,FERRY,MAE", room);
}

// The worked example of the README.
TEST(TextRules, OneBlockAndOneByteAtATimeGiveTheSameCopy) {
  const std::string story =
      "Harbour ferry stays\r\n     The council voted \"yes\" - 7 to 2.\r\nRepairs = "
      "$1.2m.\r\n\r\nStory #2 on Tuesday.\r\n";
  const std::string expected =
      "[DESK11,FERRY,MAE]Harbour ferry stays<P>The council voted \"yes'' _ 7 to 2. Repairs "
      "(EQUALS) $1.2m.<P> Story 2 on Tuesday. @";
  EXPECT_EQ(Convert(story, 65535), expected);
  for (std::uint16_t room : {1, 2, 3, 7}) EXPECT_EQ(Convert(story, room), expected) << room;
}

}  // namespace
}  // namespace veldor
