// veldor-convert's command line: the usage text, the options and their checks, and the header
// read as the terminal hands typed text to the PC.
#include "options.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "platform/platform.h"
#include "setup/setup.h"

namespace veldor::convert {
namespace {

constexpr const char* Usage =
    "usage: veldor-convert [--settings FILE] [--header TEXT] [--output FILE | --output-dir DIR]\n"
    "                      [--force] [--jobs N] [--quiet] FILE...\n"
    "\n"
    "Converts story files for the HRX editorial system exactly as veldor does.\n"
    "\n"
    "  --settings FILE   set-up codes from FILE (default: VELDOR.INI in the current\n"
    "                    directory, then along PATH; without one, the zero codes)\n"
    "  --header TEXT     the story header (desk, slug, initials), taken as the header\n"
    "                    prompt takes a typed entry: UTF-8 text in code page 437,\n"
    "                    letters upper-cased, #nnn codes\n"
    "  --output FILE     the output of the one input FILE\n"
    "  --output-dir DIR  write each output into DIR\n"
    "                    (default: beside the input, its name with .OUT)\n"
    "  --force           replace outputs that exist (each output is written beside\n"
    "                    itself and put in place only when whole)\n"
    "  --jobs N          convert N files at a time (default: the number of cores)\n"
    "  --quiet           no progress line\n"
    "  -                 as the only FILE: standard input to standard output\n"
    "\n"
    "Exit status: 0 every file converted, 1 some failed, 2 usage error.\n";

int UsageError(const std::string& text) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", Program, text.c_str(), Program);
  return 2;
}

// The code point of the UTF-8 sequence at the front of `text` and its length in *length; nullopt
// for a malformed sequence (a stray or missing continuation byte, an overlong form, a surrogate,
// a code point beyond U+10FFFF).
std::optional<char32_t> DecodeUtf8(std::string_view text, std::size_t* length) {
  auto lead = static_cast<unsigned char>(text[0]);
  std::size_t need = 0;
  char32_t code = 0;
  if (lead < 0x80) {
    *length = 1;
    return lead;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    need = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 4;
    code = lead & 0x07;
  } else {
    return std::nullopt;
  }
  if (text.size() < need) return std::nullopt;
  for (std::size_t i = 1; i < need; ++i) {
    auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    code = (code << 6) | (next & 0x3F);
  }
  bool shortest = need == 2 || (need == 3 && code >= 0x800) || (need == 4 && code >= 0x10000);
  if (!shortest || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return std::nullopt;
  *length = need;
  return code;
}

// Text from the command line as the terminal hands typed text to the PC: UTF-8, each character
// as its code page 437 byte. nullopt, with the reason in *error, for text that is not UTF-8 or
// holds a character code page 437 lacks.
std::optional<std::string> TypedText(std::string_view text, std::string* error) {
  std::string bytes;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t length = 0;
    std::optional<char32_t> code = DecodeUtf8(text.substr(at), &length);
    if (!code) {
      *error = "not UTF-8 (at byte " + std::to_string(at + 1) + ")";
      return std::nullopt;
    }
    std::optional<std::uint8_t> byte = pc::UnicodeToCp437(*code);
    if (!byte) {
      *error = "no character for \"" + std::string(text.substr(at, length)) + "\" in code page 437";
      return std::nullopt;
    }
    bytes += static_cast<char>(*byte);
    at += length;
  }
  return bytes;
}

}  // namespace

bool ParseOptions(int argc, char** argv, Options& options, int& exitCode) {
  std::vector<std::string> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= args.size()) {
        exitCode = UsageError("option " + arg + " needs a value");
        return false;
      }
      into = args[++i];
      return true;
    };
    if (arg == "--help") {
      std::fputs(Usage, stdout);
      exitCode = 0;
      return false;
    } else if (arg == "--version") {
      std::printf("%s %s\n", Program, VELDOR_VERSION);
      exitCode = 0;
      return false;
    } else if (arg == "--settings") {
      if (!value(options.settings)) return false;
    } else if (arg == "--header") {
      if (!value(options.header)) return false;
      options.haveHeader = true;
    } else if (arg == "--output") {
      if (!value(options.output)) return false;
    } else if (arg == "--output-dir") {
      if (!value(options.outputDir)) return false;
    } else if (arg == "--force") {
      options.force = true;
    } else if (arg == "--quiet") {
      options.quiet = true;
    } else if (arg == "--jobs") {
      std::string text;
      if (!value(text)) return false;
      char* end = nullptr;
      errno = 0;
      long jobs = std::strtol(text.c_str(), &end, 10);
      if (errno != 0 || end == text.c_str() || *end != '\0' || jobs < 1 || jobs > 1024) {
        exitCode = UsageError("--jobs needs a number from 1 to 1024, not '" + text + "'");
        return false;
      }
      options.jobs = static_cast<unsigned>(jobs);
    } else if (arg == "--") {
      options.inputs.insert(options.inputs.end(), args.begin() + static_cast<long>(i) + 1,
                            args.end());
      break;
    } else if (arg.size() > 1 && arg[0] == '-') {
      exitCode = UsageError("unknown option " + arg);
      return false;
    } else {
      options.inputs.push_back(arg);
    }
  }
  if (options.inputs.empty()) {
    exitCode = UsageError("no input file");
    return false;
  }
  if (!options.output.empty() && !options.outputDir.empty()) {
    exitCode = UsageError("--output and --output-dir cannot be used together");
    return false;
  }
  if (!options.output.empty() && options.inputs.size() != 1) {
    exitCode = UsageError("--output needs exactly one input file");
    return false;
  }
  bool stdinInput =
      std::find(options.inputs.begin(), options.inputs.end(), "-") != options.inputs.end();
  if (stdinInput && options.inputs.size() != 1) {
    exitCode = UsageError("'-' (standard input) must be the only input");
    return false;
  }
  if (stdinInput && (!options.output.empty() || !options.outputDir.empty())) {
    exitCode = UsageError(
        "'-' (standard input) goes to standard output; --output and --output-dir do not apply");
    return false;
  }
  if (options.haveHeader) {
    std::string error;
    std::optional<std::string> bytes = TypedText(options.header, &error);
    if (!bytes) {
      exitCode = UsageError("--header: " + error);
      return false;
    }
    options.header = *bytes;
    if (options.header.size() > StoryHeaderWidth) {
      exitCode = UsageError("the header holds at most " + std::to_string(StoryHeaderWidth) +
                            " characters, as the header field does");
      return false;
    }
    for (unsigned char c : options.header) {
      if (c < 0x20) {
        exitCode = UsageError("the header cannot hold control characters; type them as #nnn");
        return false;
      }
    }
  }
  return true;
}

}  // namespace veldor::convert
