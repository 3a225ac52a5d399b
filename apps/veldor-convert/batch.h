// veldor-convert's batch: the set-up codes and header of the run, its inputs from the command
// line or a file list, and their conversion in this process or in worker processes.
#pragma once

#include "options.h"

namespace veldor::convert {

// Converts every input of the run on a started machine, or watches the hot folder; the exit
// status of the run: 0 every file converted, 1 some failed.
int RunBatch(const Options& options);

}  // namespace veldor::convert
