// Tests of DOS names on the host: expansion and splitting, the current directory, aliases for
// host names that are no 8.3 names, host-style paths, the PATH variable and the path search.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/platform.h"
#include "platform/testing.h"
#include "support/test_support.h"

namespace veldor {
namespace {

// A fresh machine with drive C: at a temporary directory, which is also the working directory.
class DosNames : public test::HostDirTest {
 protected:
  // The working directory is the root of C:, so a bare name, in DOS or host spelling, means an
  // entry directly in dir_.
  void SetUp() override {
    pc::StartHeadless("", pc::Adapter::Colour, pc::DefaultHeapBytes, dir_.path());
  }
  // Takes a host name as spelled and makes no parents, so "docs" must come before "docs/Long
  // Directory". A failed assertion ends only this helper; the calling test goes on, marked as
  // failed.
  void MakeDir(const std::string& name) { ASSERT_EQ(::mkdir((dir_ / name).c_str(), 0755), 0); }

  // The DOS names a search for *.* finds, in order.
  static std::vector<std::string> Listing(const std::string& directory) {
    std::vector<std::string> names;
    pc::SearchRecord record;
    // The mask is appended as it is, so directory must be empty or end in a backslash. 0x3F lets
    // hidden files and directories through too.
    pc::FindFirst(directory + "*.*", 0x3F, record);
    // Ends at the first non-zero DosResult, so a directory that cannot be searched gives an empty
    // list.
    for (; pc::DosResult == 0; pc::FindNext(record)) names.push_back(record.name);
    return names;
  }

