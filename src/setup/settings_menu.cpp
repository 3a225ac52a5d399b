// The settings menu: the lettered list of the five set-up codes, the editor dialog for each code,
// and the save item.
#include <string_view>

#include "dialogs/dialogs.h"
#include "setup/setup.h"

namespace veldor {

namespace {

constexpr std::string_view CodeHint =
    "Enter non-letter characters by typing # and the ASCII code of the desired character.";

bool IsMenuLetter(char letter) {
  return std::string_view("ABCDEFQ").find(letter) != std::string_view::npos;
}

// Editors B and C: a marker of up to 3 characters; an empty entry empties the marker.
void EditMarker(std::uint8_t left, std::uint8_t right, std::string_view text,
                CountedString<3>& marker) {
  TextWindow window;
  OpenTextWindow(window, left, 8, right, 17, 2, pc::TextAttribute);
  WriteText(window, text);
  WriteText(window, CodeHint);
  NewLine(window, 1);
  String255 typed = EnterText(window, "");
  marker = typed.view();  // keeps the first 3 characters
  CloseWindow(window);
}

// Editors D and E: a one-byte marker, the first character typed. An empty entry has no first
// character, so the marker keeps its value.
void EditSymbol(std::string_view text, std::uint8_t& symbol) {
  TextWindow window;
  OpenTextWindow(window, 12, 8, 63, 15, 2, pc::TextAttribute);
  WriteText(window, text);
  NewLine(window, 1);
  WriteText(window, CodeHint);
  String255 typed = EnterText(window, "");
  if (!typed.empty()) symbol = typed[0];
  CloseWindow(window);
}

}  // namespace

void ShowSetupCodes(const SetupCodes& codes) {
  auto line = [](std::string_view text) {
    pc::Write(text);
    pc::EndLine();
  };
  line(" These are the current settings for");
  line(" setup codes for your transmission.");
  line("");
  pc::Write(" A. Size of indent in old copy:     ");
  pc::WriteNumber(codes.IndentSize);
  pc::EndLine();
  // Markers are written as they are: control characters among them act on the console.
  line(" B. Paragraph marker in new copy:   " + codes.ParagraphMarker.str());
  line(" C. Marker at start of HRX heading: " + codes.HeadingStartMarker.str());
  pc::Write(" D. Marker at end of HRX heading:   ");
  pc::WriteChar(codes.HeadingEndMarker);
  pc::EndLine();
  pc::Write(" E. Marker at end of text:          ");
  pc::WriteChar(codes.EndOfTextMarker);
  pc::EndLine();
  line("");
  line(" F. Save any changes on disk.");
  line(" Q. Quit this menu & resume program.");
}

char SelectSetupCode(const SetupCodes& codes) {
  for (;;) {
    SelectionWindow window;
    OpenSelection(window, 18, 6, 62, 21, MenuAttr, 4);
    if (StatusCode != StatusOk) {
      // The window could not be opened (no memory for its save buffer) and no letter can be read
      // from it; building it again would fail the same way, so the menu ends as with Q.
      CloseSelection(window);
      return 'Q';
    }
    SetTitle(window, "Select a variable, press Enter.");
    SetFooter(window, "Keys: \x18,\x19,\x11\xD9, Letters, Esc");
    ShowSetupCodes(codes);
    char letter = SelectLetter(window, 2);
    bool unread = StatusCode != StatusOk;  // the reader returned without reading a key
    CloseSelection(window);
    if (IsMenuLetter(letter) || AbortFlag) return letter;
    if (unread) return 'Q';
    // Another key, or Enter on a row that holds no item: show the menu anew.
  }
}

void EditSetupCodes(SetupCodes& codes, SettingsRef settings) {
  for (;;) {
    char letter = SelectSetupCode(codes);
    if (AbortFlag) return;
    switch (letter) {
      case 'A': {
        TextWindow window;
        OpenTextWindow(window, 12, 8, 63, 14, 2, pc::TextAttribute);
        std::uint16_t value =
            EnterNumber(window, "Enter the number of indent spaces in existing copy: ", "", 10, 0);
        codes.IndentSize = static_cast<std::uint8_t>(value & 0xFF);
        CloseWindow(window);
        break;
      }
      case 'B':
        EditMarker(12, 63,
                   "Enter up to 3 characters for the paragraph marker. "
                   "Don't separate them with spaces or commas. ",
                   codes.ParagraphMarker);
        break;
      case 'C':
        EditMarker(11, 65, "Enter up to 3 characters for symbol at the top of the HRX header. ",
                   codes.HeadingStartMarker);
        break;
      case 'D':
        EditSymbol("Enter the symbol at the end of the HRX header.", codes.HeadingEndMarker);
        break;
      case 'E':
        EditSymbol("Enter the symbol at the end of the text.", codes.EndOfTextMarker);
        break;
      case 'F':
        SaveSetupCodes(codes, settings);
        break;
      default:  // 'Q'
        return;
    }
  }
}

}  // namespace veldor
