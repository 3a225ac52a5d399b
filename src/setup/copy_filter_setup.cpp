// The interactive construction of the conversion job: the file prompts, the set-up codes with the
// question and the menu, then the story header prompt, strictly in that order.
#include "dialogs/dialogs.h"
#include "setup/setup.h"

namespace veldor {

CopyFilter::CopyFilter() {
  // The FileFilter part has taken the buffers and asked for the files. Nothing here touches the
  // buffers or the files, so the steps below are safe also when memory was refused there.
  if (AbortFlag) return;

  QuoteOpen = false;
  FirstBlock = true;
  Header.clear();
  SettingsName = DefaultSettingsName;
  LoadSettings();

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
  // Taken as typed (upper-cased, codes expanded): the heading markers are added by Convert.
  Header = EnterText(window, "");
  bool escaped = StatusCode == StatusEscape;
  CloseWindow(window);
  // Esc abandons the run; Enter on an empty field merely leaves the story without a heading.
  AbortFlag = escaped;
}

}  // namespace veldor
