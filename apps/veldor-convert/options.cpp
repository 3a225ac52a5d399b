// veldor-convert's command line: the usage text, the options and their checks, and the header
// read as the terminal hands typed text to the PC.
#include "options.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "decode.h"
#include "platform/host_services.h"
#include "platform/platform.h"
#include "setup/setup.h"

namespace veldor::convert {
namespace {

// Turns the argument vector into a filled Options, or into an exit status when the program should
// stop at once. ParseOptions walks the arguments once, storing values and refusing malformed ones
// as it meets them. Only then does Conflict judge the combination, since options may come in any
// order. The directory names are normalised after that, and the header is converted last because
// its conversion depends on the encoding, which may be named after it. Failures go through
// UsageError, which prints the message and yields the status that ParseOptions hands back in
// exitCode.
constexpr const char* Usage =
    "usage: veldor-convert [--settings FILE] [--header TEXT] [--output FILE | --output-dir DIR]\n"
    "                      [--force] [--jobs N] [--quiet]\n"
    "                      [--input-encoding ENC [--lenient] [--keep-lone-lf]]\n"
    "                      [--report json [--report-file FILE]]\n"
    "                      [--] FILE... | --files-from LIST [-0]\n"
    "       veldor-convert --watch DIR --output-dir OUT [--done-dir D] [--failed-dir F] ...\n"
    "       veldor-convert --help | --version\n"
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
    "  --                every argument after it is a FILE, even one beginning with -\n"
    "  --OPTION=VALUE    the same as --OPTION VALUE\n"
    "\n"
    "  --input-encoding ENC  cp437 (default: the bytes as they are), utf-8 (utf8),\n"
    "                    windows-1252 (cp1252) or iso-8859-1 (latin1, iso8859-1), in\n"
    "                    either case: the story (and --header) is first\n"
    "                    turned into ASCII; a character without an ASCII form becomes *\n"
    "  --lenient         each byte of an invalid sequence becomes * instead of\n"
    "                    failing the story\n"
    "  --keep-lone-lf    with --input-encoding, an LF without a CR before it stays a\n"
    "                    control byte (*) instead of ending the line\n"
    "  --files-from LIST the input names, one per line, from LIST (- for standard input)\n"
    "  -0, --null        the names in LIST are separated by NUL bytes\n"
    "  --report json     one JSON object per story, one per line, on standard output\n"
    "  --report-file FILE  the report into FILE instead\n"
    "  --watch DIR       convert each story that becomes complete in DIR, until SIGTERM\n"
    "                    or SIGINT (needs --output-dir)\n"
    "  --done-dir D      move each converted story into D\n"
    "  --failed-dir F    move each story that failed into F, its reason in F/NAME.reason\n"
    "  --settle SECONDS  take a story once it has stayed unchanged this long after its\n"
    "                    last close or rename (default 2; fractions allowed; 0: at once)\n"
    "  --ignore GLOB     never take stories whose names match GLOB (may be repeated)\n"
    "\n"
    "Exit status: 0 every file converted, 1 some failed, 2 usage error.\n";

// The return value is the exit status for a usage error, so a caller can print and set exitCode in
// one statement. The text goes through Printable because messages quote what was typed on the
// command line.
int UsageError(const std::string& text) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", Program, pc::Printable(text).c_str(), Program);
  return 2;
}

// `at` is an offset from 0, while the message counts from 1: a fault in the very first byte reads
// "at byte 1".
std::string NotUtf8(std::size_t at) {
  return "not UTF-8 (at byte " + std::to_string(at + 1) + ")";
}

// Text from the command line as the terminal hands typed text to the PC: UTF-8, each character
// as its code page 437 byte. nullopt, with the reason in *error, for text that is not UTF-8 or
// holds a character code page 437 lacks.
std::optional<std::string> TypedText(std::string_view text, std::string* error) {
  // Both `at` and `length` of a fault are byte positions in the UTF-8 text, not character counts.
  // For "A€" the missing character is at 1 with length 3, so the message below can cut it whole
  // out of `text`.
  pc::Cp437Text typed = pc::Utf8ToCp437(text);
  switch (typed.fault) {
    case pc::Cp437Text::None:
      // The move is spelled out because a member of a local variable is not moved implicitly on
      // return.
      return std::move(typed.bytes);
    case pc::Cp437Text::NotUtf8:
      *error = NotUtf8(typed.at);
      break;
    case pc::Cp437Text::NoGlyph:
      *error = "no character for \"" + std::string(text.substr(typed.at, typed.length)) +
               "\" in code page 437";
      break;
  }
  return std::nullopt;
}

// True when `text` is UTF-8; otherwise the reason is in *error.
bool ValidUtf8(std::string_view text, std::string* error) {
  // The result is the offset of the first fault, so an empty optional means valid text, and *error
  // is then left untouched.
  std::optional<std::size_t> fault = pc::Utf8FaultAt(text);
  if (fault) *error = NotUtf8(*fault);
  return !fault;
}

// The encoding named by --input-encoding, in any case.
std::optional<Encoding> EncodingNamed(const std::string& name) {
  // Only the typed name is lowered, so the names and aliases in Encodings must themselves be lower
  // case to be found.
  std::string lower = pc::AsciiLower(name);
  for (const EncodingNames& names : Encodings) {
    if (lower == names.name) return names.encoding;
    // An encoding with fewer aliases than the array has places leaves null entries, and comparing
    // a std::string with a null pointer is undefined, so the null test has to come first.
    for (const char* alias : names.aliases)
      if (alias != nullptr && lower == alias) return names.encoding;
  }
  return std::nullopt;
}

// The names --input-encoding takes, as a message lists them: "a, b or c".
std::string EncodingChoices() {
  std::string list;
  for (std::size_t i = 0; i < std::size(Encodings); ++i) {
    // The separator is written before an entry, and the last entry gets " or ". With three names,
    // i = 1 gives ", " and i = 2 gives " or ", as 2 + 1 equals the size. Aliases are accepted but
    // not listed.
    if (i > 0) list += i + 1 == std::size(Encodings) ? " or " : ", ";
    list += Encodings[i].name;
  }
  return list;
}

// A directory option's name as the host services take it. Slashes at its end (as a shell
// completes a name) and "." parts at its end name the directory itself; a name of "." and ".."
// parts alone (".", "..", "../..") is the working directory or one above it, which are named by
// their host paths: the working directory's is its real one, so its ".." parts are its parents.
std::string DirectoryName(std::string name) {
  // The two trims repeat because each can expose the other: "in/./" loses its slash, then "/.",
  // and ends as "in". The size tests keep at least one character, so "/" stays the root instead of
  // becoming an empty name, which would read as an option not given.
  for (;;) {
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    if (name.size() > 2 && name.compare(name.size() - 2, 2, "/.") == 0)
      name.resize(name.size() - 2);
    else
      break;
  }
  if (name.empty() || name[0] == '/') return name;
  // Counts the ".." parts, and gives the name back unchanged at the first part that is a real
  // name. "../.." climbs 2, while "../in" is returned as it stands.
  std::size_t climbs = 0;
  for (std::size_t at = 0; at < name.size();) {
    // Without a further slash, find gives npos, which min turns into the end of the name. `at`
    // then becomes size + 1, which ends the loop.
    std::size_t end = std::min(name.find('/', at), name.size());
    const std::string_view part = std::string_view(name).substr(at, end - at);
    if (part == "..")
      ++climbs;
    else if (part != "." && !part.empty())
      return name;
    at = end + 1;
  }
  // When the working directory cannot be had, the name is kept as typed.
  std::string working = pc::HostWorkingDirectory();
  if (working.empty()) return name;
  // Each step cuts the last part: from "/srv/news/in", two climbs give "/srv/news" and then
  // "/srv". One more finds the slash at 0, where max keeps one character, so the result is "/".
  // Climbs beyond the root stay there.
  for (; climbs > 0 && working.size() > 1; --climbs)
    working.resize(std::max<std::size_t>(working.rfind('/'), 1));
  return working;
}

// The combinations of options that make no sense together; the first one found, or empty.
std::string Conflict(const Options& options) {
  // For text options, an empty string counts as not given. The tests run in order and later ones
  // rely on earlier ones: once the --watch tests have passed, a watching run has no inputs, no
  // list and no --output.
  bool watching = !options.watch.empty();
  bool listed = !options.filesFrom.empty();
  bool stdinInput =
      std::find(options.inputs.begin(), options.inputs.end(), "-") != options.inputs.end();
  if (watching && (listed || !options.inputs.empty()))
    return "--watch takes no FILE and no --files-from";
  if (watching && options.outputDir.empty()) return "--watch needs --output-dir";
  // A job count of 0 stands for --jobs not given. It cannot be typed, because the parser takes
  // only 1 to 1024.
  if (watching && (!options.output.empty() || options.jobs != 0))
    return "--output and --jobs do not go with --watch";
  if (!watching && (!options.doneDir.empty() || !options.failedDir.empty()))
    return "--done-dir and --failed-dir need --watch";
  // --settle needs its own flag because 0 is a valid settle time, so the value alone cannot show
  // whether it was given.
  if (!watching && (options.settleGiven || !options.ignore.empty()))
    return "--settle and --ignore need --watch";
  if (listed && !options.inputs.empty()) return "--files-from takes no FILE";
  if (options.nullSeparated && !listed) return "-0 (--null) needs --files-from";
  if (!watching && !listed && options.inputs.empty()) return "no input file";
  if (!options.output.empty() && !options.outputDir.empty())
    return "--output and --output-dir cannot be used together";
  if (!options.output.empty() && (listed || options.inputs.size() != 1))
    return "--output needs exactly one input file";
  if (stdinInput && options.inputs.size() != 1)
    return "'-' (standard input) must be the only input";
  // `stdinInput` looks only at the FILE arguments. A list read from standard input, --files-from
  // -, is not affected by these rules.
  if (stdinInput && (!options.output.empty() || !options.outputDir.empty()))
    return "'-' (standard input) goes to standard output; --output and --output-dir do not apply";
  if (options.lenient && !options.encodingGiven) return "--lenient needs --input-encoding";
  if (!options.reportFile.empty() && !options.jsonReport)
    return "--report-file needs --report json";
  // Story and report would otherwise be mixed in the same stream.
  if (stdinInput && options.jsonReport && options.reportFile.empty())
    return "'-' writes the story to standard output; give the report a --report-file";
  return "";
}

}  // namespace

