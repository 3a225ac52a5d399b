// The story header prompt: the writer's desk, slug and initials, asked for in a dialog, and the
// header made of a typed entry.
#include "dialogs/dialogs.h"
#include "setup/setup.h"

namespace veldor {

bool AskStoryHeader(String255& header) {
  TextWindow window;
  OpenTextWindow(window, 12, 8, 69, 19, 2, pc::TextAttribute);
  SetFooter(window, "Esc to quit program, Enter to skip step");
  WriteText(window, "Please enter your HRX desk, slug, and initials.");
  NewLine(window, 1);
  WriteText(window, "Desk and slug are limited to 6 characters each.");
  NewLine(window, 1);
  WriteText(window, "Separate them with commas. You don't need to type brackets.");
  NewLine(window, 1);
  WriteText(window, "Example: DESK11,EXAMPL,XXX");
  NewLine(window, 2);
  // Taken as typed (upper-cased, codes expanded): the heading markers are added by the rules.
  header = EnterText(window, "");
  bool escaped = StatusCode == StatusEscape;
  CloseWindow(window);
  return !escaped;
}

String255 StoryHeaderFrom(std::string_view typed) {
  String255 header(pc::AsciiUpper(typed));
  ExpandCharCodes(header);
  return header;
}

}  // namespace veldor
