// Tests of the directory list: the partition-exchange sort and its three orders, the pattern
// completion, and the scan of a generated host directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "files/files.h"
#include "platform/testing.h"
#include "support/test_support.h"

namespace veldor {
namespace {

// ---------------------------------------------------------------------------------------------
// Sort
// ---------------------------------------------------------------------------------------------

struct SortCase {
  const char* what;
  char key;
  std::vector<FileEntry> entries;
  std::vector<std::string> expected;
  bool withSize = false;  // compare names followed by their sizes
};

FileEntry Named(const char* name, std::int32_t size = 0, std::int32_t time = 0) {
  FileEntry entry;
  entry.Name = std::string_view(name);
  entry.Size = size;
  entry.Time = time;
  return entry;
}

// The list counts from 1, and slots past FileCount may still hold entries of an earlier case, so
// the loop stops at the count.
std::vector<std::string> ListedNames() {
  std::vector<std::string> names;
  for (int i = 1; i <= FileCount; ++i) names.push_back(FileList[i].Name.str());
  return names;
}

// Entry i goes to slot i + 1. Slots beyond the new count keep what they held, so the count has to
// be right before anything reads the list.
void Load(const std::vector<FileEntry>& entries) {
  FileCount = static_cast<std::int16_t>(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) FileList[i + 1] = entries[i];
}

// The sort is not stable, so ties need not keep their input order. For sizes A5 B3 C5 D3 E5 the
// pivot is C: A and E change places, then C and D, giving E B D and C A. The left part then swaps
// E with D, the right part C with A, which leaves D B E A C.
TEST(SortFileList, OrdersAndTiesAsThePartitionStepsLeaveThem) {
  // The tie orders were worked out by hand, step by step, from the middle-pivot exchanges.
  const std::vector<SortCase> cases = {
      {"sizes with ties",
       'S',
       {Named("A", 5), Named("B", 3), Named("C", 5), Named("D", 3), Named("E", 5)},
       {"D", "B", "E", "A", "C"}},
      {"dates with ties",
       'D',
       {Named("A", 0, 2), Named("B", 0, 1), Named("C", 0, 2), Named("D", 0, 1), Named("E", 0, 1),
        Named("F", 0, 2)},
       {"E", "D", "B", "F", "A", "C"}},
      {"equal names, told apart by size",
       'N',
       {Named("B", 1), Named("A", 2), Named("B", 3), Named("A", 4)},
       {"A4", "A2", "B1", "B3"},
       true},
      {"dot before letters, shorter first",
       'N',
       {Named("BA.TXT"), Named("B.TXT"), Named("B"), Named("A")},
       {"A", "B", "B.TXT", "BA.TXT"}},
      {"codes above 7Fh after letters",
       'N',
       {Named("\x84X"), Named("Z"), Named("a")},
       {"Z", "a", "\x84X"}},
      {"negative dates first",
       'D',
       {Named("NEW", 0, 0x2E000000), Named("FUTURE", 0, -0x7FFF0000), Named("OLD", 0, 0x20000000)},
       {"FUTURE", "OLD", "NEW"}},
      {"one entry", 'S', {Named("ONLY", 7)}, {"ONLY"}},
      {"empty list", 'N', {}, {}},
  };
  for (const SortCase& c : cases) {
    SCOPED_TRACE(c.what);
    Load(c.entries);
    SetSortKey(c.key);
    SortFileList(1, FileCount);
    std::vector<std::string> got = ListedNames();
    if (c.withSize) {
      // Gives equal names a mark: the two A entries read A4 and A2. The vector counts from 0, the
      // list from 1.
      for (int i = 1; i <= FileCount; ++i) got[i - 1] += std::to_string(FileList[i].Size);
    }
    EXPECT_EQ(got, c.expected);
  }
}

TEST(SortFileList, LeavesEntriesOutsideTheRangeAlone) {
  Load({Named("C"), Named("B"), Named("A"), Named("D")});
  SetSortKey('N');
  SortFileList(2, 3);
  EXPECT_EQ(ListedNames(), (std::vector<std::string>{"C", "A", "B", "D"}));
  SortFileList(3, 2);  // an empty range
  EXPECT_EQ(ListedNames(), (std::vector<std::string>{"C", "A", "B", "D"}));
}

// ---------------------------------------------------------------------------------------------
// Scan of a host directory, seen as C:\ with C:\DOCS current
// ---------------------------------------------------------------------------------------------

using test::LocalTime;
using test::SetModified;

// Shows a host directory as drive C:. A test writes files under DOCS, calls Start once, then Scan
// as often as it needs; each Scan reads the host directory anew.
class ScanTest : public test::HostDirTest {
 protected:
  ScanTest() : HostDirTest("DOCS") {}
  void Start() {
    // The machine has to run before ConsoleStart, which takes the text attribute from video
    // memory.
    pc::StartHeadless("", pc::Adapter::Colour, pc::DefaultHeapBytes, dir_.path());
    pc::ConsoleStart();
    pc::ResetProgramGlobals();
    InitScreen();
    InitFileList();
  }
  // FileMask is completed in place and then drives the scan. The sort uses the key in force, and
  // DosResult still holds the outcome of the search when Scan returns.
  void Scan(std::string_view mask) {
    FileMask = mask;
    NormaliseMask();
    ScanDirectory();
    SortFileList(1, FileCount);
  }
  std::string Docs(const std::string& name) const { return dir_ / ("DOCS/" + name); }
};

TEST_F(ScanTest, CompletesThePatternFromTheCurrentDirectory) {
  // SUB must exist on the host: a name that is a directory gets \*.* added, while NOSUCH stays a
  // plain file name.
  std::filesystem::create_directory(Docs("SUB"));
  Start();
  ASSERT_EQ(pc::CurrentDirectory(), "C:\\DOCS");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"*.*", "C:\\DOCS\\*.*"},        {"SUB", "C:\\DOCS\\SUB\\*.*"},
      {"sub\\", "C:\\DOCS\\SUB\\*.*"}, {"*.txt", "C:\\DOCS\\*.TXT"},
      {"\\DOCS", "C:\\DOCS\\*.*"},     {"..\\DOCS\\SUB", "C:\\DOCS\\SUB\\*.*"},
      {"NOSUCH", "C:\\DOCS\\NOSUCH"},  {"C:\\DOCS\\SUB\\*.TXT", "C:\\DOCS\\SUB\\*.TXT"},
  };
  for (const auto& [typed, full] : cases) {
    FileMask = typed;
    NormaliseMask();
    EXPECT_EQ(FileMask.str(), full) << "typed " << typed;
  }
}

