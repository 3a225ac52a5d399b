// Number entry in a text window: the prompt, an entry field, and an apologetic error box for every
// entry that is no number or lies outside the limits, then a new attempt on the rejected text.
#include <cstdint>
#include <string>

#include "dialogs/dialogs.h"
#include "dialogs/entry_field.h"
#include "platform/platform.h"
#include "screen/screen.h"

namespace veldor {

namespace {

// The -1 for any other character lets ParseNumber reject the whole text at the first stray one.
int HexDigit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  return -1;
}

}  // namespace

std::optional<std::int32_t> ParseNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i < text.size() && text[i] == '$') {
    ++i;
    // A lone "$" would otherwise skip the loop and pass as 0.
    if (i == text.size()) return std::nullopt;
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
      const int digit = HexDigit(text[i]);
      if (digit < 0) return std::nullopt;
      value = value * 16 + static_cast<std::uint64_t>(digit);
      // Testing after every digit keeps the value within 32 bits before the next multiplication,
      // so no length of text can overflow the 64-bit sum.
      if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    // The 32 bits are a two's-complement value; a sign negates it within 32 bits.
    std::uint32_t bits = static_cast<std::uint32_t>(value);
    // Unsigned subtraction wraps without overflow: -$1 becomes FFFFFFFFh, read as -1.
    if (negative) bits = 0u - bits;
    return static_cast<std::int32_t>(bits);
  }
  // An empty text, blanks alone or a bare sign end here.
  if (i == text.size()) return std::nullopt;
  // The negative side reaches one further, because -2147483648 fits in 32 bits and +2147483648
  // does not.
  const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
  std::int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
    if (value > limit) return std::nullopt;
  }
  return static_cast<std::int32_t>(negative ? -value : value);
}

// The entry text outlives each round, so a rejected entry is shown again for correction instead of
// the initial text.
std::uint16_t EnterNumber(TextWindow& window, std::string_view prompt, std::string_view initial,
                          std::uint16_t upper, std::uint16_t lower) {
  const String255 p(prompt);
  String255 e(initial);
  window.WriteColumn = static_cast<std::uint8_t>(window.WriteColumn + 1);
  const std::uint8_t startColumn = window.WriteColumn;
  const std::uint8_t startRow = window.WriteRow;

  std::optional<std::int32_t> value;
  for (;;) {
    if (!p.empty()) {
      String255 shown = p;
      shown.append(" ").append(e.view());
      WriteWrapped(shown.view(), window.WriteColumn, window.WriteRow, window.WriteColumn,
                   static_cast<std::uint8_t>(TextAreaRight(window)), window.Attr);
    }
    // Writing has left the write column just behind the entry text, so stepping back by its length
    // finds the field's start: "Size 12" written from column 10 ends at 17, and the field begins
    // at 15.
    EditEntryField(window, e, window.WriteColumn - static_cast<int>(e.length()));
    AbortFlag = StatusCode == StatusEscape;
    // Parsed before the Esc test, since an abandoned entry still yields its number.
    value = ParseNumber(e.view());
    pc::EndLine();
    if (AbortFlag) break;

    // The missing value must be ruled out before the limits read it. Those comparisons are signed,
    // so -5 falls below a lower limit of 0 instead of wrapping to a large number.
    if (!value) {
      ShowError("Sorry, you must type numbers. Please try again.");
    } else if (*value > upper) {
      ShowError("Sorry, " + std::to_string(upper) + " is the upper limit. Please try again.");
    } else if (*value < lower) {
      ShowError("Sorry, " + std::to_string(lower) + " is the lower limit. Please try again.");
    } else {
      break;
    }
    // Back to the start, so that the next round writes the prompt over the old one.
    window.WriteColumn = startColumn;
    window.WriteRow = startRow;
    if (AbortFlag) break;
  }
  // Accepted numbers already fit in 16 bits; the mask only alters abandoned ones, such as 70000,
  // which becomes 4464.
  return value ? static_cast<std::uint16_t>(static_cast<std::uint32_t>(*value) & 0xFFFF) : 0;
}

}  // namespace veldor
