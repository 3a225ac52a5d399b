// Tests of the file list window on a generated host directory (drive C: at a temporary
// directory, C:\DOCS current): line format, paging, options, other listings and the result.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "files/files.h"
#include "files_machine.h"
#include "support/cell_checks.h"
#include "support/test_support.h"

namespace veldor {
namespace {

using test::LocalTime;
using test::SetModified;
using test::Trimmed;

std::string Repeat(const std::string& key, int times) {
  std::string keys;
  for (int i = 0; i < times; ++i) keys += key;
  return keys;
}

// A snapshot row (UTF-8 glyphs) as the 80 code page 437 bytes of the screen row.
std::string Cp437Row(const std::string& glyphs) {
  std::string bytes = test::Cp437(glyphs);
  bytes.resize(80, ' ');
  return bytes;
}

TEST(FileDateText, MonthDayYearHourMinuteInTwoDigits) {
  const std::vector<std::pair<pc::DateTime, std::string>> cases = {
      {{1996, 6, 7, 14, 5, 58}, "06/07/96  14:05"},
      {{2003, 1, 2, 9, 7, 0}, "01/02/03  09:07"},
      {{1980, 1, 1, 0, 0, 0}, "01/01/80  00:00"},
      {{2044, 12, 31, 23, 59, 0}, "12/31/44  23:59"},
      {{2107, 10, 10, 10, 10, 0}, "10/10/07  10:10"},
  };
  for (const auto& [when, text] : cases) {
    EXPECT_EQ(FileDateText(pc::PackTime(when)).str(), text) << text;
  }
}

class FileListTest : public test::HostDirTest {
 protected:
  FileListTest() : HostDirTest("DOCS") {}

  // Starts a fresh machine typing `keys` and runs the list. A script that runs out while the list
  // waits for a key ends the run there, with the list still on the screen.
  void Run(const std::string& keys) {
    std::filesystem::remove(log_ / "screen.log");
    if (!test::StartFilesMachine(keys, dir_.path(), {}, log_ / "screen.log")) return;
    ended_ = false;
    try {
      result_ = ChooseFile().str();
    } catch (const pc::ProgramExit&) {
      ended_ = true;
    }
  }
  // Runs keys that leave the list on the screen; the screen is then the one the machine showed
  // while it waited for the key that was not there.
  void Show(const std::string& keys) {
    Run(keys);
    ASSERT_TRUE(ended_) << "the list was closed";
    std::vector<test::Snapshot> shots = test::ParseSnapshots(test::ReadFile(log_ / "screen.log"));
    ASSERT_FALSE(shots.empty());
    for (auto it = shots.rbegin(); it != shots.rend(); ++it) {
      if (it->header.rfind("@wait", 0) == 0) {
        shot_ = *it;
        return;
      }
    }
    FAIL() << "no wait snapshot";
  }
  std::string Row(int y) const { return Cp437Row(shot_.rows.at(static_cast<std::size_t>(y - 1))); }
  std::uint8_t Char(int x, int y) const { return static_cast<std::uint8_t>(Row(y)[x - 1]); }
  int Attr(int x, int y) const { return shot_.Attr(x, y); }
  // Row k (1 to 13) of the list area, columns 29 to 72.
  std::string ListRow(int k) const { return Row(5 + k).substr(28, 44); }
  void Files(const std::vector<std::string>& names) {
    for (const std::string& name : names) test::WriteFile(Docs(name), "x");
  }
  void NumberedFiles(int count) {
    for (int i = 1; i <= count; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, count < 100 ? "F%02d" : "F%04d", i);
      test::WriteFile(Docs(name), "x");
    }
  }
  std::string Docs(const std::string& name) const { return dir_ / ("DOCS/" + name); }
  // The name column of every list row, "" for an empty row.
  std::vector<std::string> PageNames() const {
    std::vector<std::string> names;
    for (int k = 1; k <= 13; ++k) names.push_back(Trimmed(ListRow(k).substr(0, 14)));
    return names;
  }

