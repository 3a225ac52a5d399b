// Fuzz target for the number syntax of entry fields: every text is judged as a plain reading of
// the syntax judges it, digit by digit, with the range tested on the digits themselves.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "dialogs/dialogs.h"

namespace {

int HexValue(char c) {
  static constexpr std::string_view digits = "0123456789abcdef";
  char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  std::size_t at = digits.find(lower);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// Digits without their leading zeros ("0" when all were zeros).
std::string_view Significant(std::string_view digits) {
  std::size_t first = digits.find_first_not_of('0');
  return first == std::string_view::npos ? std::string_view("0") : digits.substr(first);
}

// Blanks, a sign, then decimal digits within the signed 32-bit range or "$" and hexadecimal
// digits of at most 32 significant bits, taken as a two's-complement value (a sign negates it
// within 32 bits).
std::optional<std::int32_t> Expected(std::string_view text) {
  std::size_t blanks = text.find_first_not_of(' ');
  if (blanks == std::string_view::npos) return std::nullopt;
  text.remove_prefix(blanks);
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  bool hex = !text.empty() && text.front() == '$';
  if (hex) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (hex ? HexValue(c) < 0 : (c < '0' || c > '9')) return std::nullopt;
  }
  std::string_view digits = Significant(text);
  if (hex) {
    if (digits.size() > 8) return std::nullopt;
    std::uint32_t bits = 0;
    for (char c : digits) bits = bits * 16 + static_cast<std::uint32_t>(HexValue(c));
    if (negative) bits = ~bits + 1;
    return static_cast<std::int32_t>(bits);
  }
  std::string_view limit = negative ? "2147483648" : "2147483647";
  if (digits.size() > 10 || (digits.size() == 10 && digits > limit)) return std::nullopt;
  std::int64_t value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  return static_cast<std::int32_t>(negative ? -value : value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (veldor::ParseNumber(text) != Expected(text)) std::abort();
  return 0;
}
