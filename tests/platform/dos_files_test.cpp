// Tests of the DOS file services on the host: block reads and writes in records, the DOS results
// host errors map to, the pending I/O result, and erasing files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>

#include "platform/dos/dos.h"
#include "platform/platform.h"
#include "platform/testing.h"
#include "support/test_support.h"

namespace veldor {
namespace {

// Drives the DOS file services against real files on the host and checks both the DOS result and
// what ends up on disk. A typical test assigns a name to a DosFile, opens or creates it, moves
// records and closes it. The calls do not return failures: they leave them in one pending result,
// which TakeIoResult hands over and clears. The tests therefore read it after the step they check,
// since a failure left unread would show up in a later check. SetUp starts a fresh machine for
// each fixture test, with nothing pending and no file open.
class DosFiles : public test::HostDirTest {
 protected:
  // Places the root of C: at this test's own directory, so a DOS name such as DATA.BIN means a
  // file that the test can also inspect through dir_.
  void SetUp() override {
    pc::StartHeadless("", pc::Adapter::Colour, pc::DefaultHeapBytes, dir_.path());
  }

  // Returns the result of the open, 0 for success, and clears it. A failure still pending from
  // before would come back here too, so call it with nothing pending. The default record size of 1
  // makes counts and FileSize plain bytes.
  std::uint16_t Open(pc::DosFile& file, const std::string& name, std::uint16_t recordSize = 1) {
    pc::AssignFile(file, name);
    pc::OpenFile(file, recordSize);
    return pc::TakeIoResult();
  }
  // Works like Open under the same precondition, but makes the file, or empties one that exists.
  std::uint16_t Create(pc::DosFile& file, const std::string& name, std::uint16_t recordSize = 1) {
    pc::AssignFile(file, name);
    pc::CreateFile(file, recordSize);
    return pc::TakeIoResult();
  }
};

TEST_F(DosFiles, RecordsRoundTrip) {
  pc::DosFile file;
  ASSERT_EQ(Create(file, "DATA.BIN", 4), 0);
  EXPECT_TRUE(file.isOpen());
  // The handle is a host descriptor. Close-on-exec keeps it from passing to a program that this
  // process starts.
  EXPECT_EQ(::fcntl(file.handle, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  pc::WriteBlock(file, "abcdefghij", 2);  // two records of 4 bytes
  // Starts at a value that a write of one record cannot give, so the check proves the count was
  // stored.
  std::uint32_t done = 99;
  pc::WriteBlock(file, "0123", 1, &done);
  EXPECT_EQ(done, 1u);
  EXPECT_EQ(pc::FileSize(file), 3);
  pc::CloseFile(file);
  EXPECT_FALSE(file.isOpen());
  EXPECT_EQ(pc::TakeIoResult(), 0);
  // The host file has the lower-cased name. It holds 2 x 4 + 1 x 4 = 12 bytes: "ij" lay beyond the
  // two records asked for and was not written.
  EXPECT_EQ(test::ReadFile(dir_ / "data.bin"), "abcdefgh0123");

  ASSERT_EQ(Open(file, "data.bin", 5), 0);
  EXPECT_EQ(pc::FileSize(file), 2);  // 12 bytes are two whole records of 5
  char buffer[16] = {};
  pc::ReadBlock(file, buffer, 1);
  EXPECT_EQ(std::string(buffer, 5), "abcde");
  EXPECT_EQ(pc::TakeIoResult(), 0);
  pc::ReadBlock(file, buffer, 3, &done);  // 7 bytes left: one whole record
  EXPECT_EQ(done, 1u);
  EXPECT_EQ(pc::TakeIoResult(), 0) << "a short read with a count is no error";
  pc::CloseFile(file);

  ASSERT_EQ(Open(file, "DATA.BIN"), 0);
  // Asks for 13 bytes of the 12 there are. With no count to report the shortfall, it becomes
  // result 100.
  pc::ReadBlock(file, buffer, 13);
  EXPECT_EQ(pc::TakeIoResult(), 100) << "a short read without a count";
  pc::CloseFile(file);

  // A file cut short while it is read ends in a read error, not in an end taken as the whole.
  auto openToRead = [&] {
    pc::AssignFile(file, "DATA.BIN");
    pc::OpenFile(file, 1, pc::Access::Read);
    return pc::TakeIoResult();
  };
  ASSERT_EQ(openToRead(), 0);
  // Takes 4 of the 12 bytes. Cutting the file to 6 then leaves 2 for the request of 8, and this
  // time even a counted read must fail, because the file ended before its size at the open.
  pc::ReadBlock(file, buffer, 4, &done);
  ASSERT_EQ(::truncate((dir_ / "data.bin").c_str(), 6), 0);
  pc::ReadBlock(file, buffer, 8, &done);
  EXPECT_EQ(done, 2u);
  EXPECT_EQ(pc::TakeIoResult(), 100) << "cut short after the open";
  pc::CloseFile(file);
  // Creating an existing file empties it.
  ASSERT_EQ(Create(file, "Data.Bin"), 0);
  EXPECT_EQ(pc::FileSize(file), 0);
  pc::CloseFile(file);
  EXPECT_EQ(test::ReadFile(dir_ / "data.bin"), "");
}

TEST_F(DosFiles, NamesAreCaseInsensitiveAndTrailingBlanksDoNotCount) {
  test::WriteFile(dir_ / "Story.Txt", "story");
  // Each spelling must lead to the one mixed-case host file. STORY.TXTS does so because its
  // extension is cut to three letters.
  for (const char* name : {"STORY.TXT", "story.txt", "STORY.TXT    ", "STORY   .TXT", "STORY.TXTS",
                           "C:\\STORY.TXT", "C:STORY.TXT", "./Story.Txt"}) {
    pc::DosFile file;
    EXPECT_EQ(Open(file, name), 0) << name;
    EXPECT_EQ(pc::FileSize(file), 5) << name;
    pc::CloseFile(file);
  }
}

TEST_F(DosFiles, HostErrorsMapToDosResults) {
  ASSERT_EQ(::mkdir((dir_ / "DIR").c_str(), 0755), 0);
  test::WriteFile(dir_ / "ro.txt", "x");
  // On the host, unlink asks for write permission on the directory, not on the file, so result 5
  // for erasing RO.TXT has to come from the service's own check.
  ASSERT_EQ(::chmod((dir_ / "ro.txt").c_str(), 0444), 0);
  test::WriteFile(dir_ / "plain.txt", "x");
  // Inside this test the enumerators Open and Create hide the fixture's helpers of the same names.
  // A failure message prints the operation as its number, from 0 for Open to 3 for Erase.
  enum Op { Open, OpenToRead, Create, Erase };
  struct Case {
    Op op;
    std::string name;
    std::uint16_t result;
  } cases[] = {
      {Open, "MISSING.TXT", 2},
      {Open, "NODIR\\X.TXT", 3},
      {Open, "PLAIN.TXT\\X.TXT", 3},  // a file used as a directory
      {Open, "RO.TXT", 5},            // opened for reading and writing
      {Open, "DIR", 5},
      {Open, "C:\\", 5},
      {OpenToRead, "DIR", 5},  // a directory, known once it is open
      {OpenToRead, "C:\\", 5},
      {OpenToRead, "MISSING.TXT", 2},
      {Open, "*.TXT", 2},
      {Open, "", 2},
      {Open, "A:\\STORY.TXT", 152},
      {Open, "b:story.txt", 152},
      {Open, "D:\\STORY.TXT", 15},
      {Create, "NODIR\\NEW.TXT", 3},
      {Create, "DIR", 5},
      {Create, "RO.TXT", 5},
      {Create, "BAD+NAME.TXT", 3},
      {Create, "?.TXT", 3},
      {Create, "A.B.C", 3},
      {Create, " LEAD.TXT", 3},
      {Create, "A:NEW.TXT", 152},
      {Erase, "MISSING.TXT", 2},
      {Erase, "RO.TXT", 5},
      {Erase, "DIR", 5},
  };
  for (const Case& c : cases) {
    // A new variable for each case, so isOpen can only be true if this case left the file open.
    // That matters for OpenToRead on a directory, which is refused only after the host has opened
    // it.
    pc::DosFile file;
    pc::AssignFile(file, c.name);
    if (c.op == Open) pc::OpenFile(file, 1);
    if (c.op == OpenToRead) pc::OpenFile(file, 1, pc::Access::Read);
    if (c.op == Create) pc::CreateFile(file, 1);
    if (c.op == Erase) pc::EraseFile(file);
    EXPECT_EQ(pc::TakeIoResult(), c.result) << c.op << " " << c.name;
    EXPECT_FALSE(file.isOpen()) << c.name;
  }
  EXPECT_EQ(test::ReadFile(dir_ / "ro.txt"), "x") << "a read-only file is left alone";
}

// A file that must be regular: a FIFO is refused at once, never waited on; a regular file that
// another process holds a lease on is opened once the lease is given back.
TEST_F(DosFiles, ARegularFileIsOpenedWithoutWaitingOnAFifoAndALeaseIsWaitedOut) {
  // Nothing opens this FIFO for writing, so an ordinary blocking open for reading would hang here.
  ASSERT_EQ(::mkfifo((dir_ / "pipe.txt").c_str(), 0600), 0);
  pc::DosFile file;
  pc::AssignFile(file, "PIPE.TXT");
  pc::OpenFile(file, 1, pc::Access::ReadRegular);
  EXPECT_EQ(pc::TakeIoResult(), 5);
  EXPECT_FALSE(file.isOpen());

  test::WriteFile(dir_ / "held.txt", "held");
  // The child reports through this pipe that its lease is in place. Without that, the parent's
  // open could come first and there would be no lease to wait out.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    // Holds a write lease until told of the open that breaks it, as a file server does.
    sigset_t breaking;
    // SIGIO is blocked before the lease is taken: its default action would end the child, and
    // sigwait needs it to stay pending.
    sigemptyset(&breaking);
    sigaddset(&breaking, SIGIO);
    sigprocmask(SIG_BLOCK, &breaking, nullptr);
    int held = ::open((dir_ / "held.txt").c_str(), O_RDONLY);
    // A write lease is granted only while nobody else has the file open. _exit leaves the child
    // without running the exit handlers it inherited from the test process.
    if (held < 0 || ::fcntl(held, F_SETLEASE, F_WRLCK) != 0) _exit(1);
    if (::write(ready[1], "x", 1) != 1) _exit(1);
    int signal = 0;
    sigwait(&breaking, &signal);
    ::fcntl(held, F_SETLEASE, F_UNLCK);
    _exit(0);
  }
  ::close(ready[1]);
  char took = 0;
  // A child that failed exits without writing, and the read then returns 0. This works only
  // because the parent has closed its own write end; otherwise the read would wait forever.
  const bool leased = ::read(ready[0], &took, 1) == 1;
  ::close(ready[0]);
  if (leased) {
    pc::AssignFile(file, "HELD.TXT");
    pc::OpenFile(file, 1, pc::Access::ReadRegular);
    EXPECT_EQ(pc::TakeIoResult(), 0) << "the lease is waited out";
    char buffer[8] = {};
    std::uint32_t done = 0;
    pc::ReadBlock(file, buffer, sizeof buffer, &done);
    EXPECT_EQ(std::string(buffer, done), "held");
    pc::CloseFile(file);
  }
  // The child is collected before the assertion below, which would leave the test early.
  int status = 0;
  ::waitpid(holder, &status, 0);
  ASSERT_TRUE(leased) << "no lease could be taken here";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(DosHostErrors, EachHostErrorGivesItsDosResult) {
  struct Case {
    int error;
    std::uint16_t result;
  } cases[] = {
      {ENOENT, 2}, {ENOTDIR, 3},  {ENAMETOOLONG, 3}, {ELOOP, 3},  {EMFILE, 4}, {ENFILE, 4},
      {EXDEV, 17}, {ENOSPC, 101}, {EDQUOT, 101},     {EACCES, 5}, {EPERM, 5},  {EROFS, 5},
      {EISDIR, 5}, {EBUSY, 5},    {ETXTBSY, 5},      {EEXIST, 5}, {EINVAL, 5}, {EIO, 5},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pc::dos::HostErrorResult(c.error), c.result) << std::strerror(c.error);
}

TEST_F(DosFiles, OperationsOnAFileNotOpenGive103) {
  pc::DosFile never;
  pc::DosFile closed;
  ASSERT_EQ(Create(closed, "X.TXT"), 0);
  // Closing through one variable cannot change the other, so 103 for the copy has to come from the
  // state of the handle, not from the DosFile.
  pc::DosFile copy = closed;  // the same handle, closed through the other variable
  pc::CloseFile(closed);
  ASSERT_EQ(pc::TakeIoResult(), 0);
  char buffer[4] = {};
  // Starts non-zero so that the last check shows a failed counted read storing 0.
  std::uint32_t done = 7;
  for (pc::DosFile* file : {&never, &closed, &copy}) {
    std::function<void()> operations[] = {
        [&] { pc::ReadBlock(*file, buffer, 1); },   [&] { pc::ReadBlock(*file, buffer, 1, &done); },
        [&] { pc::WriteBlock(*file, buffer, 1); },  [&] { pc::CloseFile(*file); },
        [&] { EXPECT_EQ(pc::FileSize(*file), 0); },
    };
    for (auto& operation : operations) {
      operation();
      EXPECT_EQ(pc::TakeIoResult(), 103);
    }
  }
  EXPECT_EQ(done, 0u);
}

TEST_F(DosFiles, PendingResultIsKeptUntilRead) {
  EXPECT_EQ(pc::TakeIoResult(), 0);
  pc::DosFile missing, present;
  pc::AssignFile(missing, "MISSING.TXT");
  pc::OpenFile(missing, 1);
  pc::AssignFile(present, "HERE.TXT");
  pc::CreateFile(present, 1);
  pc::WriteBlock(present, "abc", 3);
  pc::CloseFile(present);
  EXPECT_EQ(pc::TakeIoResult(), 2) << "successes do not clear an earlier failure";
  EXPECT_EQ(pc::TakeIoResult(), 0) << "reading clears it";

  // The latest failure is the one pending.
  pc::OpenFile(missing, 1);
  // The open left 2 pending; closing a file that never opened puts 103 in its place.
  pc::CloseFile(missing);
  EXPECT_EQ(pc::TakeIoResult(), 103);

  // A fresh machine starts with nothing pending and no file open.
  ASSERT_EQ(Open(present, "HERE.TXT"), 0);
  pc::OpenFile(missing, 1);
  pc::StartHeadless("", pc::Adapter::Colour, pc::DefaultHeapBytes, dir_.path());
  EXPECT_EQ(pc::TakeIoResult(), 0);
  // The variable still carries its old handle, but the restart has closed that file.
  pc::CloseFile(present);
  EXPECT_EQ(pc::TakeIoResult(), 103);
}

// What was written beyond a size is taken back, and the next write goes on from there, with no
// gap.
TEST_F(DosFiles, TruncateTakesBackWhatWasWritten) {
  pc::DosFile file;
  ASSERT_EQ(Create(file, "CUT.BIN", 4), 0);
  pc::WriteBlock(file, "abcdefghijkl", 3);
  // Cuts 12 bytes to one record, "abcd". The position must move back to 4 as well: left at 12, the
  // next write would leave a gap of 8 zero bytes.
  pc::TruncateFile(file, 1);
  EXPECT_EQ(pc::TakeIoResult(), 0);
  pc::WriteBlock(file, "WXYZ", 1);
  EXPECT_EQ(pc::FileSize(file), 2);
  pc::CloseFile(file);
  EXPECT_EQ(pc::TakeIoResult(), 0);
  EXPECT_EQ(test::ReadFile(dir_ / "cut.bin"), "abcdWXYZ");
}

TEST(DosFullDisk, ShortWriteGives101) {
  // With the root at "/", the host path /dev/full lies below C:. On Linux each write to that
  // device fails with ENOSPC.
  pc::StartHeadless("", pc::Adapter::Colour, pc::DefaultHeapBytes, "/");
  pc::DosFile file;
  pc::AssignFile(file, "/dev/full");
  pc::OpenFile(file, 1);
  ASSERT_EQ(pc::TakeIoResult(), 0);
  std::uint32_t done = 9;
  pc::WriteBlock(file, "abc", 3, &done);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(pc::TakeIoResult(), 0) << "with a count a full disk only shortens the write";
  pc::WriteBlock(file, "abc", 3);
  EXPECT_EQ(pc::TakeIoResult(), 101);
  pc::TruncateFile(file, 0);
  EXPECT_EQ(pc::TakeIoResult(), 101) << "a device cannot be cut";
  pc::CloseFile(file);
  EXPECT_EQ(pc::TakeIoResult(), 0);
}

TEST_F(DosFiles, EraseRemovesTheFile) {
  test::WriteFile(dir_ / "third.tmp", "3");
  pc::DosFile file;
  pc::AssignFile(file, "THIRD.TMP");
  // Erasing needs only the assigned name; the file was never opened.
  pc::EraseFile(file);
  EXPECT_EQ(pc::TakeIoResult(), 0);
  EXPECT_FALSE(test::FileExistsOnHost(dir_ / "third.tmp"));
}

}  // namespace
}  // namespace veldor
