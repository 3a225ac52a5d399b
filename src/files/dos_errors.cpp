// The DOS error messages: the text for each DOS and file result code, and the report of a
// pending I/O result in the error box.
#include "files/files.h"

namespace veldor {

namespace {

struct DosMessage {
  std::uint8_t code;
  std::string_view text;
};

// Codes 1-18 are DOS function errors, 100-106 the file layer's own results and 152 the
// critical error of a drive that is not ready.
constexpr DosMessage DosMessages[] = {
    {1, "Invalid function number"},
    {2, "File not found"},
    {3, "Path not found"},
    {4, "Too many open files"},
    {5, "Access denied"},
    {6, "Invalid handle"},
    {7, "Control blocks destroyed"},
    {8, "Insufficient memory"},
    {9, "Invalid memory block address"},
    {10, "Invalid environment"},
    {11, "Invalid format"},
    {12, "Invalid access code"},
    {13, "Invalid data"},
    {14, "Disk label is crooked"},
    {15, "Invalid drive"},
    {16, "Cannot remove directory"},
    {17, "Not same device"},
    {18, "No matching files"},
    {100, "Read error"},
    {101, "Write error (disk full?)"},
    {102, "File not assigned"},
    {103, "File not open"},
    {104, "File not open for input"},
    {105, "File not open for output"},
    {106, "Invalid numeric format"},
    {152, "No disk in drive"},
};

}  // namespace

void SetDosErrorReporter(DosErrorReporter reporter) {
  pc::Globals.dosErrorReporter = reporter;
}

std::string_view DosErrorText(std::uint8_t code) {
  for (const DosMessage& message : DosMessages) {
    if (message.code == code) return message.text;
  }
  return "Unknown disk error";
}

void ReportDosError(std::uint8_t code) {
  if (DosErrorReporter reporter = pc::Globals.dosErrorReporter; reporter != nullptr) {
    reporter(code);
    return;
  }
  CountedString<40> text = DosErrorText(code);
  CountedString<52> message = "DISK ERROR: ";
  message.append(text);
  ShowError(message);
}

void CheckIoResult() {
  CheckIoResult(pc::TakeIoResult());
}

void CheckIoResult(std::uint16_t result) {
  StatusCode = StatusOk;
  if (result == 0) return;
  ReportDosError(static_cast<std::uint8_t>(result & 0xFF));
  StatusCode = StatusDosError;
}

}  // namespace veldor
