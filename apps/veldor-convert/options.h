// veldor-convert's command line: its options, their meaning and their checks.
#pragma once

#include <string>
#include <vector>

namespace veldor::convert {

inline constexpr const char* Program = "veldor-convert";

// What the command line asks for. `header` is already in code page 437 when set.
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
};

// Reads the command line into `options`. False when the run ends here: after --help or
// --version (exitCode 0) or a usage error, written to standard error (exitCode 2).
bool ParseOptions(int argc, char** argv, Options& options, int& exitCode);

}  // namespace veldor::convert
