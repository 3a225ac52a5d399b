// The input and output file prompts on the plain console: names from the command line or typed
// (or chosen from the file list), the existence test, the default output name, the refusal of an
// output that names the input, and the question before an existing file is replaced.
#include <algorithm>
#include <optional>
#include <string>

#include "files/files.h"

namespace veldor {

namespace {

constexpr std::uint8_t FieldWidth = 77;
constexpr std::uint16_t OneByteRecords = 1;

// The screen column and row of the console cursor.
struct FieldPosition {
  std::uint8_t column = 0;
  std::uint8_t row = 0;
};

FieldPosition CursorPosition() {
  pc::ConsoleWindow window = pc::CurrentWindow();
  return {static_cast<std::uint8_t>(window.left - 1 + pc::WhereColumn()),
          static_cast<std::uint8_t>(window.top - 1 + pc::WhereRow())};
}

// Writes a prompt's lines (an empty line, the title and the hint) and the marker "  >"; the field
// begins right after the marker.
FieldPosition WritePrompt(std::string_view title, std::string_view hint) {
  pc::EndLine();
  pc::Write(title);
  pc::EndLine();
  pc::Write(hint);
  pc::EndLine();
  pc::Write("  >");
  return CursorPosition();
}

// Edits the working name in the prompt's field; Esc there abandons the prompt.
void EditName(String255& name, FieldPosition field) {
  EditLine(name, {.column = field.column,
                  .row = field.row,
                  .attr = pc::TextAttribute,
                  .width = FieldWidth,
                  .caseMode = 'U'});
  AbortFlag = StatusCode == StatusEscape;
}

// The number of command-line arguments as the output prompt keeps it: one unsigned byte.
std::uint8_t ArgumentCountByte() {
  return static_cast<std::uint8_t>(std::min(pc::ArgumentCount(), 255));
}

}  // namespace

void ClearNames(FileName& inputName, FileName& outputName) {
  inputName.clear();
  outputName.clear();
  StatusCode = StatusOk;
}

// Opens the file as an existing one and closes it again. Quiet: "not there" (results 1 and 2,
// FileNotFound) is no error; every other failure is shown either way. An empty name (the file list
// hands one back only when its window could not be opened) is quietly taken as a file that is not
// there.
bool FileExists(const FileName& name, bool quiet) {
  StatusCode = StatusOk;
  if (name.empty()) return false;
  std::uint16_t result = 0;
  pc::DosFile file;
  pc::AssignFile(file, name);
  pc::OpenFile(file, OneByteRecords);
  if (!quiet) {
    CheckIoResult();
  } else {
    result = pc::TakeIoResult();
    if (result > pc::dos_error::FileNotFound) {
      ReportDosError(static_cast<std::uint8_t>(result));
      StatusCode = StatusDosError;
    }
  }
  if (StatusCode == StatusOk && result == 0) {
    pc::CloseFile(file);
    return true;
  }
  return false;
}

void AskInputFile(FileName& inputName, pc::DosFile& inputFile) {
  AbortFlag = false;
  String255 name;
  std::optional<FieldPosition> field;  // taken when the prompt is first written
  if (pc::ArgumentCount() >= 1) name = pc::Argument(1);
  bool done = !name.empty();
  do {
    if (!done) {
      if (!field) {
        field = WritePrompt("Please enter Input file",
                            "Press Enter to choose from list; to quit, press Esc.");
      }
      EditName(name, *field);
      if (name.empty() && !AbortFlag) name = ChooseFile();
    }
    if (AbortFlag) break;
    if (FileExists(name, false)) {
      pc::EndLine();
      pc::Write("Reading ");
      pc::Write(name);
      pc::EndLine();
      // The same open the existence test has just done; a failure now stays pending for the
      // run's next check.
      pc::AssignFile(inputFile, name);
      pc::OpenFile(inputFile, OneByteRecords);
      inputName = name;
      done = true;
    } else {
      done = false;
    }
  } while (!done && !AbortFlag);
}

OutputRules OutputRulesFor(const FileName& inputName) {
  pc::SplitName parts = pc::SplitPath(pc::ExpandPath(inputName));
  OutputRules rules;
  rules.defaultName = parts.directory + parts.name + ".OUT";
  rules.inputStem = parts.name + (parts.extension.empty() ? ".$$$" : parts.extension);
  return rules;
}

bool SameAsInput(const OutputRules& rules, std::string_view outputName) {
  return outputName.find(rules.inputStem.view()) != std::string_view::npos;
}

// An output that is the input file under another spelling (a name without its extension, a
// relative form, an alias, a link) is refused as the text test refuses the input's own name:
// creating it would empty the story before it is read. A name that cannot be created is shown
// with its DOS text and asked for again, so no run goes on without its output file.
void AskOutputFile(const FileName& inputName, FileName& outputName, pc::DosFile& outputFile) {
  std::uint8_t count = ArgumentCountByte();
  OutputRules rules = OutputRulesFor(inputName);
  outputName = rules.defaultName;
  String255 name;
  AbortFlag = false;
  std::optional<FieldPosition> field;  // taken when the prompt is first written
  if (count >= 2) name = pc::ExpandPath(pc::Argument(2));
  for (;;) {
    do {
      if (name.empty() && count == 0) {
        if (!field) {
          field =
              WritePrompt("Please enter Output file",
                          "Press Enter to write to " + outputName.str() + ". To quit, press Esc.");
        }
        EditName(name, *field);
      }
      if (AbortFlag) break;
      if (name.empty()) name = outputName;
      pc::EndLine();
      pc::Write("Checking ");
      pc::Write(name);
      pc::EndLine();
      if (SameAsInput(rules, name) || pc::SameFile(inputName.view(), FileName(name).view())) {
        pc::Write("Output file must not be the same as input file");
        pc::EndLine();
        name.clear();
        count = 0;
      } else if (FileExists(name, true)) {
        pc::EndLine();
        pc::Write(name);
        pc::Write(" already exists. Press Y or y to replace it.");
        pc::EndLine();
        std::uint8_t key = GetKey();
        // Only the letter key itself: an extended key whose scan code happens to be 59h is no Y.
        if (ExtendedKey || (key != 'Y' && key != 'y')) {
          name.clear();
          count = 0;
        }
      } else if (StatusCode != StatusOk) {
        name.clear();
        count = 0;
      }
    } while (name.empty() && !AbortFlag);
    if (AbortFlag) return;
    pc::Write("Writing ");
    pc::Write(name);
    pc::EndLine();
    // An existing file is truncated.
    pc::AssignFile(outputFile, name);
    pc::CreateFile(outputFile, OneByteRecords);
    std::uint16_t result = pc::TakeIoResult();
    if (result == 0) break;
    ReportDosError(static_cast<std::uint8_t>(result));
    StatusCode = StatusDosError;
    if (AbortFlag) return;  // Esc closed the error box
    name.clear();
    count = 0;
  }
  outputName = name;
}

}  // namespace veldor
