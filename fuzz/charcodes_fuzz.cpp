// Fuzz target for the #nnn character codes of text entry: any text up to 255 characters is
// expanded without fault, never grows, and comes out as a plain left-to-right reading says.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "dialogs/dialogs.h"

namespace {

// The expansion read straight from its rules: each "#" with digits becomes the code modulo 256
// and the search goes on at that character; a "#" without digits, or with a number above
// 2147483647, ends it. The number is judged by its digits, without arithmetic that could overflow.
std::string Expected(std::string text) {
  std::size_t start = 0;
  for (;;) {
    std::size_t p = text.find('#', start);
    if (p == std::string::npos) return text;
    std::size_t end = p + 1;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    std::string digits = text.substr(p + 1, end - p - 1);
    if (digits.empty()) return text;
    std::size_t first = digits.find_first_not_of('0');
    std::string significant = first == std::string::npos ? "0" : digits.substr(first);
    if (significant.size() > 10 || (significant.size() == 10 && significant > "2147483647"))
      return text;
    unsigned long long value = std::stoull(significant);
    text.replace(p, end - p, 1, static_cast<char>(value % 256));
    start = p;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 255) size = 255;  // an entry field holds at most 255 characters
  const std::string input(reinterpret_cast<const char*>(data), size);
  veldor::String255 text(input);
  veldor::ExpandCharCodes(text);
  const std::string result(text.view());

  if (result.size() > input.size()) std::abort();
  if (input.find('#') == std::string::npos && result != input) std::abort();
  if (result != Expected(input)) std::abort();
  return 0;
}
