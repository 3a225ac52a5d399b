// veldor-convert's hot folder: each story that becomes complete in a directory is converted and
// then moved out of the way or recorded, until a stop signal.
#pragma once

#include "options.h"
#include "report.h"
#include "story.h"

namespace veldor::convert {

// Watches options.watch on a started machine: converts what is waiting, then each story as it
// becomes complete, until SIGTERM or SIGINT, which end it with 0 once the story in hand is done.
// 1 when the directories are unusable or the watched one goes away.
int RunHotFolder(const Options& options, StoryConverter& converter, Report& report);

}  // namespace veldor::convert
