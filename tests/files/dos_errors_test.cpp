// Tests of the DOS error messages: the message table and the report of a pending I/O result.
#include <gtest/gtest.h>

#include <string>

#include "files/files.h"
#include "platform/platform.h"
#include "platform/testing.h"
#include "support/cell_checks.h"

namespace veldor {
namespace {

// Checks the DOS error texts at three levels: the lookup from code to text, the box that shows the
// text, and the check that takes a pending I/O result and opens that box. A box waits for a key,
// so the number of scripted keys decides how a test ends: with none left the run stops in
// ProgramExit with the box still drawn, with one the call returns. Screen, keys and counters
// belong to the machine, so the tests that use them call StartScreen first.
TEST(DosErrorText, MessageTable) {
  struct Case {
    int code;
    const char* text;
  };
  const Case cases[] = {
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
      // Codes outside the table.
      {0, "Unknown disk error"},
      {19, "Unknown disk error"},
      {99, "Unknown disk error"},
      {107, "Unknown disk error"},
      {150, "Unknown disk error"},
      {153, "Unknown disk error"},
      {255, "Unknown disk error"},
  };
  for (const Case& c : cases) {
    // The code is printed as an int on failure; streamed as a std::uint8_t it would come out as a
    // character.
    EXPECT_EQ(DosErrorText(static_cast<std::uint8_t>(c.code)), c.text) << c.code;
  }
}

// The box is inspected while it waits for its key: the used-up key script ends the program there.
TEST(ReportDosError, ShowsDiskErrorAndTheTextInTheErrorBox) {
  struct Case {
    int code;
    std::string message;
  };
  const Case cases[] = {{2, "DISK ERROR: File not found"},
                        {101, "DISK ERROR: Write error (disk full?)"},
                        {152, "DISK ERROR: No disk in drive"},
                        {150, "DISK ERROR: Unknown disk error"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    test::StartScreen();
    EXPECT_THROW(ReportDosError(static_cast<std::uint8_t>(c.code)), pc::ProgramExit);
    // The frame and two blanks on each side make the box six cells wider than the message. For the
    // 26 characters of "DISK ERROR: File not found", (77 - 26) / 2 gives 25 in integer division,
    // so a box 32 cells wide starts there.
    int left = (77 - static_cast<int>(c.message.size())) / 2;
    EXPECT_TRUE(test::RowShows(left, 11, "║  " + c.message + "  ║", 0x70));
    EXPECT_TRUE(test::RowShows(left, 10, "║", 0x70));
  }
}

TEST(CheckIoResult, ReportsAPendingResultOnceAndClearsIt) {
  test::StartScreen("<Enter>");
  test::MarkScreen();
  // Compared after the call: the box must put back the cells it covered.
  test::ScreenImage before = test::TakeScreen();
  pc::DosFile file;
  pc::AssignFile(file, "NOFILE.TXT");
  pc::CloseFile(file);  // not open: result 103 pending
  pc::MachineCounters counters = pc::Counters();

  CheckIoResult();
  EXPECT_EQ(StatusCode, StatusDosError);
  EXPECT_EQ(pc::KeysLeft(), 0u);  // the box took its key
  EXPECT_EQ(pc::Counters().tones, counters.tones + 1);
  EXPECT_TRUE(test::ChangedCells(before).empty());

  // The first call cleared the result: the second shows nothing and reads no key.
  CheckIoResult();
  EXPECT_EQ(StatusCode, StatusOk);
  EXPECT_EQ(pc::Counters().tones, counters.tones + 1);
}

TEST(CheckIoResult, BoxShowsTheFileLayerText) {
  test::StartScreen();
  pc::DosFile file;
  pc::AssignFile(file, "NOFILE.TXT");
  pc::CloseFile(file);
  EXPECT_THROW(CheckIoResult(), pc::ProgramExit);
  EXPECT_TRUE(pc::RowBytes(11).find("DISK ERROR: File not open") != std::string::npos)
      << test::DescribeRow(11);
}

TEST(CheckIoResult, NothingPendingShowsNothing) {
  test::StartScreen("x");
  // A stale value, so StatusOk afterwards proves that the check writes the status even when
  // nothing is pending.
  StatusCode = 127;
  CheckIoResult();
  EXPECT_EQ(StatusCode, StatusOk);
  EXPECT_EQ(pc::KeysLeft(), 1u);
  EXPECT_EQ(pc::Counters().tones, 0u);
}

}  // namespace
}  // namespace veldor