TEST_F(ScanTest, ListsHiddenEntriesAndDirectoriesButNoDotNames) {
  test::WriteFile(Docs("STORY.TXT"), "12345");
  test::WriteFile(Docs("NOTES"), "1");
  test::WriteFile(Docs(".profile"), "xy");  // seen on C: as a hidden file under an alias
  std::filesystem::create_directory(Docs("SUB"));
  test::WriteFile(Docs("SUB/INNER.TXT"), "abc");
  Start();

  // The search of a subdirectory finds "." and ".." first; neither is listed.
  Scan("*.*");
  // STORY.TXT, NOTES, SUB and the alias of .profile; INNER.TXT lies one level down and does not
  // count.
  ASSERT_EQ(FileCount, 4);
  // 18 is the DOS code for no more files: the search ended normally.
  EXPECT_EQ(pc::DosResult, 18);
  int hidden = 0;
  for (int i = 1; i <= FileCount; ++i) {
    const FileEntry& entry = FileList[i];
    SCOPED_TRACE(entry.Name.str());
    EXPECT_NE(entry.Name[0], '.');
    // The alias of .profile is not spelled out here, so the hidden attribute picks it out; its
    // size 2 is the length of "xy".
    if (entry.Attributes & pc::AttrHidden) {
      ++hidden;
      EXPECT_EQ(entry.Size, 2);
    } else if (entry.Name == "SUB") {
      EXPECT_NE(entry.Attributes & pc::AttrDirectory, 0);
      EXPECT_EQ(entry.Size, 0);
    } else if (entry.Name == "STORY.TXT") {
      EXPECT_EQ(entry.Attributes & pc::AttrDirectory, 0);
      EXPECT_EQ(entry.Size, 5);
    } else {
      EXPECT_EQ(entry.Name.str(), "NOTES");
    }
  }
  EXPECT_EQ(hidden, 1);

  // Completed to C:\DOCS\SUB\*.*; the current directory does not change, so the next mask looks in
  // DOCS again.
  Scan("SUB");
  EXPECT_EQ(ListedNames(), (std::vector<std::string>{"INNER.TXT"}));
  Scan("*.TXT");
  EXPECT_EQ(ListedNames(), (std::vector<std::string>{"STORY.TXT"}));
}