  test::TempDir log_;
  test::Snapshot shot_;
  std::string result_;
  bool ended_ = false;
};

TEST_F(FileListTest, WindowFrameTitleFooterAndLineFormat) {
  std::filesystem::create_directory(Docs("ARCHIVE"));
  test::WriteFile(Docs("STORY.TXT"), std::string(1234, 'x'));
  test::WriteFile(Docs("HUGE"), "");
  std::filesystem::resize_file(Docs("HUGE"), 123456789);
  SetModified(Docs("ARCHIVE"), LocalTime(2003, 1, 2, 9, 7));
  SetModified(Docs("STORY.TXT"), LocalTime(1996, 6, 7, 14, 5));
  SetModified(Docs("HUGE"), LocalTime(1996, 6, 7, 14, 5));
  Show("");

  EXPECT_EQ(ListRow(1), "ARCHIVE         01/02/03  09:07   <DIR>     ");
  EXPECT_EQ(ListRow(2), "HUGE            06/07/96  14:05 123456789   ");
  EXPECT_EQ(ListRow(3), "STORY.TXT       06/07/96  14:05    1234     ");
  EXPECT_EQ(Char(67, 8), '4');  // the size ends in column 39 of the list area
  EXPECT_EQ(Trimmed(ListRow(4)), "");

  // Frame (28,5)-(73,19), the pattern as title, the footer glyphs on the bottom row.
  EXPECT_EQ(Char(28, 5), 0xDA);
  EXPECT_EQ(Char(73, 19), 0xD9);
  EXPECT_NE(Row(5).find("C:\\DOCS\\*.*"), std::string::npos);
  EXPECT_NE(Row(19).find("\x18,\x19,PgUp,PgDn,\x11\xD9,F2 for options"), std::string::npos);
  EXPECT_EQ(Attr(28, 5), 0x1F);
  EXPECT_EQ(Attr(40, 10), 0x1F);
  for (int x = 29; x <= 72; ++x) EXPECT_EQ(Attr(x, 6), 0x71) << "bar at column " << x;
}

TEST_F(FileListTest, PagesOfThirteenAndTheEmptyPage) {
  NumberedFiles(30);
  auto page = [](int first, int count) {
    std::vector<std::string> names(13, "");
    for (int k = 0; k < count; ++k) names[k] = "F" + std::to_string(100 + first + k).substr(1);
    return names;
  };
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"", page(1, 13)},
      {"<PgDn>", page(14, 13)},
      {"<PgDn><PgDn>", page(27, 4)},
      {"<PgDn><PgDn><PgDn>", page(40, 0)},
      {"<PgDn><PgDn><PgDn><PgDn>", page(40, 0)},
      {"<PgDn><PgDn><PgDn><PgUp>", page(27, 4)},
      {"<PgDn><PgUp><PgUp>", page(1, 13)},
      {"<PgDn><Down><Down><PgDn><Up>", page(27, 4)},
  };
  for (const auto& [keys, names] : cases) {
    Show(keys);
    EXPECT_EQ(PageNames(), names) << keys;
  }
  // The bar keeps its row across pages.
  Show("<Down><Down><PgDn>");
  EXPECT_EQ(Attr(29, 8), 0x71);
  EXPECT_EQ(Attr(29, 6), 0x1F);
}

TEST_F(FileListTest, ShortListsPageToAnEmptyPageAndBack) {
  NumberedFiles(13);
  Show("<PgDn>");
  EXPECT_EQ(PageNames(), std::vector<std::string>(13, ""));
  Show("<PgDn><PgUp>");
  EXPECT_EQ(PageNames()[12], "F13");
}

TEST_F(FileListTest, OneEntryDoesNotPage) {
  Files({"ONLY.TXT"});
  Show("<PgDn><PgDn>");
  EXPECT_EQ(PageNames()[0], "ONLY.TXT");
}

TEST_F(FileListTest, PagingReachesTheLastOfTwoThousand) {
  NumberedFiles(FileListCapacity);
  Run(Repeat("<PgDn>", 153) + Repeat("<Down>", 10) + "<Enter>");
  ASSERT_FALSE(ended_);
  EXPECT_EQ(result_, "C:\\DOCS\\F2000        ");
  Show(Repeat("<PgDn>", 153));
  EXPECT_EQ(PageNames()[10], "F2000");
  EXPECT_EQ(Trimmed(ListRow(12)), "");
}

TEST_F(FileListTest, ACutListSaysSoAfterItsLastEntry) {
  NumberedFiles(FileListCapacity + 1);
  Show(Repeat("<PgDn>", 153));
  EXPECT_NE(PageNames()[10], "");
  EXPECT_EQ(Trimmed(ListRow(12)), "*** List cut at 2000 entries ***");
  Show("");
  EXPECT_EQ(ListRow(13).find("List cut"), std::string::npos);
}

TEST_F(FileListTest, ResultIsTheNameColumnWithTheListedDirectory) {
  Files({"NOTES", "STORY.TXT"});
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"<Down><Enter>", "C:\\DOCS\\STORY.TXT    "},
      {"<Enter>", "C:\\DOCS\\NOTES        "},
      {"<Down><Down><Down><Enter>", "C:\\DOCS\\             "},  // an empty row
      {"x", "C:\\DOCS\\x"},                                      // a plain key ends the list
  };
  for (const auto& [keys, result] : cases) {
    Run(keys);
    ASSERT_FALSE(ended_) << keys;
    EXPECT_EQ(result_, result) << keys;
    EXPECT_FALSE(AbortFlag) << keys;
  }
  Run("<Esc>");
  EXPECT_EQ(result_, "");
  EXPECT_TRUE(AbortFlag);
}

