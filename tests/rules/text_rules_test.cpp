// Tests of the byte rules on their own, in memory, with no PC behind them: a story converted in
// one block, and the same story through a block of one output byte at a time, which must give the
// same bytes (output held back is written by the next call, input left unconsumed is carried).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "rules/rules.h"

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

// Converts `text` with output room of `room` bytes per call, carrying unconsumed input as the
// block loop does.
std::string Convert(const std::string& text, std::uint16_t room) {
  const SetupCodes codes = Codes();
  const CountedString<255> header("DESK11,FERRY,MAE");
  TextRules rules;
  std::vector<std::uint8_t> in(text.begin(), text.end());
  std::string result;
  std::size_t start = 0;
  for (int calls = 0; calls < 100000; ++calls) {
    // Exactly the data and the zero behind it, and exactly the room: the sanitizer sees any byte
    // read or written past them.
    std::vector<std::uint8_t> block(in.size() - start + 1, 0);
    std::copy(in.begin() + static_cast<long>(start), in.end(), block.begin());
    std::vector<std::uint8_t> out(room, 0);
    RuleBlock view;
    view.in = block.data();
    view.inCount = static_cast<std::uint16_t>(in.size() - start);
    view.out = out.data();
    view.size = room;
    view.inputEnded = true;
    rules.Convert(view, codes, header);
    result.append(out.begin(), out.begin() + view.outPos);
    start += view.inPos;
    if (start == in.size() && !view.outputHeld && rules.EndWritten) return result;
  }
  ADD_FAILURE() << "the rules never finished";
  return result;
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
