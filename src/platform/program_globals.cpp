// The program's own variables in one record (ProgramGlobals), and the one reset that puts them back
// as they are before the program runs.
#include "platform/platform.h"

namespace veldor::pc {

ProgramGlobals Globals;

void ResetProgramGlobals() {
  Globals = ProgramGlobals{};
}

}  // namespace veldor::pc