TEST_F(FileListTest, TheCurrentRootGivesTheBareName) {
  test::WriteFile(dir_ / "STORY.TXT", "x");
  std::filesystem::current_path(dir_.path());
  Run("<Down><Enter>");  // below DOCS
  EXPECT_EQ(result_, "STORY.TXT    ");
  EXPECT_EQ(pc::TextAttribute, 0x07);  // the console's colour again, not the window's
}

TEST_F(FileListTest, OptionsResortAndKeepThePage) {
  NumberedFiles(30);
  // Newest first by name: F01 is the newest, F30 the oldest.
  for (int i = 1; i <= 30; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "F%02d", i);
    SetModified(Docs(name), LocalTime(2000, 1, 1, 0, 0) + (30 - i) * 60);
  }
  Show("<PgDn><Down><F2>B");
  EXPECT_EQ(PageNames()[0], "F17");  // entry 14 by date
  EXPECT_EQ(Attr(29, 6), 0x71);
  EXPECT_EQ(Attr(29, 7), 0x1F);
  EXPECT_EQ(SortKey, 'D');

  // Esc in the menu rebuilds the list unchanged; Enter takes the item under the bar.
  Show("<F2><Esc>");
  EXPECT_EQ(PageNames()[0], "F01");
  EXPECT_EQ(SortKey, 'N');
  Show("<F2><Enter>");
  EXPECT_EQ(SortKey, 'D');
  Show("<F2><Down><Enter>");
  EXPECT_EQ(SortKey, 'S');
  Show("<F2>b<F2>a");
  EXPECT_EQ(SortKey, 'N');
}

TEST_F(FileListTest, OptionMenuShowsItsItemsWithTheBarOnB) {
  Files({"A.TXT"});
  Show("<F2>");
  EXPECT_NE(Row(12).find("Select an option"), std::string::npos);
  EXPECT_EQ(Row(13).substr(5, 26), " A. Sort by Name          ");
  EXPECT_EQ(Row(16).substr(5, 26), " D. List different files  ");
  EXPECT_EQ(Attr(6, 13), 0x17);
  EXPECT_EQ(Attr(6, 14), 0x71);
}

TEST_F(FileListTest, ListsAnotherDirectoryOrPattern) {
  Files({"STORY.TXT", "NOTES"});
  std::filesystem::create_directory(dir_ / "OTHER");
  test::WriteFile(dir_ / "OTHER/INNER.TXT", "x");
  test::WriteFile(dir_ / "OTHER/LIST.DOC", "x");

  Show("<F2>D\\OTHER");
  EXPECT_NE(Row(17).find("\\OTHER"), std::string::npos);  // typed in the path window
  EXPECT_NE(Row(16).find("Enter new path"), std::string::npos);
  EXPECT_EQ(Attr(3, 17), 0x17);

  Show("<F2>D\\OTHER<Enter>");
  EXPECT_NE(Row(5).find("C:\\OTHER\\*.*"), std::string::npos);
  EXPECT_EQ(PageNames()[0], "INNER.TXT");
  EXPECT_EQ(PageNames()[1], "LIST.DOC");

  // A relative pattern is completed from the current directory, not from the one listed.
  Show("<F2>D\\OTHER<Enter><F2>D*.TXT<Enter>");
  EXPECT_NE(Row(5).find("C:\\DOCS\\*.TXT"), std::string::npos);
  EXPECT_EQ(PageNames()[0], "STORY.TXT");
  EXPECT_EQ(PageNames()[1], "");

  Run("<F2>D..\\OTHER<Enter><Enter>");
  EXPECT_EQ(result_, "C:\\OTHER\\INNER.TXT    ");
}

TEST_F(FileListTest, EmptyListingsSayWhy) {
  Files({"STORY.TXT"});
  Show("<F2>DNOSUCH\\*.*<Enter>");
  EXPECT_EQ(Trimmed(ListRow(1)), "*** Path not found ***");
  Show("<F2>D*.XYZ<Enter>");
  EXPECT_EQ(Trimmed(ListRow(1)), "*** File not found ***");
  Run("<F2>D*.XYZ<Enter><Enter>");
  EXPECT_EQ(result_, "C:\\DOCS\\*** File not ");
}

}  // namespace
}  // namespace veldor
