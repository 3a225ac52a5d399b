// Tests of new versions of whole files (written beside the target, put in its place only when
// complete), of file identity across spellings, and of names created with blanks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>

#include "platform/dos/dos.h"
#include "platform/host_services.h"
#include "platform/platform.h"
#include "platform/testing.h"
#include "support/test_support.h"

namespace veldor {
namespace {

namespace fs = std::filesystem;

// The host names in a directory.
std::set<std::string> HostNames(const std::string& directory) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory))
    names.insert(entry.path().filename().string());
  return names;
}

// Runs `body` as an unprivileged user (nobody) in a child process when the tests run as root,
// since root may write where the test needs a user who may not; else runs it here. Returns what
// `body` returned.
int AsUnprivileged(const std::function<int()>& body) {
  if (::geteuid() != 0) return body();
  std::fflush(nullptr);
  pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(90);
    _exit(body());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

using Results = std::pair<std::uint16_t, std::uint16_t>;  // of the create and of the commit
const Results Ok{0, 0};

class Replacement : public test::HostDirTest {
 protected:
  void SetUp() override { Start(); }
  void Start() { pc::StartHeadless("", pc::Adapter::Colour, pc::DefaultHeapBytes, dir_.path()); }

  // Writes `bytes` as a new version of `name`; the DOS result of the create and of the commit.
  Results Save(const std::string& name, const std::string& bytes,
               pc::Replace how = pc::Replace::Always) {
    pc::DosFile file;
    pc::AssignFile(file, name);
    pc::CreateReplacement(file, 1, how);
    std::uint16_t created = pc::TakeIoResult();
    if (created != 0) return {created, 0};
    pc::WriteBlock(file, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    pc::CommitFile(file, true);
    return {0, pc::TakeIoResult()};
  }
};

TEST_F(Replacement, OldFileStaysWholeUntilTheCommitAndNothingElseIsTouched) {
  test::WriteFile(dir_ / "veldor.ini", "old");
  test::WriteFile(dir_ / "veldor.$$$", "a user's own file");
  ASSERT_EQ(::chmod((dir_ / "veldor.ini").c_str(), 0600), 0);
  pc::DosFile file;
  pc::AssignFile(file, "VELDOR.INI");
  pc::CreateReplacement(file, 1, pc::Replace::AlwaysOrInPlace);
  ASSERT_EQ(pc::TakeIoResult(), 0);
  pc::WriteBlock(file, "new!", 4);
  EXPECT_EQ(test::ReadFile(dir_ / "veldor.ini"), "old");

  // The scratch file is not part of the DOS view: not listed, not found by name.
  pc::SearchRecord record;
  std::set<std::string> listed;
  for (pc::FindFirst("*.*", pc::AttrHidden | pc::AttrSystem, record); pc::DosResult == 0;
       pc::FindNext(record))
    listed.insert(record.name);
  EXPECT_EQ(listed, (std::set<std::string>{"VELDOR.$$$", "VELDOR.INI"}));

  pc::CommitFile(file, true);
  EXPECT_EQ(pc::TakeIoResult(), 0);
  EXPECT_FALSE(file.isOpen());
  EXPECT_EQ(test::ReadFile(dir_ / "veldor.ini"), "new!");
  EXPECT_EQ(test::ReadFile(dir_ / "veldor.$$$"), "a user's own file");
  EXPECT_EQ(HostNames(dir_.path()), (std::set<std::string>{"veldor.$$$", "veldor.ini"}));
  struct stat info {};
  ASSERT_EQ(::stat((dir_ / "veldor.ini").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u) << "the new version keeps the old file's mode";
}

TEST_F(Replacement, ALinkStaysALinkAndItsTargetGetsTheNewVersion) {
  ASSERT_EQ(::mkdir((dir_ / "shared").c_str(), 0755), 0);
  test::WriteFile(dir_ / "shared/real.ini", "old");
  fs::create_symlink("shared/real.ini", dir_ / "veldor.ini");
  EXPECT_EQ(Save("VELDOR.INI", "new"), Ok);
  EXPECT_TRUE(fs::is_symlink(dir_ / "veldor.ini"));
  EXPECT_EQ(test::ReadFile(dir_ / "shared/real.ini"), "new");
  EXPECT_EQ(HostNames(dir_ / "shared"), std::set<std::string>{"real.ini"});

  // A dangling link gets its target made, as a create through it would.
  fs::create_symlink("shared/later.ini", dir_ / "later.ini");
  EXPECT_EQ(Save("LATER.INI", "made"), Ok);
  EXPECT_TRUE(fs::is_symlink(dir_ / "later.ini"));
  EXPECT_EQ(test::ReadFile(dir_ / "shared/later.ini"), "made");
}

TEST_F(Replacement, AHardLinkedFileIsRewrittenInPlaceWhenThatIsAllowed) {
  test::WriteFile(dir_ / "veldor.ini", "old contents, longer than the new");
  ASSERT_EQ(::link((dir_ / "veldor.ini").c_str(), (dir_ / "other.ini").c_str()), 0);
  EXPECT_EQ(Save("VELDOR.INI", "new", pc::Replace::AlwaysOrInPlace), Ok);
  EXPECT_EQ(test::ReadFile(dir_ / "veldor.ini"), "new");
  EXPECT_EQ(test::ReadFile(dir_ / "other.ini"), "new") << "the link is not split";
  EXPECT_EQ(HostNames(dir_.path()), (std::set<std::string>{"other.ini", "veldor.ini"}));

  // Rewritten in place, the file still changes only at the commit: a discarded version, and one
  // the machine drops unfinished, leave it as it was.
  for (bool restart : {false, true}) {
    pc::DosFile file;
    pc::AssignFile(file, "VELDOR.INI");
    pc::CreateReplacement(file, 1, pc::Replace::AlwaysOrInPlace);
    ASSERT_EQ(pc::TakeIoResult(), 0);
    pc::WriteBlock(file, "discarded", 9);
    EXPECT_EQ(pc::TakeIoResult(), 0);
    EXPECT_EQ(test::ReadFile(dir_ / "veldor.ini"), "new");
    if (restart) {
      pc::CloseFile(file);
      Start();
    } else {
      pc::DiscardFile(file);
    }
    EXPECT_EQ(test::ReadFile(dir_ / "veldor.ini"), "new");
  }
}

TEST_F(Replacement, AnUnwritableDirectoryStillLetsAWritableFileBeRewritten) {
  ASSERT_EQ(::mkdir((dir_ / "locked").c_str(), 0755), 0);
  test::WriteFile(dir_ / "locked/veldor.ini", "old settings");
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown((dir_ / "locked/veldor.ini").c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  }
  ASSERT_EQ(::chmod((dir_ / "locked").c_str(), 0555), 0);
  int result = AsUnprivileged([&] {
    Start();
    auto [always, unused] = Save("LOCKED\\VELDOR.INI", "x", pc::Replace::Always);
    if (always != 5) return 1;  // no new file can be made there
    auto [created, committed] = Save("LOCKED\\VELDOR.INI", "new", pc::Replace::AlwaysOrInPlace);
    return created == 0 && committed == 0 ? 0 : 2;
  });
  ::chmod((dir_ / "locked").c_str(), 0755);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(test::ReadFile(dir_ / "locked/veldor.ini"), "new");
  EXPECT_EQ(HostNames(dir_ / "locked"), std::set<std::string>{"veldor.ini"});
}

// The story an output carries: its tag; none for an untagged file or one this user may not read
// (which is then no sign of being any story's), and "cannot tell" only where the file system
// keeps no tags.
TEST_F(Replacement, AStoryTagIsToldOnlyWhereItCanBeRead) {
  test::WriteFile(dir_ / "tagged.out", "x");
  test::WriteFile(dir_ / "plain.out", "x");
  test::WriteFile(dir_ / "locked.out", "x");
  for (const char* name : {"tagged.out", "locked.out"})
    if (::setxattr((dir_ / name).c_str(), "user.veldor.story", "a.txt", 5, 0) != 0)
      GTEST_SKIP() << "the file system here takes no user attributes";
  ASSERT_EQ(::chmod((dir_ / "locked.out").c_str(), 0), 0);
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  int result = AsUnprivileged([&] {
    Start();
    auto tagOf = [](const char* name) {
      pc::DosFile file;
      pc::AssignFile(file, name);
      return pc::StoryTagOf(file);
    };
    if (tagOf("TAGGED.OUT") != std::optional<std::string>("a.txt")) return 1;
    if (tagOf("PLAIN.OUT") != std::optional<std::string>("")) return 2;
    if (tagOf("LOCKED.OUT") != std::optional<std::string>("")) return 3;
    return 0;
  });
  EXPECT_EQ(result, 0);
}

// A file another program writes under the name after the version was begun (none was there
// then): replaced when the version always replaces, kept when it may only be added.
TEST_F(Replacement, AFileMadeUnderTheNameMeanwhileIsReplacedOnlyWhenAsked) {
  struct Case {
    pc::Replace how;
    std::uint16_t committed;
    const char* left;
  } cases[] = {{pc::Replace::Always, 0, "new"}, {pc::Replace::OnlyIfAbsent, 80, "theirs"}};
  for (bool unnamed : {true, false}) {
    pc::AllowUnnamedVersions(unnamed);
    for (const Case& c : cases) {
      fs::remove(dir_ / "late.ini");
      pc::DosFile file;
      pc::AssignFile(file, "LATE.INI");
      pc::CreateReplacement(file, 1, c.how);
      ASSERT_EQ(pc::TakeIoResult(), 0);
      pc::WriteBlock(file, "new", 3);
      test::WriteFile(dir_ / "late.ini", "theirs");
      pc::CommitFile(file, false);
      EXPECT_EQ(pc::TakeIoResult(), c.committed) << unnamed;
      EXPECT_EQ(test::ReadFile(dir_ / "late.ini"), c.left) << unnamed;
      EXPECT_EQ(HostNames(dir_.path()), std::set<std::string>{"late.ini"}) << unnamed;
    }
  }
  pc::AllowUnnamedVersions(true);
}

// Write bits that are not this user's make a file read-only to them: it is not replaced, though
// the directory would let it be.
TEST_F(Replacement, AFileOnlyItsOwnerMayWriteIsRefusedToOthers) {
  ASSERT_EQ(::mkdir((dir_ / "open").c_str(), 0777), 0);
  ASSERT_EQ(::chmod((dir_ / "open").c_str(), 0777), 0);
  test::WriteFile(dir_ / "open/theirs.ini", "theirs");
  ASSERT_EQ(::chmod((dir_ / "open/theirs.ini").c_str(), 0644), 0);
  if (::geteuid() != 0) GTEST_SKIP() << "needs a file of another user";
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  int result = AsUnprivileged([&] {
    Start();
    auto [created, unused] = Save("OPEN\\THEIRS.INI", "new", pc::Replace::Always);
    return created == 5 ? 0 : 1;
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(test::ReadFile(dir_ / "open/theirs.ini"), "theirs");
  EXPECT_EQ(HostNames(dir_ / "open"), std::set<std::string>{"theirs.ini"});
}

TEST_F(Replacement, FailuresAndDiscardsLeaveTheOldFileAndNoScratch) {
  // Versions made only if absent are unnamed files where the host allows them, scratch files
  // with names of their own elsewhere: both ways behave alike.
  for (bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed files allowed" : "scratch files only");
    for (const auto& entry : fs::directory_iterator(dir_.path())) fs::remove_all(entry.path());
    pc::AllowUnnamedVersions(unnamed);
    Start();
    test::WriteFile(dir_ / "out.txt", "old output");
    // Discarded: nothing changes.
    pc::DosFile file;
    pc::AssignFile(file, "OUT.TXT");
    pc::CreateReplacement(file, 1, pc::Replace::Always);
    ASSERT_EQ(pc::TakeIoResult(), 0);
    pc::WriteBlock(file, "half", 4);
    pc::DiscardFile(file);
    EXPECT_EQ(pc::TakeIoResult(), 0);
    EXPECT_EQ(test::ReadFile(dir_ / "out.txt"), "old output");

    // Only if absent: a file that appeared meanwhile is never replaced.
    pc::AssignFile(file, "NEW.TXT");
    pc::CreateReplacement(file, 1, pc::Replace::OnlyIfAbsent);
    ASSERT_EQ(pc::TakeIoResult(), 0);
    pc::WriteBlock(file, "mine", 4);
    test::WriteFile(dir_ / "new.txt", "theirs");
    pc::CommitFile(file, false);
    EXPECT_EQ(pc::TakeIoResult(), 80);
    EXPECT_EQ(test::ReadFile(dir_ / "new.txt"), "theirs");

    // Nor one that the DOS view sees under the same name, spelt in other case on the host.
    pc::AssignFile(file, "CASE.TXT");
    pc::CreateReplacement(file, 1, pc::Replace::OnlyIfAbsent);
    ASSERT_EQ(pc::TakeIoResult(), 0);
    pc::WriteBlock(file, "mine", 4);
    test::WriteFile(dir_ / "CASE.TXT", "theirs");
    pc::CommitFile(file, false);
    EXPECT_EQ(pc::TakeIoResult(), 80);
    EXPECT_FALSE(test::FileExistsOnHost(dir_ / "case.txt"));

    // Closed first, committed after: the close alone puts nothing in place.
    pc::AssignFile(file, "LATER.TXT");
    pc::CreateReplacement(file, 1, pc::Replace::OnlyIfAbsent);
    pc::WriteBlock(file, "whole", 5);
    pc::CloseFile(file);
    EXPECT_FALSE(test::FileExistsOnHost(dir_ / "later.txt"));
    pc::CommitFile(file, false);
    EXPECT_EQ(pc::TakeIoResult(), 0);
    EXPECT_EQ(test::ReadFile(dir_ / "later.txt"), "whole");

    // A fresh machine takes away a version never committed.
    pc::AssignFile(file, "OUT.TXT");
    pc::CreateReplacement(file, 1, pc::Replace::Always);
    Start();
    EXPECT_EQ(HostNames(dir_.path()),
              (std::set<std::string>{"CASE.TXT", "later.txt", "new.txt", "out.txt"}));
  }
  pc::AllowUnnamedVersions(true);
}

// A scratch name that is taken already (by a file left behind, or a name drawn twice) is never
// written through: the next name is drawn, and the file under the taken name keeps its bytes.
TEST_F(Replacement, ATakenScratchNameIsPassedOver) {
  const std::string taken = std::string(pc::dos::ScratchPrefix) + "taken00000";
  // A scratch file holds the version itself, or names an unnamed version for the instant before
  // it replaces the old file.
  for (bool unnamed : {false, true}) {
    SCOPED_TRACE(unnamed ? "unnamed files allowed" : "scratch files only");
    pc::AllowUnnamedVersions(unnamed);
    Start();
    test::WriteFile(dir_ / "story.txt", "old story");
    test::WriteFile(dir_ / taken, "another file");
    pc::NextScratchNames({taken});
    EXPECT_EQ(Save("STORY.TXT", "new"), Ok);
    EXPECT_EQ(test::ReadFile(dir_ / "story.txt"), "new");
    EXPECT_EQ(test::ReadFile(dir_ / taken), "another file");
    EXPECT_EQ(HostNames(dir_.path()), (std::set<std::string>{"story.txt", taken}));
  }
  pc::AllowUnnamedVersions(true);
}

// A commit asked to flush puts the new version's bytes on the disk: the file flushed is the one
// that stands under the name afterwards. Without the ask nothing is flushed. Every kind of version
// alike: unnamed, scratch, rewritten in place, committed open or closed first.
TEST_F(Replacement, ACommitAskedToFlushFlushesTheNewVersion) {
  struct Case {
    const char* what;
    bool unnamed;
    bool closedFirst;
    bool hardLinked;  // so it is rewritten in place
  };
  const Case cases[] = {
      {"unnamed", true, false, false},           {"unnamed, closed first", true, true, false},
      {"scratch", false, false, false},          {"scratch, closed first", false, true, false},
      {"rewritten in place", true, false, true}, {"in place, closed first", true, true, true},
  };
  for (const Case& c : cases) {
    for (bool flush : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (flush ? ", flushed" : ", not flushed"));
      for (const auto& entry : fs::directory_iterator(dir_.path())) fs::remove_all(entry.path());
      pc::AllowUnnamedVersions(c.unnamed);
      Start();
      test::WriteFile(dir_ / "veldor.ini", "old");
      if (c.hardLinked) {
        ASSERT_EQ(::link((dir_ / "veldor.ini").c_str(), (dir_ / "other.ini").c_str()), 0);
      }
      const pc::VersionFlushes before = pc::Flushes();
      pc::DosFile file;
      pc::AssignFile(file, "VELDOR.INI");
      pc::CreateReplacement(file, 1, pc::Replace::AlwaysOrInPlace);
      ASSERT_EQ(pc::TakeIoResult(), 0);
      pc::WriteBlock(file, "new", 3);
      if (c.closedFirst) pc::CloseFile(file);
      pc::CommitFile(file, flush);
      ASSERT_EQ(pc::TakeIoResult(), 0);
      ASSERT_EQ(test::ReadFile(dir_ / "veldor.ini"), "new");
      struct stat info {};
      ASSERT_EQ(::stat((dir_ / "veldor.ini").c_str(), &info), 0);
      const pc::VersionFlushes& after = pc::Flushes();
      EXPECT_EQ(after.count - before.count, flush ? 1u : 0u);
      if (flush) {
        EXPECT_EQ(after.device, info.st_dev);
        EXPECT_EQ(after.inode, info.st_ino);
      }
    }
  }
  pc::AllowUnnamedVersions(true);
}

// Groups of versions committed together, one after another: each kind of version is on the disk
// (counted as flushed) and in place when the commit returns, and no scratch file is left.
TEST_F(Replacement, VersionsCommittedTogetherAreAllFlushedAndInPlace) {
  const bool kinds[] = {true, false};  // unnamed, scratch
  auto host = [](std::string name) {
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
  };
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("group " + std::to_string(round));
    std::vector<pc::DosFile> files;
    std::vector<std::string> names;
    for (bool unnamed : kinds) {
      pc::AllowUnnamedVersions(unnamed);
      for (int i = 0; i < 2; ++i) {
        names.push_back("G" + std::to_string(round) + (unnamed ? "U" : "S") + std::to_string(i) +
                        ".TXT");
        files.emplace_back();
        pc::AssignFile(files.back(), names.back());
        pc::CreateReplacement(files.back(), 1, pc::Replace::Always);
        ASSERT_EQ(pc::TakeIoResult(), 0);
        pc::WriteBlock(files.back(), names.back().data(),
                       static_cast<std::uint32_t>(names.back().size()));
        pc::CloseFile(files.back());
        ASSERT_EQ(pc::TakeIoResult(), 0);
      }
    }
    pc::AllowUnnamedVersions(true);
    // The last one was never closed: it is committed as CommitFile commits it.
    names.push_back("G" + std::to_string(round) + "OPEN.TXT");
    files.emplace_back();
    pc::AssignFile(files.back(), names.back());
    pc::CreateReplacement(files.back(), 1, pc::Replace::Always);
    pc::WriteBlock(files.back(), "open", 4);
    ASSERT_EQ(pc::TakeIoResult(), 0);

    const pc::VersionFlushes before = pc::Flushes();
    std::vector<std::uint16_t> results = pc::CommitFiles(files);
    EXPECT_EQ(results, std::vector<std::uint16_t>(files.size(), 0));
    EXPECT_EQ(pc::Flushes().count - before.count, files.size());
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
      EXPECT_EQ(test::ReadFile(dir_ / host(names[i])), names[i]);
    }
    struct stat info {};
    ASSERT_EQ(::stat((dir_ / host(names.back())).c_str(), &info), 0);
    EXPECT_EQ(pc::Flushes().inode, info.st_ino);
    for (const std::string& name : HostNames(dir_.path()))
      EXPECT_EQ(name.find(".veldor-scratch"), std::string::npos) << name;
  }
}

// Replacing the files of a directory one after another, as a batch run with --force does, keeps
// its listing: the names did not change, so the directory is not read again for each file, and
// every DOS name, aliases too, still leads where a fresh read says.
TEST_F(Replacement, ReplacedFilesKeepTheDirectoryListing) {
  constexpr int Files = 300;
  auto name = [](int i) { return "s" + std::to_string(10000 + i) + ".out"; };
  for (int i = 0; i < Files; ++i) test::WriteFile(dir_ / name(i), "old");
  test::WriteFile(dir_ / "long story name.out", "old long");
  auto listing = [] {
    std::set<std::string> listed;
    pc::SearchRecord record;
    for (pc::FindFirst("*.*", 0, record); pc::DosResult == 0; pc::FindNext(record))
      listed.insert(record.name);
    return listed;
  };
  pc::TrustKeptListings(true);
  const std::set<std::string> before = listing();
  ASSERT_EQ(before.size(), static_cast<std::size_t>(Files + 1));
  const std::uint64_t reads = pc::DirectoryReads();
  for (int i = 0; i < Files; ++i) {
    std::string dosName = name(i);
    for (char& c : dosName) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    ASSERT_EQ(Save(dosName, "new " + std::to_string(i)), Ok) << dosName;
  }
  ASSERT_EQ(Save("LONGST~1.OUT", "new long"), Ok);
  EXPECT_LE(pc::DirectoryReads() - reads, 1u);
  for (int i = 0; i < Files; ++i)
    ASSERT_EQ(test::ReadFile(dir_ / name(i)), "new " + std::to_string(i)) << name(i);
  EXPECT_EQ(test::ReadFile(dir_ / "long story name.out"), "new long");
  EXPECT_EQ(listing(), before);
  Start();
  EXPECT_EQ(listing(), before);
}

// A listing kept without trust, when another program adds a file to the directory while a
// version is being written there: the commit tells the listing of its own file only if the
// directory was unchanged until then, so the other program's file is still found afterwards.
TEST_F(Replacement, AFileAnotherProgramAddsWhileAVersionIsWrittenIsStillListed) {
  auto listing = [] {
    std::set<std::string> listed;
    pc::SearchRecord record;
    for (pc::FindFirst("*.*", 0, record); pc::DosResult == 0; pc::FindNext(record))
      listed.insert(record.name);
    return listed;
  };
  for (bool unnamed : {true, false}) {
    for (bool replacing : {true, false}) {
      SCOPED_TRACE(std::string(unnamed ? "unnamed" : "scratch") +
                   (replacing ? ", replacing" : ", new"));
      pc::AllowUnnamedVersions(unnamed);
      for (const auto& entry : fs::directory_iterator(dir_.path())) fs::remove(entry.path());
      if (replacing) test::WriteFile(dir_ / "mine.ini", "old");
      // The directory settles, so its listing is kept.
      std::this_thread::sleep_for(std::chrono::milliseconds(80));
      Start();
      EXPECT_EQ(listing().count("MINE.INI"), replacing ? 1u : 0u);
      pc::DosFile file;
      pc::AssignFile(file, "MINE.INI");
      pc::CreateReplacement(file, 1, pc::Replace::Always);
      ASSERT_EQ(pc::TakeIoResult(), 0);
      pc::WriteBlock(file, "new", 3);
      test::WriteFile(dir_ / "theirs.ini", "theirs");
      pc::CommitFile(file, false);
      ASSERT_EQ(pc::TakeIoResult(), 0);
      EXPECT_EQ(listing(), (std::set<std::string>{"MINE.INI", "THEIRS.INI"}));
    }
  }
  pc::AllowUnnamedVersions(true);
}

// A batch whose stories take turns among many directories (a list sorted by time, not by
// directory) makes each output in a directory other than the last one's. Every directory is
// still read once: a listing is put aside only for want of room, not each time one more
// directory is read, so the run does not read a whole directory again for every story.
TEST_F(Replacement, OutputsTakingTurnsAmongManyDirectoriesReadEachOnce) {
  constexpr int Directories = 100, Rounds = 3;
  auto directory = [](int d) { return "d" + std::to_string(100 + d); };
  for (int d = 0; d < Directories; ++d) {
    ASSERT_EQ(::mkdir((dir_ / directory(d)).c_str(), 0755), 0);
    test::WriteFile(dir_ / (directory(d) + "/story.txt"), "story");
    test::WriteFile(dir_ / (directory(d) + "/long story name.txt"), "story");
  }
  pc::TrustKeptListings(true);
  const std::uint64_t reads = pc::DirectoryReads();
  for (int r = 0; r < Rounds; ++r) {
    for (int d = 0; d < Directories; ++d) {
      const std::string name = "D" + std::to_string(100 + d) + "\\S" + std::to_string(r) + ".OUT";
      ASSERT_EQ(Save(name, name, pc::Replace::OnlyIfAbsent), Ok) << name;
    }
  }
  // Each directory once, and the root they lie in.
  EXPECT_LE(pc::DirectoryReads() - reads, static_cast<std::uint64_t>(Directories + 1));
  for (int d = 0; d < Directories; ++d) {
    EXPECT_EQ(
        HostNames(dir_ / directory(d)),
        (std::set<std::string>{"story.txt", "long story name.txt", "s0.out", "s1.out", "s2.out"}))
        << directory(d);
    EXPECT_EQ(test::ReadFile(dir_ / (directory(d) + "/s2.out")),
              "D" + std::to_string(100 + d) + "\\S2.OUT");
  }
}

// Stories named by their aliases, each with an output of its own long host name written beside
// it, as a batch given a list of DOS names does: an output of another extension moves no alias
// of the stories, so their aliases are worked out once, not again for each story; a new name of
// the stories' own extension does move them, and the next alias is worked out afresh.
TEST_F(Replacement, OutputsOfAnotherExtensionKeepTheAliasesOfTheStories) {
  constexpr int Stories = 200;
  auto story = [](int i) { return "a" + std::to_string(10000 + i) + " long story"; };
  for (int i = 0; i < Stories; ++i) test::WriteFile(dir_ / (story(i) + ".txt"), story(i));
  pc::TrustKeptListings(true);
  auto read = [](const std::string& name) {
    pc::DosFile file;
    pc::AssignFile(file, name);
    pc::OpenFile(file, 1, pc::Access::Read);
    if (pc::TakeIoResult() != 0) return std::string("(not opened)");
    char bytes[64] = {};
    std::uint32_t got = 0;
    pc::ReadBlock(file, bytes, sizeof bytes, &got);
    pc::CloseFile(file);
    pc::TakeIoResult();
    return std::string(bytes, got);
  };
  ASSERT_EQ(read("A10000~1.TXT"), story(0));
  const std::uint64_t workOuts = pc::AliasWorkOuts();
  for (int i = 0; i < Stories; ++i) {
    ASSERT_EQ(read("A" + std::to_string(10000 + i) + "~1.TXT"), story(i));
    pc::DosFile output;
    pc::AssignHostFile(output, story(i) + ".out");
    pc::CreateReplacement(output, 1, pc::Replace::OnlyIfAbsent);
    ASSERT_EQ(pc::TakeIoResult(), 0);
    pc::CommitFile(output, false);
    ASSERT_EQ(pc::TakeIoResult(), 0);
  }
  EXPECT_EQ(pc::AliasWorkOuts(), workOuts);
  // "a10000 long story (2).txt" comes first in host order and takes A10000~1.TXT.
  pc::DosFile second;
  pc::AssignHostFile(second, story(0) + " (2).txt");
  pc::CreateReplacement(second, 1, pc::Replace::OnlyIfAbsent);
  pc::WriteBlock(second, "second", 6);
  pc::CommitFile(second, false);
  ASSERT_EQ(pc::TakeIoResult(), 0);
  EXPECT_EQ(read("A10000~1.TXT"), "second");
  EXPECT_EQ(read("A10000~2.TXT"), story(0));
  EXPECT_EQ(read("A10001~1.TXT"), story(1));
  EXPECT_EQ(pc::AliasWorkOuts(), workOuts + 1);
}

TEST_F(Replacement, RefusesWhatCannotBeReplaced) {
  ASSERT_EQ(::mkdir((dir_ / "dir").c_str(), 0755), 0);
  test::WriteFile(dir_ / "ro.ini", "x");
  ASSERT_EQ(::chmod((dir_ / "ro.ini").c_str(), 0444), 0);
  test::WriteFile(dir_ / "story.txt", "story");
  pc::DosFile story;
  pc::AssignFile(story, "STORY.TXT");
  pc::OpenFile(story, 1);
  ASSERT_EQ(pc::TakeIoResult(), 0);
  struct Case {
    std::string name;
    std::uint16_t result;
  } cases[] = {
      {"DIR", 5},      {"RO.INI", 5},      {"NODIR\\X.INI", 3},
      {"C:\\", 5},     {"A:\\X.INI", 152}, {"STORY.TXT", 32},  // open in this run
      {"BAD*.INI", 3},
  };
  for (const Case& c : cases) EXPECT_EQ(Save(c.name, "data").first, c.result) << c.name;
  EXPECT_EQ(test::ReadFile(dir_ / "story.txt"), "story");
  EXPECT_EQ(test::ReadFile(dir_ / "ro.ini"), "x");
  EXPECT_EQ(HostNames(dir_.path()), (std::set<std::string>{"dir", "ro.ini", "story.txt"}));
}

class Identity : public test::HostDirTest {
 protected:
  Identity() : test::HostDirTest("docs") {}
  void SetUp() override {
    pc::StartHeadless("", pc::Adapter::Colour, pc::DefaultHeapBytes, dir_.path());
  }
};

TEST_F(Identity, OneFileUnderEverySpellingAndNoOtherFile) {
  test::WriteFile(dir_ / "docs/notes", "notes");
  test::WriteFile(dir_ / "docs/council minutes.txt", "minutes");
  test::WriteFile(dir_ / "docs/other.txt", "other");
  fs::create_symlink("notes", dir_ / "docs/link");
  ASSERT_EQ(::link((dir_ / "docs/notes").c_str(), (dir_ / "docs/hard").c_str()), 0);
  struct Case {
    std::string a, b;
    bool same;
  } cases[] = {
      {"NOTES", "NOTES", true},
      {"NOTES", "notes.", true},
      {"NOTES", ".\\NOTES", true},
      {"NOTES", "C:\\DOCS\\NOTES", true},
      {"NOTES", "C:NOTES", true},
      {"NOTES", "..\\DOCS\\NOTES", true},
      {"NOTES", "LINK", true},
      {"NOTES", "HARD", true},
      {"COUNCI~1.TXT", "council minutes.txt", true},
      {"NOTES", "OTHER.TXT", false},
      {"NOTES", "MISSING", false},
      {"MISSING", "MISSING", false},
  };
  for (const Case& c : cases) EXPECT_EQ(pc::SameFile(c.a, c.b), c.same) << c.a << " / " << c.b;
}

TEST_F(Replacement, NamesWithBlanksAreCreatedAsTheyAreOpened) {
  pc::DosFile file;
  pc::AssignFile(file, "MY STORY.OUT");
  pc::CreateFile(file, 1);
  ASSERT_EQ(pc::TakeIoResult(), 0);
  pc::WriteBlock(file, "out", 3);
  pc::CloseFile(file);
  EXPECT_EQ(test::ReadFile(dir_ / "my story.out"), "out");
  pc::OpenFile(file, 1);
  EXPECT_EQ(pc::TakeIoResult(), 0) << "opened again by the name it was created under";
  pc::CloseFile(file);

  // A typed code page 437 letter becomes its UTF-8 form on the host.
  pc::AssignFile(file, "\x82T\x82.OUT");
  pc::CreateFile(file, 1);
  ASSERT_EQ(pc::TakeIoResult(), 0);
  pc::CloseFile(file);
  EXPECT_TRUE(test::FileExistsOnHost(dir_ / "\xC3\xA9t\xC3\xA9.out"));
}

}  // namespace
}  // namespace veldor
