// Start-up shared by the in-process tests of the file prompts and the file list: a fresh headless
// machine with drive C: at a host directory, started as the program starts it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/files.h"

namespace veldor::test {

// Starts a fresh machine typing `keys`, with drive C: at `root`, the command-line `arguments` and
// the screen snapshots appended to `screenLog` (empty: none), then the console, the screen and
// the file list. False, with a test failure, for a malformed script or a machine that does not
// start.
inline bool StartFilesMachine(const std::string& keys, const std::string& root,
                              const std::vector<std::string>& arguments = {},
                              const std::string& screenLog = "") {
  pc::MachineConfig config;
  std::string error;
  auto parsed = pc::ParseKeyScript(keys, &error);
  if (!parsed) {
    ADD_FAILURE() << error;
    return false;
  }
  config.keys = *parsed;
  config.root = root;
  config.arguments = arguments;
  config.screenLog = screenLog;
  if (!pc::StartMachine(config, &error)) {
    ADD_FAILURE() << error;
    return false;
  }
  pc::ConsoleStart();
  pc::ResetProgramGlobals();
  InitScreen();
  InitFileList();
  return true;
}

inline std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace veldor::test
