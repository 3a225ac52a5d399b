// Entry point of veldor-convert: reads the command line and runs the batch.
#include "batch.h"
#include "options.h"
#include "platform/host_services.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  veldor::convert::Options options;
  int exitCode = 0;
  if (!veldor::convert::ParseOptions(argc, argv, options, exitCode)) return exitCode;
  try {
    return veldor::convert::RunBatch(options);
  } catch (const veldor::pc::ProgramExit& exit) {
    return exit.code;
  }
}