// True means the options are complete and the run can start. False means stop with exitCode, which
// is 0 after --help or --version and 2 after a usage error; `options` may then be half filled. A
// repeated option replaces its earlier value, except that --ignore and FILE accumulate.
bool ParseOptions(int argc, char** argv, Options& options, int& exitCode) {
  std::vector<std::string> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size(); ++i) {
    // --OPTION=VALUE is --OPTION VALUE.
    std::optional<std::string> attached;
    std::string arg = args[i];
    // Only arguments beginning with "--" are split, so a file named a=b stays whole. The split is
    // at the first equals sign: --header=A=B gives the value "A=B".
    if (std::size_t equals = arg.find('=');
        arg.rfind("--", 0) == 0 && equals != std::string::npos) {
      attached = arg.substr(equals + 1);
      arg.resize(equals);
    }
    // Takes the attached value if there is one, otherwise the next argument, even one beginning
    // with a dash. Advancing `i` keeps the main loop from reading that argument again as an
    // option. On failure exitCode is already set, so callers just return false.
    auto value = [&](std::string& into) {
      if (attached) {
        into = *attached;
        // Marks the value as used; one still attached after the option has been handled is
        // reported as an error below.
        attached.reset();
        return true;
      }
      if (i + 1 >= args.size()) {
        exitCode = UsageError("option " + arg + " needs a value");
        return false;
      }
      into = args[++i];
      return true;
    };
    // Acts as soon as it is reached: a mistake earlier on the line is reported instead, and later
    // arguments are not looked at.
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
      // strtol sets errno on overflow but does not clear it on success, so an old value would look
      // like a failure.
      errno = 0;
      long jobs = std::strtol(text.c_str(), &end, 10);
      // `end` at the start means no number was found, and a character left at `end` means trailing
      // text, as in "8x".
      if (errno != 0 || end == text.c_str() || *end != '\0' || jobs < 1 || jobs > 1024) {
        exitCode = UsageError("--jobs needs a number from 1 to 1024, not '" + text + "'");
        return false;
      }
      options.jobs = static_cast<unsigned>(jobs);
    } else if (arg == "--input-encoding") {
      std::string name;
      if (!value(name)) return false;
      std::optional<Encoding> encoding = EncodingNamed(name);
      if (!encoding) {
        exitCode = UsageError("--input-encoding is " + EncodingChoices() + ", not '" + name + "'");
        return false;
      }
      options.encoding = *encoding;
      // Kept apart from the encoding because cp437 can be named outright and is also the default.
      options.encodingGiven = true;
    } else if (arg == "--lenient") {
      options.lenient = true;
    } else if (arg == "--keep-lone-lf") {
      // Line ends of the decoded encodings: a lone LF ends a line unless this is given.
      options.keepLoneLf = true;
    } else if (arg == "--files-from") {
      if (!value(options.filesFrom)) return false;
      // An empty name, as from --files-from=, would otherwise pass for the option not being given.
      if (options.filesFrom.empty()) {
        exitCode = UsageError("--files-from needs a file name, or - for standard input");
        return false;
      }
    } else if (arg == "-0" || arg == "--null") {
      options.nullSeparated = true;
    } else if (arg == "--report") {
      std::string format;
      if (!value(format)) return false;
      if (format != "json") {
        exitCode = UsageError("--report knows only json, not '" + format + "'");
        return false;
      }
      options.jsonReport = true;
    } else if (arg == "--report-file") {
      if (!value(options.reportFile)) return false;
    } else if (arg == "--watch") {
      if (!value(options.watch)) return false;
    } else if (arg == "--done-dir") {
      if (!value(options.doneDir)) return false;
    } else if (arg == "--failed-dir") {
      if (!value(options.failedDir)) return false;
    } else if (arg == "--settle") {
      // The hot folder's settle time, in seconds.
      std::string text;
      if (!value(text)) return false;
      char* end = nullptr;
      errno = 0;
      double seconds = std::strtod(text.c_str(), &end);
      // Written as !(seconds >= 0) so that "nan", which strtod accepts, is refused too:
      // comparisons with it are false. "inf" fails the upper limit.
      if (errno != 0 || end == text.c_str() || *end != '\0' || !(seconds >= 0) ||
          seconds > MostSettleSeconds) {
        exitCode =
            UsageError("--settle needs a number of seconds from 0 to 3600, not '" + text + "'");
        return false;
      }
      options.settleSeconds = seconds;
      options.settleGiven = true;
    } else if (arg == "--ignore") {
      std::string glob;
      if (!value(glob)) return false;
      options.ignore.push_back(glob);
    } else if (arg == "--") {
      // Copies the remaining arguments unexamined and ends the loop. With nothing after "--" the
      // range is empty.
      options.inputs.insert(options.inputs.end(), args.begin() + static_cast<long>(i) + 1,
                            args.end());
      // A lone "-" has size 1, so it passes the next test and is stored as an input, meaning
      // standard input.
      break;
    } else if (arg.size() > 1 && arg[0] == '-') {
      exitCode = UsageError("unknown option " + arg);
      return false;
    } else {
      options.inputs.push_back(arg);
    }
    // Reached with a value only when the option never asked for it, as in --force=yes.
    if (attached) {
      exitCode = UsageError("option " + arg + " takes no value");
      return false;
    }
  }
  if (std::string conflict = Conflict(options); !conflict.empty()) {
    exitCode = UsageError(conflict);
    return false;
  }
  // Names not given are empty and come back empty, so all four can be passed through.
  for (std::string* directory :
       {&options.outputDir, &options.watch, &options.doneDir, &options.failedDir})
    *directory = DirectoryName(*directory);
  // Tests the encoding itself, so naming cp437 explicitly is refused just like leaving the option
  // out.
  if (options.keepLoneLf && options.encoding == Encoding::Cp437) {
    exitCode = UsageError("--keep-lone-lf needs an --input-encoding other than cp437");
    return false;
  }
  if (options.haveHeader) {
    std::string error;
    // Stays without a value when the text is not valid UTF-8, so both branches report their reason
    // at the same place below.
    std::optional<std::string> bytes;
    // The header is read as UTF-8 whatever encoding is named for the stories; the encoding only
    // decides whether it becomes code page 437 bytes or ASCII.
    if (options.encoding == Encoding::Cp437) {
      bytes = TypedText(options.header, &error);
    } else if (ValidUtf8(options.header, &error)) {
      // Taken into ASCII as the story is; a control character is refused before it could pass
      // for a character without an ASCII form.
      for (unsigned char c : options.header) {
        if (c < 0x20) {
          exitCode = UsageError("the header cannot hold control characters; type them as #nnn");
          return false;
        }
      }
      bytes = AsciiFromUtf8(options.header, &error);
    }
    if (!bytes) {
      exitCode = UsageError("--header: " + error);
      return false;
    }
    options.header = *bytes;
    // Measured after conversion, in the bytes the header field will hold: in code page 437 an "é"
    // counts as one although it was typed as two UTF-8 bytes.
    if (options.header.size() > StoryHeaderWidth) {
      exitCode = UsageError("the header holds at most " + std::to_string(StoryHeaderWidth) +
                            " characters, as the header field does");
      return false;
    }
    // This catches control characters on the code page 437 path, which has no earlier check. The
    // bytes must be unsigned: "é" is 0x82 there, which as a signed char is -126 and would be
    // refused as below 0x20.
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
