// Tests of the emulated PC's hardware side: power-on state, status port, speaker, BIOS video and
// keyboard services, the heap, and the snapshots the machine writes.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/platform.h"
#include "platform/testing.h"
#include "support/test_support.h"

namespace veldor::pc {
namespace {

// Drives the emulated PC through its ports, BIOS and DOS calls, then reads the effects back from
// video memory, counters, the heap and snapshots. All these calls act on one machine shared by the
// process, so a test starts its own before using it and supplies the keys as a script. Key reads
// consume that script and leave by ProgramExit when it runs out. With a screen log configured,
// waiting for a key and stopping the machine also write snapshots, which the last tests read back
// or make fail.
TEST(Machine, PowerOnStateFollowsTheAdapter) {
  struct Case {
    Adapter adapter;
    std::uint16_t segment, other;
    std::uint16_t videoBits;
    std::uint8_t start, end;
  };
  for (const Case& c : {Case{Adapter::Colour, ColourSegment, MonoSegment, 0x20, 0x06, 0x07},
                        Case{Adapter::Mono, MonoSegment, ColourSegment, 0x30, 0x0B, 0x0C}}) {
    SCOPED_TRACE(c.segment);
    StartHeadless("", c.adapter);
    // Bits 4 and 5 of the equipment word give the initial video mode: 20h is 80-column colour, 30h
    // is monochrome.
    EXPECT_EQ(EquipmentWord() & 0x30, c.videoBits);
    BiosCursor cursor = BiosReadCursor();
    EXPECT_EQ(cursor.row, 0);
    EXPECT_EQ(cursor.column, 0);
    EXPECT_EQ(cursor.startLine, c.start);
    EXPECT_EQ(cursor.endLine, c.end);
    EXPECT_TRUE(CursorVisible());
    EXPECT_TRUE(InterruptsEnabled());
    EXPECT_EQ(MemAvail(), DefaultHeapBytes);

    std::uint8_t* shown = VideoMemory(c.segment);
    // A cell is a character byte followed by its attribute byte, hence the step of two.
    for (std::size_t i = 0; i < VideoBytes; i += 2) {
      ASSERT_EQ(shown[i], ' ') << i;
      ASSERT_EQ(shown[i + 1], 0x07) << i;
    }
    // The installed adapter's memory is what the screen shows; the other segment is not.
    shown[(3 - 1) * 160 + (5 - 1) * 2] = 'X';
    VideoMemory(c.other)[0] = 'Y';
    // CharAt takes the column first and counts from 1, so (5, 3) is byte 2 * 160 + 4 * 2 = 328,
    // where the X was stored.
    EXPECT_EQ(CharAt(5, 3), 'X');
    EXPECT_EQ(CharAt(1, 1), ' ');
  }
}

TEST(Machine, RestartGivesAFreshMachine) {
  // Everything up to the second start disturbs a piece of state that is checked afterwards. The
  // heap block is left allocated and both keys unread on purpose, since the restart must reclaim
  // the one and drop the other.
  StartHeadless("ab");
  VideoMemory(ColourSegment)[0] = 'Z';
  BiosSetCursorShape(0x20, 0x20);
  BiosSetCursorPosition(5, 5);
  DisableInterrupts();
  ToneOn(440);
  ASSERT_NE(HeapGet(1000), nullptr);
  InPort(StatusPort);

  StartHeadless("");
  EXPECT_EQ(CharAt(1, 1), ' ');
  EXPECT_TRUE(CursorVisible());
  EXPECT_EQ(BiosReadCursor().row, 0);
  EXPECT_TRUE(InterruptsEnabled());
  EXPECT_EQ(Counters().tones, 0u);
  EXPECT_EQ(Counters().statusPortReads, 0u);
  EXPECT_EQ(MemAvail(), DefaultHeapBytes);
  EXPECT_EQ(KeysLeft(), 0u);
}

TEST(Machine, StatusPortBitZeroChangesOnEveryRead) {
  StartHeadless();
  // This read counts too, so with the five in the loop the port has been read six times.
  std::uint8_t first = InPort(StatusPort) & 1;
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(InPort(StatusPort) & 1, (first + i) % 2) << i;
  EXPECT_EQ(Counters().statusPortReads, 6u);
  // Both retrace waits end.
  int reads = 0;
  while (InPort(StatusPort) & 1) ASSERT_LT(++reads, 3);
  while (!(InPort(StatusPort) & 1)) ASSERT_LT(++reads, 6);
  EXPECT_EQ(InPort(0x3BA), 0xFF);
  // The port at 3BAh is not counted. The loops count only reads that kept them waiting, so the
  // read that ended each one is added as 2: if the seventh read gives 0 and the eighth 1, reads is
  // 0 and the total is 8.
  EXPECT_EQ(Counters().statusPortReads, 6u + reads + 2u);
}

TEST(Machine, InterruptFlagAndSpeakerAreCounted) {
  StartHeadless();
  DisableInterrupts();
  EXPECT_FALSE(InterruptsEnabled());
  DisableInterrupts();
  EnableInterrupts();
  EXPECT_TRUE(InterruptsEnabled());
  // The counters follow calls, not changes of the flag: the second disable counts although
  // interrupts were already off.
  EXPECT_EQ(Counters().interruptDisables, 2u);
  EXPECT_EQ(Counters().interruptEnables, 1u);

  ToneOn(440);
  Wait(100);
  ToneOff();
  ToneOn(1000);
  ToneOff();
  EXPECT_EQ(Counters().tones, 2u);
  EXPECT_EQ(Counters().lastToneHertz, 1000u);
  EXPECT_EQ(Counters().waitedMilliseconds, 100u);
}

TEST(Machine, BiosVideoServices) {
  StartHeadless();
  // BIOS positions are row then column, counted from 0, so (24, 79) is the bottom right cell that
  // CharAt calls (80, 25).
  BiosSetCursorPosition(24, 79);
  BiosWriteCharAttr(0xDB, 0x4E);
  EXPECT_EQ(CharAt(80, 25), 0xDB);
  EXPECT_EQ(AttrAt(80, 25), 0x4E);
  EXPECT_EQ(BiosReadCursor().column, 79) << "09h does not move the cursor";

  // A cursor off the screen stores nothing anywhere.
  std::string before = SnapshotText();
  BiosSetCursorPosition(25, 0);
  BiosWriteCharAttr('X', 0x70);
  // Column 80 of row 0 would work out to byte 160, the first cell of the next row, so a missing
  // range check would show up on the screen.
  BiosSetCursorPosition(0, 80);
  BiosWriteCharAttr('X', 0x70);
  // The snapshot ends with the cursor's position, so the cursor must be back where it was before
  // the two texts can be equal.
  BiosSetCursorPosition(24, 79);
  EXPECT_EQ(SnapshotText(), before);

  BiosSetCursorShape(0x20, 0x20);
  EXPECT_FALSE(CursorVisible());
  EXPECT_EQ(BiosReadCursor().startLine, 0x20);
  BiosSetCursorShape(0x06, 0x07);
  EXPECT_TRUE(CursorVisible());
}

TEST(Machine, BiosKeyboardHandsBackCharacterAndScanCodes) {
  StartHeadless("a<Up><x00:48><F1><Enter>");
  EXPECT_EQ(KeysLeft(), 5u);
  // The grey Up key and <x00:48> share a scan code but keep different first bytes here; DosReadKey
  // turns both into a zero followed by 48h.
  const Key expected[] = {{'a', 0x1E}, {0xE0, 0x48}, {0x00, 0x48}, {0x00, 0x3B}, {0x0D, 0x1C}};
  for (const Key& key : expected) EXPECT_EQ(BiosReadKey(), key);
  EXPECT_EQ(KeysLeft(), 0u);
}

// E0h is a grey key only with its scan code; without one it is the typed alpha.
TEST(Machine, DosReadKeyAnnouncesExtendedKeysWithZero) {
  StartHeadless("<Up><x00:50>x<Del><xE0>α<xE0:48>");
  // Seven keys give eleven codes, because an extended key takes two reads: <Up> gives 0 then 48h.
  // Both <xE0> and the alpha have scan code 0 and give a single E0h, whereas <xE0:48> gives 0 and
  // 48h.
  const std::uint8_t expected[] = {0, 0x48, 0, 0x50, 'x', 0, 0x53, 0xE0, 0xE0, 0, 0x48};
  for (std::uint8_t code : expected) EXPECT_EQ(DosReadKey(), code);
}

TEST(Machine, KeyReadsEndTheProgramOnCtrlBreakOrAUsedUpScript) {
  struct Case {
    const char* script;
    bool dos;
  };
  for (const Case& c :
       {Case{"<C-Break>", false}, Case{"<C-Break>", true}, Case{"", false}, Case{"", true}}) {
    SCOPED_TRACE(std::string(c.script) + (c.dos ? " dos" : " bios"));
    StartHeadless(c.script);
    ConsoleStart();
    GoTo(3, 2);
    // Stays -1 if the read returns normally, so a missing exit fails the comparison with 255.
    int code = -1;
    try {
      if (c.dos)
        DosReadKey();
      else
        BiosReadKey();
    } catch (const ProgramExit& exit) {
      code = exit.code;
    }
    EXPECT_EQ(code, 255);
    // The cursor was at column 3, which is index 2 in the row's bytes. The program's end prints ^C
    // there and moves to the start of the next row.
    EXPECT_EQ(RowBytes(2).substr(2, 3), "^C ");
    EXPECT_EQ(WhereColumn(), 1);
    EXPECT_EQ(WhereRow(), 3);
  }
}

TEST(Machine, HeapAccountsAgainstTheConfiguredFreeSize) {
  StartHeadless("", Adapter::Colour, 1000);
  EXPECT_EQ(MemAvail(), 1000u);
  EXPECT_EQ(HeapGet(1001), nullptr) << "more than is free";
  // The three blocks fill the heap in order: a takes bytes 0 to 299, b 300 to 499 and c 500 to
  // 999. Freeing a and c therefore leaves b between two holes.
  void* a = HeapGet(300);
  void* b = HeapGet(200);
  void* c = HeapGet(500);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(c, nullptr) << "exactly what is free";
  EXPECT_EQ(MemAvail(), 0u);
  EXPECT_EQ(HeapGet(1), nullptr);
  std::memset(c, 0xAA, 500);  // real memory of the full size

  // Two holes: the total is free, but the largest block is smaller.
  HeapFree(a, 300);
  HeapFree(c, 500);
  EXPECT_EQ(MemAvail(), 800u);
  EXPECT_EQ(MaxAvail(), 500u);
  EXPECT_EQ(HeapGet(600), nullptr) << "no single block is large enough";
  // Freeing the middle joins the three.
  HeapFree(b, 200);
  EXPECT_EQ(MaxAvail(), 1000u);
  void* all = HeapGet(1000);
  EXPECT_NE(all, nullptr);
  HeapFree(all, 1000);
  HeapFree(all, 1000);  // a second free of the same block changes nothing
  EXPECT_EQ(MemAvail(), 1000u);

  // A request for nothing still gets a pointer that is not null, and uses up none of the free
  // size.
  void* empty = HeapGet(0);
  EXPECT_NE(empty, nullptr);
  EXPECT_EQ(MemAvail(), 1000u);
  HeapFree(empty, 0);

  StartHeadless("", Adapter::Colour, 0);
  EXPECT_EQ(MemAvail(), 0u);
  EXPECT_EQ(MaxAvail(), 0u);
  EXPECT_EQ(HeapGet(1), nullptr);
}

TEST(Machine, SnapshotTextShowsGlyphsAttributesAndCursor) {
  StartHeadless();
  std::uint8_t* video = VideoMemory(ColourSegment);
  // Pairs of character and attribute. Codes 00h and FFh both come out as blanks, and 11h as its
  // code page 437 glyph.
  const std::uint8_t cells[] = {0xC9, 0x1F, 0x00, 0x70, 0xFF, 0x07, 0x11, 0x8E, 'A', 0x4F};
  std::memcpy(video, cells, sizeof cells);
  video[VideoBytes - 2] = 0x1B;  // an ESC shows its glyph, never a control character
  BiosSetCursorPosition(4, 9);

  std::string text = SnapshotText();
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  // After the loop, start is just past the last line end; equality with the size means no
  // unfinished line follows.
  ASSERT_EQ(start, text.size()) << "ends with a line end";
  // The layout is 25 rows of characters, 25 rows of attributes as two hexadecimal digits a cell,
  // and one line for the cursor.
  ASSERT_EQ(lines.size(), 51u);
  EXPECT_EQ(lines[0], "╔  ◄A" + std::string(75, ' '));
  EXPECT_EQ(lines[24], std::string(79, ' ') + "←");
  EXPECT_EQ(lines[25].substr(0, 12),
            "1F7007"
            "8E4F07");
  EXPECT_EQ(lines[25].size(), 160u);
  std::string greyRow;
  for (int i = 0; i < 80; ++i) greyRow += "07";
  EXPECT_EQ(lines[49], greyRow);
  // The position set as row 4, column 9 from 0 is written as column 10, row 5 from 1.
  EXPECT_EQ(lines[50], "cursor 10 5 shown");
  BiosSetCursorShape(0x20, 0x00);
  // The earlier text ended in an 18-character cursor line, so this offset is where that line
  // starts; the new one is a character longer and is compared whole.
  EXPECT_EQ(SnapshotText().substr(text.size() - 18), "cursor 10 5 hidden\n");
}

TEST(Machine, ScreenLogHasOneSnapshotPerWaitAndOneAtExit) {
  test::TempDir dir;
  MachineConfig config;
  auto keys = ParseKeyScript("q<Esc>", nullptr);
  ASSERT_TRUE(keys);
  config.keys = *keys;
  config.screenLog = dir / "screen.log";
  ASSERT_TRUE(StartMachine(config));
  ConsoleStart();
  Write("before");
  BiosReadKey();
  Write(" after");
  BiosReadKey();
  // The script is used up, yet this read still logs a wait, marked (end), before it throws.
  EXPECT_THROW(BiosReadKey(), ProgramExit);
  StopMachine(255);
  StopMachine(255);  // safe twice, and adds nothing

  auto shots = test::ParseSnapshots(test::ReadFile(dir / "screen.log"));
  ASSERT_EQ(shots.size(), 4u);
  // The header names the key about to be handed over, but the picture is taken first, so it shows
  // the screen the key was typed at.
  EXPECT_EQ(shots[0].header, "@wait 1 q");
  EXPECT_EQ(shots[0].Row(1), "before");
  EXPECT_EQ(shots[0].cursorX, 7);
  EXPECT_EQ(shots[1].header, "@wait 2 <Esc>");
  EXPECT_EQ(shots[1].Row(1), "before after");
  EXPECT_EQ(shots[2].header, "@wait 3 (end)");
  EXPECT_EQ(shots[3].header, "@exit 255");
  EXPECT_EQ(shots[3].Row(1), "before after^C");
  EXPECT_EQ(shots[3].cursorY, 2);
  EXPECT_TRUE(shots[3].cursorShown);
  EXPECT_EQ(shots[3].Attr(1, 1), 0x07);
}

TEST(Machine, UnwritableScreenLogIsRefused) {
  test::TempDir dir;
  // The first path lacks its parent directory and the second is itself a directory, so neither can
  // be opened for writing.
  for (const std::string& log : {dir / "missing/screen.log", dir.path()}) {
    SCOPED_TRACE(log);
    MachineConfig config;
    config.screenLog = log;
    std::string error;
    EXPECT_FALSE(StartMachine(config, &error));
    EXPECT_NE(error.find("cannot open the screen log " + log + ": "), std::string::npos) << error;
  }
}

// A screen log that opens but takes no write (/dev/full) ends the run at the first snapshot,
// whether that is a wait for a key or the exit: the machine stops, says why, and the run ends
// with 2 (here, started to unwind, by ProgramExit).
TEST(Machine, ScreenLogThatFailsLaterEndsTheRunWithTwo) {
  for (bool atExit : {false, true}) {
    SCOPED_TRACE(atExit ? "exit snapshot" : "wait snapshot");
    MachineConfig config;
    auto keys = ParseKeyScript("ab", nullptr);
    ASSERT_TRUE(keys);
    config.keys = *keys;
    config.screenLog = "/dev/full";
    // Opening /dev/full succeeds and only writing to it fails, so the start cannot notice the
    // trouble.
    ASSERT_TRUE(StartMachine(config));
    testing::internal::CaptureStderr();
    int code = -1;
    try {
      if (atExit)
        StopMachine(0);
      else
        BiosReadKey();
    } catch (const ProgramExit& exit) {
      code = exit.code;
    }
    // The capture ends outside the try block, so it is closed whether or not ProgramExit was
    // thrown, and the next capture can begin.
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 2);
    EXPECT_NE(said.find("veldor: cannot write the screen log /dev/full: No space left on device"),
              std::string::npos)
        << said;
    // The snapshot comes before the key is taken from the script, so both keys remain in the
    // waiting case as well.
    EXPECT_EQ(KeysLeft(), 2u) << "no key is taken after the failed snapshot";
    // The machine has stopped: stopping it again writes nothing and ends nothing.
    testing::internal::CaptureStderr();
    EXPECT_NO_THROW(StopMachine(2));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
}

}  // namespace
}  // namespace veldor::pc
