// The file list window: a paged, sortable directory list from which the user picks the input
// file with the bar and Enter, with F2 for the sort and path options.
#include <string>

#include "dialogs/dialogs.h"
#include "files/files.h"

namespace veldor {

namespace {

constexpr std::uint8_t PageRows = 13;
// Enter takes the name column (13 characters) from the bar's row.
constexpr std::uint8_t NameColumn = 13;
constexpr std::uint8_t OptionAttr = 0x17;

// Up and down arrows, then the Enter-key symbol (a left arrow head and a corner).
constexpr char ListFooter[] =
    "\x18,\x19,PgUp,PgDn,\x11\xD9"
    ",F2 for options";

void TwoDigits(std::string& text, int value) {
  if (value < 10) text.push_back('0');
  text += std::to_string(value);
}

// One entry as a 39-column row: name, date and time, then "<DIR>" or the size.
void WriteEntry(const FileEntry& entry) {
  std::string line(entry.Name.view());
  line.resize(14, ' ');
  line += "  ";
  line += FileDateText(entry.Time).view();
  if (entry.Attributes & pc::AttrDirectory) {
    line += "   <DIR>";
  } else {
    std::string size = std::to_string(entry.Size);
    line += ' ';
    if (size.size() < 7) line.append(7 - size.size(), ' ');
    line += size;
  }
  pc::Write(line);
}

}  // namespace

CountedString<15> FileDateText(std::int32_t time) {
  pc::DateTime when = pc::UnpackTime(time);
  std::string text;
  TwoDigits(text, when.month);
  text += '/';
  TwoDigits(text, when.day);
  text += '/';
  TwoDigits(text, when.year % 100);
  text += "  ";
  TwoDigits(text, when.hour);
  text += ':';
  TwoDigits(text, when.minute);
  return CountedString<15>(text);
}

// Writes entries first.. into the list area, one a row, with no line end after the page's last
// row so the area never scrolls. An empty list says why it is empty; the end of a list that was
// cut at its capacity says so on the row after its last entry.
void WriteListPage(std::uint16_t first, std::uint8_t rows) {
  pc::ClearWindow();
  int i = first;
  int j = 0;
  while (i <= FileCount && j < rows) {
    WriteEntry(FileList[static_cast<std::size_t>(i)]);
    if (j < rows - 1) pc::EndLine();
    ++i;
    ++j;
  }
  if (FileCount == 0) {
    pc::Write(pc::DosResult == pc::dos_error::PathNotFound ? "*** Path not found ***"
                                                           : "*** File not found ***");
    pc::EndLine();
  } else if (FileListCut && i > FileCount && j < rows) {
    pc::Write("*** List cut at " + std::to_string(FileListCapacity) + " entries ***");
  }
}

// The option menu behind F2: a sort order, or another directory or pattern to list.
void FileListOptions() {
  SelectionWindow menu;
  OpenSelection(menu, 5, 12, 33, 18, OptionAttr, 2);
  if (StatusCode != 0) {
    // No memory for the menu: nothing is offered and nothing changes.
    CloseSelection(menu);
    return;
  }
  SetTitle(menu, "Select an option");
  pc::Write(" A. Sort by Name");
  pc::EndLine();
  pc::Write(" B. Sort by Date");
  pc::EndLine();
  pc::Write(" C. Sort by Size");
  pc::EndLine();
  pc::Write(" D. List different files");
  char letter = SelectLetter(menu, 2);
  CloseSelection(menu);
  if (AbortFlag) return;
  switch (letter) {
    case 'A':
      SetSortKey('N');
      break;
    case 'B':
      SetSortKey('D');
      break;
    case 'C':
      SetSortKey('S');
      break;
    case 'D': {
      DialogWindow path;
      InitWindow(path, 2, 16, 51, 19, OptionAttr);
      OpenDouble(path);
      SetTitle(path, "Enter new path");
      FileMask = pc::ReadLine();  // keeps the first 79 characters
      CloseWindow(path);
      break;
    }
    default:
      break;
  }
}

// Lists the current directory and lets the user choose. The result is the chosen row's name
// column (its blanks kept), preceded by the listed directory unless that is the current one;
// empty with AbortFlag set after Esc, empty without it when the window had no memory.
CountedString<80> ChooseFile() {
  const std::uint8_t savedAttr = pc::TextAttribute;
  std::uint16_t pageTop = 1;
  CountedString<80> chosen;
  CountedString<80> result;
  FileMask = std::string_view("*.*");
  bool rebuild = false;
  do {
    rebuild = false;
    NormaliseMask();
    ScanDirectory();
    SortFileList(1, FileCount);

    SelectionWindow list;
    OpenSelection(list, 28, 5, 74, 20, DialogAttr, 1);
    if (StatusCode != 0) return CountedString<80>();
    SetTitle(list, FileMask);
    SetFooter(list, ListFooter);

    for (;;) {
      WriteListPage(pageTop, PageRows);
      chosen = ReadSelection(list, NameColumn);
      if (!ExtendedKey) break;
      std::uint8_t key = chosen.empty() ? 0 : chosen[0];
      if (key == pc::scan::PgUp) {
        if (pageTop > PageRows) pageTop = static_cast<std::uint16_t>(pageTop - PageRows);
      } else if (key == pc::scan::PgDn) {
        if (pageTop < FileCount) pageTop = static_cast<std::uint16_t>(pageTop + PageRows);
      } else if (key == pc::scan::F2) {
        rebuild = true;
        FileListOptions();
        break;
      }
    }
    CloseSelection(list);
  } while (rebuild);

  // Only the pass that was not ended by F2 gives the result.
  std::string current = pc::CurrentDirectory();
  std::string_view directory = FileMask.view().substr(0, LastPos(FileMask, '\\'));
  if (AbortFlag) {
    result.clear();
  } else if (directory != current) {
    result = directory;
    result.append(chosen);
  } else {
    result = chosen;
  }
  pc::TextAttribute = savedAttr;
  return result;
}

}  // namespace veldor
