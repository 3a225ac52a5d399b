// Fuzz target for the key-script parser: any script is parsed or refused with a message; a
// parsed script's tokens spell the script without its line ends; and any printable ASCII text,
// with each '<' written as <lt>, types exactly its own characters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/platform.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view script(reinterpret_cast<const char*>(data), size);
  std::string error;
  auto keys = veldor::pc::ParseKeyScript(script, &error);
  if (keys) {
    std::string spelled;
    for (const veldor::pc::ScriptKey& key : *keys) {
      if (key.token.empty()) std::abort();
      spelled += key.token;
    }
    std::string withoutLineEnds;
    for (char c : script) {
      if (c != '\r' && c != '\n') withoutLineEnds += c;
    }
    if (spelled != withoutLineEnds) std::abort();
  } else if (error.empty()) {
    std::abort();
  }

  // The same bytes folded onto printable ASCII (20h to 7Eh).
  std::string text, escaped;
  for (std::uint8_t b : script) {
    char c = static_cast<char>(0x20 + b % 95);
    text += c;
    escaped += c == '<' ? std::string("<lt>") : std::string(1, c);
  }
  auto typed = veldor::pc::ParseKeyScript(escaped, &error);
  if (!typed || typed->size() != text.size()) std::abort();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((*typed)[i].key.ch != static_cast<std::uint8_t>(text[i]) || (*typed)[i].key.ctrlBreak)
      std::abort();
  }
  return 0;
}
