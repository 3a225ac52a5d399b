// The table of the conversion rules on their own, in memory: the worked examples and the edge
// cases, each a story with its header and the bytes the rules make of it under the sample codes.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "rules/rules_support.h"

namespace veldor::test {
namespace {

// The codes of the worked examples: "<P>" is the paragraph marker, '[' and ']' the heading
// markers, '|' the end-of-text marker.
const SetupCodes Sample = MakeCodes(5, "<P>", "[", ']', '|');
// A story given this header starts with "[DESK11,EXAMPL,XXX]", even when its input is empty. An
// empty header writes no heading at all, not even the bracket markers.
const std::string Desk = "DESK11,EXAMPL,XXX";

// The strings are built from literals, which end at their first zero byte, so a story holding a
// zero byte can't be written as a plain literal here. The expected text must include the heading,
// if there is one, and the closing '|'.
struct RuleCase {
  const char* name;
  std::string input;
  std::string header;
  std::string expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name when a case fails;
// without it the parameter would show up as a dump of raw bytes.
std::ostream& operator<<(std::ostream& os, const RuleCase& c) {
  return os << c.name;
}

// Needs no state of its own: each conversion starts with fresh rules, so an open quote in one case
// can't reach the next.
class RuleTable : public ::testing::TestWithParam<RuleCase> {};

// The output room is left at its default of 65535 bytes, so these short stories aren't cut by a
// small room.
TEST_P(RuleTable, Converts) {
  const RuleCase& c = GetParam();
  EXPECT_EQ(ConvertInMemory(c.input, Sample, c.header), c.expected);
}

// An indent counts only behind a line end: the five blanks opening "First para" shrink to one,
// while the five before "Second para" reach the indent size of 5 and become "<P>". In "equals",
// the doubled signs vanish but the blanks or line ends around them stay, hence two blanks between
// x, y and z. A tab behind a line end gives the marker and is then still converted to '*' itself.
INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, RuleTable,
    ::testing::Values(
        RuleCase{"heading_and_line_ends", "One line\r\nnext line\r\n", Desk,
                 "[DESK11,EXAMPL,XXX]One line next line |"},
        RuleCase{"indented_paragraphs", "     First para\r\nline two.\r\n     Second para\r\n", "",
                 " First para line two.<P>Second para |"},
        RuleCase{"empty_line_paragraph", "Para one.\r\n\r\nPara two.\r\n", "",
                 "Para one.<P> Para two. |"},
        RuleCase{"short_indent_is_a_blank", "end.\r\n  short\r\n", "", "end. short |"},
        RuleCase{"tabs", "A\tB\r\n\tTabbed\r\n", "", "A*B<P>*Tabbed |"},
        RuleCase{"equals", "a = b\r\nx == y\r\n=====\r\nz", "", "a (EQUALS) b x  y  z|"},
        RuleCase{"dashes", "word - word -- x-y", "", "word _ word -- x-y|"},
        RuleCase{"hash_and_controls", "#1 item\x04\x1A", "", "1 item*|"},
        RuleCase{"empty_input_with_header", "", Desk, "[DESK11,EXAMPL,XXX]|"},
        RuleCase{"quotes", "He said \"yes\" and \"no\".", "",
                 "He said \"yes'' and \"no''."
                 "|"},
        RuleCase{"paragraph_closes_quote", "\"open\r\n\r\n\"new\"", "", "\"open<P> \"new''|"},
        // Lines long enough that their line ends fall inside the sixteen-byte stretches the
        // copy of plain text tests at once.
        RuleCase{"long_lines",
                 "The harbour ferry keeps running\r\nfor five more years, said the mayor\r\n"
                 "\tTabbed line goes on and on here\r\n     Indented paragraph follows it\r\n"
                 "and \"quoted words\" in a long line\r\n\r\nLast paragraph of the story\r\n",
                 "",
                 "The harbour ferry keeps running for five more years, said the mayor<P>*Tabbed "
                 "line goes on and on here<P>Indented paragraph follows it and \"quoted words'' in "
                 "a long line<P> Last paragraph of the story |"}));

// The dash rule looks at input bytes, not at output. In "a -   b" the dash takes one blank with it
// and the two left shrink to one, giving "_" and two blanks. Behind a line end the byte before the
// dash is LF, so the dash stays although a blank was written. A run of empty lines gives a marker
// for each line end followed by another CR, and a blank for the last.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, RuleTable,
    ::testing::Values(
        RuleCase{"empty_input_no_header", "", "", "|"},
        RuleCase{"indent_at_start_is_one_blank", "     x", "", " x|"},
        RuleCase{"lone_lf_is_a_star", "a\nb", "", "a*b|"},
        RuleCase{"lone_cr_is_a_line_end", "a\rb", "", "a b|"},
        RuleCase{"two_crs_give_a_paragraph", "a\r\rb", "", "a<P> b|"},
        RuleCase{"each_empty_line_adds_a_marker", "a\r\n\r\n\r\nb", "", "a<P><P> b|"},
        RuleCase{"high_bytes_and_del", "\x80\xE9\xFF\x7F.", "", "****.|"},
        RuleCase{"blank_run_is_one_blank", "a     b", "", "a b|"},
        RuleCase{"dash_at_start_is_kept", "- x", "", "- x|"},
        RuleCase{"dash_consumes_one_blank", "a -   b", "", "a _  b|"},
        RuleCase{"spaced_dashes_in_a_row", "a - - b", "", "a _ _ b|"},
        RuleCase{"dash_after_line_end", "a\r\n- b", "", "a - b|"},
        RuleCase{"final_dash_and_equals", "a - =", "", "a _ (EQUALS)|"},
        RuleCase{"final_spaced_dash", "a -", "", "a -|"},
        RuleCase{"indent_at_end_of_input", "a\r\n     ", "", "a<P>|"},
        RuleCase{"short_indent_at_end", "a\r\n  ", "", "a |"},
        RuleCase{"indent_then_empty_line", "a\r\n      \r\nb", "", "a<P> b|"},
        RuleCase{"equals_line_keeps_line_ends", "a\r\n==========\r\n\r\nb", "", "a <P> b|"},
        RuleCase{"quote_then_paragraph_by_indent", "\"a\r\n     \"b", "", "\"a<P>\"b|"}));

// One blank is enough to reach a size of 0, but the line starting with c has no blank, so its line
// end stays a plain blank.
TEST(Rules, IndentSizeZeroMakesEveryIndentAParagraph) {
  EXPECT_EQ(ConvertInMemory("a\r\n b\r\nc", MakeCodes(0, "<P>", "", 0, '|'), ""), "a<P>b c|");
}

// The five blanks are consumed as a paragraph indent and no blank replaces them, so the two words
// meet.
TEST(Rules, EmptyParagraphMarkerLeavesNoTrace) {
  EXPECT_EQ(ConvertInMemory("one.\r\n     two", MakeCodes(5, "", "[", ']', '|'), ""), "one.two|");
}

}  // namespace
}  // namespace veldor::test