  // Returns at most 64 bytes, more than these tests write to a file. The text for a failed open
  // differs from their contents, so it cannot pass for an empty file.
  std::string ReadAll(const std::string& name) {
    pc::DosFile file;
    pc::AssignFile(file, name);
    pc::OpenFile(file, 1);
    if (pc::TakeIoResult() != 0) return "(not opened)";
    char buffer[64];
    std::uint32_t done = 0;
    // The count makes a file shorter than the buffer no error and gives the length of the result.
    pc::ReadBlock(file, buffer, sizeof buffer, &done);
    pc::CloseFile(file);
    return std::string(buffer, done);
  }
};

TEST_F(DosNames, ExpandPathCompletesUpperCasesAndResolves) {
  MakeDir("docs");
  // The DOS current directory follows the host's working directory, so relative names below start
  // from C:\DOCS.
  ASSERT_EQ(::chdir((dir_ / "docs").c_str()), 0);
  // Apart from docs the names need not exist. Steps of ".." stop at the root, trailing blanks are
  // kept, and the last row shows the length limit: "C:\" and 76 letters make 79 characters, and
  // the other 14 letters are cut.
  struct Case {
    std::string name, expanded;
  } cases[] = {
      {"STORY.TXT", "C:\\DOCS\\STORY.TXT"},
      {"story.txt", "C:\\DOCS\\STORY.TXT"},
      {"..\\X", "C:\\X"},
      {"*.TXT", "C:\\DOCS\\*.TXT"},
      {"c:notes", "C:\\DOCS\\NOTES"},
      {"\\A\\.\\B\\..\\C", "C:\\A\\C"},
      {"\\..\\..", "C:\\"},
      {"", "C:\\DOCS"},
      {"C:\\DOCS\\", "C:\\DOCS\\"},
      {"a:x", "A:\\X"},
      {"d:\\Sub\\", "D:\\SUB\\"},
      {"STORY.TXT    ", "C:\\DOCS\\STORY.TXT    "},
      {"sub/story.txt", "C:\\DOCS\\SUB\\STORY.TXT"},
      {"../other/a.b", "C:\\OTHER\\A.B"},
      {dir_ / "docs/story.txt", "C:\\DOCS\\STORY.TXT"},
      {dir_.path(), "C:\\"},
      // An absolute host path outside the root is taken below C:\.
      {"/elsewhere/x", "C:\\ELSEWHERE\\X"},
      {"\\" + std::string(90, 'A'), "C:\\" + std::string(76, 'A')},
  };
  for (const Case& c : cases) EXPECT_EQ(pc::ExpandPath(c.name), c.expanded) << c.name;
}

TEST_F(DosNames, SplitPathCutsEachPart) {
  // The extension starts at the first dot of the last part and is cut to 4 characters with its
  // dot, the name to 8. Blanks count, so NOTES keeps three of them. The directory is cut to 67
  // characters, here "C:\" and 64 letters, which loses its closing backslash.
  struct Case {
    std::string path, directory, name, extension;
  } cases[] = {
      {"C:\\DOCS\\STORY.TXT", "C:\\DOCS\\", "STORY", ".TXT"},
      {"C:\\DOCS\\NOTES", "C:\\DOCS\\", "NOTES", ""},
      {"C:NOTES.TEXT", "C:", "NOTES", ".TEX"},
      {"C:\\VERYLONGNAME.TXT", "C:\\", "VERYLONG", ".TXT"},
      {"C:\\DOCS\\NOTES       ", "C:\\DOCS\\", "NOTES   ", ""},
      {"C:\\DOCS\\STORY.TXT    ", "C:\\DOCS\\", "STORY", ".TXT"},
      {"A.B.C", "", "A", ".B.C"},
      {"C:\\" + std::string(70, 'D') + "\\X", "C:\\" + std::string(64, 'D'), "X", ""},
  };
  for (const Case& c : cases) {
    pc::SplitName split = pc::SplitPath(c.path);
    EXPECT_EQ(split.directory, c.directory) << c.path;
    EXPECT_EQ(split.name, c.name) << c.path;
    EXPECT_EQ(split.extension, c.extension) << c.path;
  }
}

TEST_F(DosNames, CurrentDirectoryInDosForm) {
  EXPECT_EQ(pc::CurrentDirectory(), "C:\\");
  MakeDir("docs");
  MakeDir("docs/Long Directory");
  ASSERT_EQ(::chdir((dir_ / "docs/Long Directory").c_str()), 0);
  // The alias drops the blank, keeps six letters and adds a number: "Long Directory" becomes
  // LONGDI~1.
  EXPECT_EQ(pc::CurrentDirectory(), "C:\\DOCS\\LONGDI~1");
  EXPECT_EQ(pc::ExpandPath("x"), "C:\\DOCS\\LONGDI~1\\X");
  ASSERT_EQ(::chdir("/"), 0);  // outside the root
  EXPECT_EQ(pc::CurrentDirectory(), "C:\\");
}

// Each file holds its own host name, so the text read back tells which file an alias opened.
// Characters that do not fit are dropped, and "+++", with nothing left, becomes "_~1". Numbers are
// taken per whole name, so LONGNA~1.TEX and LONGNA~1.TXT can stand side by side.
TEST_F(DosNames, AliasesForHostNamesThatAreNo83Names) {
  for (const char* name :
       {"longname2.txt", "longname1.txt", "longna~1.txt", "Long Name.text", "a.b.c", ".profile",
        "story.txt", "STORY.TXT", "x+y=z", "caf\xC3\xA9.doc", "plain.md", "+++", "end."})
    test::WriteFile(dir_ / name, name);
  // Host order: "+++", ".profile", "Long Name.text", "STORY.TXT", "a.b.c", "caf\xC3\xA9.doc",
  // "end.", "longname1.txt", "longname2.txt", "longna~1.txt", "plain.md", "story.txt", "x+y=z".
  // 8.3 names keep theirs first, so "longname1.txt" skips the ~1 that "longna~1.txt" holds and
  // "story.txt" yields STORY.TXT to "STORY.TXT".
  std::vector<std::string> expected = {
      "_~1",       "PROFIL~1",    "LONGNA~1.TEX", "STORY.TXT",    "AB~1.C",
      "CAF~1.DOC", "END~1",       "LONGNA~2.TXT", "LONGNA~3.TXT", "LONGNA~1.TXT",
      "PLAIN.MD",  "STORY~1.TXT", "XYZ~1"};
  EXPECT_EQ(Listing(""), expected);
  EXPECT_EQ(Listing(""), expected) << "aliases are stable";

  // Each alias opens its own host file; so do the host names themselves.
  EXPECT_EQ(ReadAll("LONGNA~2.TXT"), "longname1.txt");
  EXPECT_EQ(ReadAll("longna~3.txt"), "longname2.txt");
  // Here "~1" belongs to a real host name, which keeps it ahead of any alias.
  EXPECT_EQ(ReadAll("LONGNA~1.TXT"), "longna~1.txt");
  EXPECT_EQ(ReadAll("STORY~1.TXT"), "story.txt");
  EXPECT_EQ(ReadAll("STORY.TXT"), "STORY.TXT");
  // Cut to 8.3 this would be LONGNAME.TXT, which is not in the listing; the file is found by its
  // host spelling.
  EXPECT_EQ(ReadAll("longname2.txt"), "longname2.txt");
  EXPECT_EQ(ReadAll("Long Name.text"), "Long Name.text");
  EXPECT_EQ(ReadAll(dir_ / "x+y=z"), "x+y=z");

  // The alias is found by a search of its own.
  pc::SearchRecord record;
  pc::FindFirst("LONGNA~3.*", 0, record);
  EXPECT_EQ(pc::DosResult, 0);
  EXPECT_EQ(record.name, "LONGNA~3.TXT");
  // The size is the length of the text "longname2.txt", 9 + 4 = 13.
  EXPECT_EQ(record.size, 13);
}

TEST_F(DosNames, AliasedDirectoriesCanBeWalked) {
  MakeDir("My Documents");
  test::WriteFile(dir_ / "My Documents/story.txt", "text");
  // The alias also works as a step of a path, both for a search and for an open.
  EXPECT_EQ(Listing("MYDOCU~1\\"), (std::vector<std::string>{".", "..", "STORY.TXT"}));
  EXPECT_EQ(ReadAll("C:\\MYDOCU~1\\STORY.TXT"), "text");
  EXPECT_EQ(ReadAll("My Documents/story.txt"), "text");
  EXPECT_EQ(pc::GetAttributes("MYDOCU~1"), pc::AttrDirectory);
}

// A root given through a symbolic link is reached by host paths under either spelling.
TEST_F(DosNames, HostPathsReachARootGivenThroughALink) {
  test::TempDir links;
  ASSERT_EQ(::symlink(dir_.path().c_str(), (links / "c").c_str()), 0);
  pc::StartHeadless("", pc::Adapter::Colour, pc::DefaultHeapBytes, links / "c/");
  MakeDir("docs");
  test::WriteFile(dir_ / "docs/story.txt", "linked");
  struct Case {
    std::string name, expanded;
  } cases[] = {
      {links / "c/docs/story.txt", "C:\\DOCS\\STORY.TXT"},
      {dir_ / "docs/story.txt", "C:\\DOCS\\STORY.TXT"},
      {links / "c", "C:\\"},
  };
  for (const Case& c : cases) EXPECT_EQ(pc::ExpandPath(c.name), c.expanded) << c.name;
  EXPECT_EQ(ReadAll(links / "c/docs/story.txt"), "linked");
}

// A host-style name reaches the root however it spells the root's part: repeated slashes and
// "." and ".." steps; one that climbs out of the root is taken below C:\ as it is spelled.
TEST_F(DosNames, HostPathsReachTheRootWhateverTheirSpelling) {
  MakeDir("docs");
  test::WriteFile(dir_ / "docs/story.txt", "found");
  const std::string root = dir_.path();
  // Splitting off the last step lets the spellings below put extra slashes and steps inside the
  // root's own part.
  const std::string parent = root.substr(0, root.rfind('/'));
  const std::string leaf = root.substr(root.rfind('/') + 1);
  const std::string names[] = {
      parent + "//" + leaf + "/docs/story.txt",
      "/" + root + "/docs/story.txt",
      parent + "/./" + leaf + "/docs/story.txt",
      root + "/../" + leaf + "/docs/story.txt",
      parent + "/other/../" + leaf + "/docs/story.txt",
      root + "//docs/story.txt",
      root + "/sub/../docs/story.txt",
  };
  // No "sub" exists in the root, so the host itself would refuse that path; ".." has to cancel the
  // step before the file is looked up.
  for (const std::string& name : names) {
    EXPECT_EQ(pc::ExpandPath(name), "C:\\DOCS\\STORY.TXT") << name;
    EXPECT_EQ(ReadAll(name), "found") << name;
  }
  EXPECT_EQ(pc::ExpandPath(root + "/docs/.."), "C:\\");
  EXPECT_EQ(pc::ExpandPath(root + "/../" + leaf + "x/docs"),
            pc::ExpandPath("\\" + parent.substr(1) + "\\" + leaf + "x\\docs"));
}

TEST_F(DosNames, NewFilesTakeTheLowerCasedDosName) {
  MakeDir("out");
  // The name is cut to 8 characters and the extension to 3, and blanks at the end of either are
  // dropped, before lower-casing.
  struct Case {
    std::string name, host;
  } cases[] = {
      {"STORY.OUT", "story.out"},
      {"OUT\\Report.Doc", "out/report.doc"},
      {"VERYLONGNAME.TEXT", "verylong.tex"},
      {"NOTES   .TXT  ", "notes.txt"},
  };
  for (const Case& c : cases) {
    pc::DosFile file;
    pc::AssignFile(file, c.name);
    pc::CreateFile(file, 1);
    EXPECT_EQ(pc::TakeIoResult(), 0) << c.name;
    pc::CloseFile(file);
    // Asks the host directly, since a DOS lookup ignores case and would not show how the name was
    // stored.
    EXPECT_TRUE(test::FileExistsOnHost(dir_ / c.host)) << c.name;
  }
}

// Replaces PATH for the life of the object, then restores its earlier state, so later tests in
// this process see the PATH they started with.
class ScopedPath {
 public:
  explicit ScopedPath(const std::string& value) {
    const char* old = std::getenv("PATH");
    had_ = old != nullptr;
    // The text is copied before setenv runs, as that call may invalidate the pointer from getenv.
    if (had_) old_ = old;
    ::setenv("PATH", value.c_str(), 1);
  }
  ~ScopedPath() {
    if (had_)
      ::setenv("PATH", old_.c_str(), 1);
    else
      ::unsetenv("PATH");
  }

