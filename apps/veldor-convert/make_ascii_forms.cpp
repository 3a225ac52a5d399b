// A build step: writes, as C++, the ASCII form the transform gives each character of the
// premade blocks on its own, so that the decoder finds them without compiling the transform.
#include <cstdio>
#include <string>

#include "ascii_transform.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_ascii_forms OUTPUT\n");
    return 2;
  }
  std::string error;
  std::unique_ptr<icu::Transliterator> transform = veldor::convert::MakeTransform(&error);
  if (!transform) {
    std::fprintf(stderr, "make_ascii_forms: %s\n", error.c_str());
    return 1;
  }
  std::string text =
      "// Made by make_ascii_forms from the transform when the program was built.\n"
      "inline constexpr PremadeForm PremadeForms[] = {\n";
  for (const veldor::convert::CodeRange& range : veldor::convert::PremadeRanges) {
    for (UChar32 code = range.first; code <= range.last; ++code) {
      std::string form = veldor::convert::FormAlone(*transform, code);
      char head[48];
      std::snprintf(head, sizeof head, "    {0x%04X, %zu, \"", static_cast<unsigned>(code),
                    form.size());
      text += head;
      for (unsigned char b : form) {
        char octal[8];
        std::snprintf(octal, sizeof octal, "\\%03o", b);
        text += octal;
      }
      text += "\"},\n";
    }
  }
  text += "};\n";
  std::FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr || std::fwrite(text.data(), 1, text.size(), out) != text.size() ||
      std::fclose(out) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
