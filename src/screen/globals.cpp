// The program-wide globals of the screen layer: status and key flags, the adapter's video
// segment and attributes, and the cursor shape saved at start-up. All start at zero.
#include "screen/screen.h"

namespace veldor {

std::uint8_t StatusCode = 0;
bool AbortFlag = false;
bool ExtendedKey = false;

std::uint16_t VideoSegment = 0;
std::uint8_t DialogAttr = 0;
std::uint8_t MenuAttr = 0;
std::uint16_t SavedCursorShape = 0;

}  // namespace veldor
