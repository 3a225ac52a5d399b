// veldor-convert's batch: the set-up codes and header of the run, one task per input with the
// output it gets, and the conversion of the tasks in this process or in worker processes.
#pragma once

#include "options.h"

namespace veldor::convert {

// Converts every input of the command line on a started machine; the exit status of the run:
// 0 every file converted, 1 some failed.
int RunBatch(const Options& options);

}  // namespace veldor::convert