TEST_F(ScanTest, EmptyListsTellAMissingDirectoryFromNoMatch) {
  test::WriteFile(Docs("STORY.TXT"), "x");
  Start();
  Scan("NOSUCH\\*.*");
  EXPECT_EQ(FileCount, 0);
  // 3 is the DOS code for path not found.
  EXPECT_EQ(pc::DosResult, 3);
  Scan("*.XYZ");
  EXPECT_EQ(FileCount, 0);
  // The code left by a search without a match is not pinned down, only that it is neither success
  // nor 3.
  EXPECT_NE(pc::DosResult, 0);
  EXPECT_NE(pc::DosResult, 3);
}

TEST_F(ScanTest, SizeAndDateOrdersOfHostEntries) {
  test::WriteFile(Docs("BIG"), std::string(10, 'x'));
  test::WriteFile(Docs("SMALL"), "x");
  std::filesystem::create_directory(Docs("DIR"));
  test::WriteFile(Docs("OLD"), "xx");
  // Times are set after the writing, which would stamp the files with the current time.
  SetModified(Docs("BIG"), LocalTime(2003, 1, 2, 9, 7));
  SetModified(Docs("SMALL"), LocalTime(2010, 5, 5, 12, 0));
  SetModified(Docs("DIR"), LocalTime(2001, 1, 1, 0, 0));
  SetModified(Docs("OLD"), LocalTime(1996, 6, 7, 14, 5));
  test::WriteFile(Docs("FUTURE"), "xxx");
  SetModified(Docs("FUTURE"), LocalTime(2045, 3, 1, 8, 0));
  Start();

  SetSortKey('S');
  Scan("*.*");
  EXPECT_EQ(ListedNames(), (std::vector<std::string>{"DIR", "SMALL", "OLD", "FUTURE", "BIG"}));

  // The packed date of 2044 and later has its top bit set and sorts before all others.
  SetSortKey('D');
  Scan("*.*");
  EXPECT_EQ(ListedNames(), (std::vector<std::string>{"FUTURE", "OLD", "DIR", "BIG", "SMALL"}));
  // The year is kept as years since 1980 in the top seven bits: 2045 gives 65, or 1000001b, so bit
  // 31 is set and the signed value is negative.
  EXPECT_LT(FileList[1].Time, 0);
}

TEST_F(ScanTest, KeepsAtMostTheListCapacity) {
  for (int i = 1; i <= FileListCapacity; ++i) {
    char name[16];
    // The zero padding makes name order equal number order; without it F10 would come before F2.
    std::snprintf(name, sizeof name, "F%04d", i);
    test::WriteFile(Docs(name), "");
  }
  Start();
  Scan("*.*");
  EXPECT_EQ(FileCount, FileListCapacity);
  EXPECT_FALSE(FileListCut);
  EXPECT_EQ(FileList[1].Name.str(), "F0001");
  EXPECT_EQ(FileList[FileListCapacity].Name.str(), "F2000");

  test::WriteFile(Docs("F2001"), "");
  // One file too many for the list. Which 2000 of the 2001 names are kept is not checked.
  Scan("*.*");
  EXPECT_EQ(FileCount, FileListCapacity);
  EXPECT_TRUE(FileListCut);
  EXPECT_EQ(pc::DosResult, 18);  // the search ran to its end
}

}  // namespace
}  // namespace veldor
