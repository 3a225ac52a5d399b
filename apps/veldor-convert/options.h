// veldor-convert's command line: its options, their meaning and their checks.
#pragma once

#include <string>
#include <vector>

namespace veldor::convert {

inline constexpr const char* Program = "veldor-convert";

// How the bytes of a story are read. Cp437 takes them as they are, as veldor does; the others are
// first turned into ASCII text.
enum class Encoding { Cp437, Utf8, Windows1252, Latin1 };

// What the command line asks for. `header` is already in code page 437 when set (in ASCII when
// the input encoding is not code page 437).
struct Options {
  std::string settings;
  bool haveHeader = false;
  std::string header;
  std::string output;
  std::string outputDir;
  bool force = false;
  unsigned jobs = 0;
  bool quiet = false;
  std::vector<std::string> inputs;

  Encoding encoding = Encoding::Cp437;
  bool encodingGiven = false;  // --input-encoding was given
  bool lenient = false;     // an invalid byte sequence becomes stars instead of failing the story
  bool keepLoneLf = false;  // with an input encoding, a lone LF stays a control byte
  std::string filesFrom;    // the list of input names; "-" for standard input
  bool nullSeparated = false;
  bool jsonReport = false;
  std::string reportFile;  // empty: the report goes to standard output
  std::string watch;       // the hot folder
  std::string doneDir;
  std::string failedDir;
  std::string driveRoot = "/";  // the host directory of drive C:, from VELDOR_ROOT (RunBatch)
  // The hot folder takes a story once it has stayed unchanged for this long.
  double settleSeconds = 2.0;
  bool settleGiven = false;
  std::vector<std::string> ignore;  // patterns of names the hot folder never takes
};

inline constexpr double MostSettleSeconds = 3600;

// Reads the command line into `options`. False when the run ends here: after --help or
// --version (exitCode 0) or a usage error, written to standard error (exitCode 2).
bool ParseOptions(int argc, char** argv, Options& options, int& exitCode);

}  // namespace veldor::convert