 private:
  // Tells a PATH that was not set from an empty one, so the destructor knows whether to restore or
  // remove it.
  bool had_ = false;
  std::string old_;
};

TEST_F(DosNames, PathInDosFormWithoutDirectoriesOutsideTheRoot) {
  MakeDir("bin");
  MakeDir("Tools And More");
  // Of the six entries four remain: /usr/bin lies outside the root and "missing" does not exist.
  ScopedPath path(dir_ / "bin" + ":/usr/bin:" + dir_ / "missing" + ":" + dir_ / "Tools And More" +
                  "::" + dir_.path());
  // The empty entry is the working directory, the root itself.
  EXPECT_EQ(pc::GetEnvironment("Path"), "C:\\BIN;C:\\TOOLSA~1;C:\\;C:\\");

  ::setenv("VELDOR_DOS_TEST", "Some Value", 1);
  // Variable names are matched regardless of case, and this value, unlike PATH, comes back
  // unchanged.
  EXPECT_EQ(pc::GetEnvironment("veldor_dos_test"), "Some Value");
  ::unsetenv("VELDOR_DOS_TEST");
  EXPECT_EQ(pc::GetEnvironment("VELDOR_DOS_TEST"), "");
}

TEST_F(DosNames, SearchFileTriesTheNameThenEachDirectory) {
  MakeDir("docs");
  MakeDir("bin");
  MakeDir("etc");
  MakeDir("etc/VELDOR.INI");  // a directory of that name does not count
  test::WriteFile(dir_ / "bin/veldor.ini", "x");
  test::WriteFile(dir_ / "docs/here.txt", "x");
  test::WriteFile(dir_ / "local.ini", "x");
  // The name is first tried as given, so LOCAL.INI is found in the current directory though the
  // list names only BIN. Empty list entries are passed over, \BIN gains its drive, and a mask or
  // an empty name finds nothing.
  struct Case {
    std::string name, list, found;
  } cases[] = {
      {"VELDOR.INI", "C:\\ETC;C:\\BIN", "C:\\BIN\\VELDOR.INI"},
      {"VELDOR.INI", "C:\\ETC\\;C:\\BIN\\", "C:\\BIN\\VELDOR.INI"},
      {"VELDOR.INI", ";;C:\\DOCS;\\BIN", "C:\\BIN\\VELDOR.INI"},
      {"VELDOR.INI", "C:\\ETC", ""},
      {"LOCAL.INI", "C:\\BIN", "C:\\LOCAL.INI"},
      {"DOCS\\HERE.TXT", "", "C:\\DOCS\\HERE.TXT"},
      {"HERE.TXT", "C:\\BIN;C:\\DOCS", "C:\\DOCS\\HERE.TXT"},
      {"DOCS", "C:\\", ""},
      {"*.INI", "C:\\BIN", ""},
      {"", "C:\\BIN", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pc::SearchFile(c.name, c.list), c.found) << c.name << " in " << c.list;
}

TEST(DosArguments, HostArgumentsAsTheyAre) {
  pc::MachineConfig config;
  // Arguments are numbered from 1, and a blank inside one does not split it. The empty third still
  // counts; only ArgumentCount tells it from the numbers 0 and 4, which give empty text as well.
  config.arguments = {"story.txt", "C:\\OUT\\A B.OUT", ""};
  ASSERT_TRUE(pc::StartMachine(config));
  EXPECT_EQ(pc::ArgumentCount(), 3);
  EXPECT_EQ(pc::Argument(1), "story.txt");
  EXPECT_EQ(pc::Argument(2), "C:\\OUT\\A B.OUT");
  EXPECT_EQ(pc::Argument(3), "");
  EXPECT_EQ(pc::Argument(4), "");
  EXPECT_EQ(pc::Argument(0), "");
  // A restart without arguments must leave none of the three behind.
  pc::StartHeadless();
  EXPECT_EQ(pc::ArgumentCount(), 0);
}

}  // namespace
}  // namespace veldor
