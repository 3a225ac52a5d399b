// Tests of the DOS directory search on the host: wildcard masks, attribute masks, the search
// record's fields, get attributes, and packed dates and times.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <thread>
#include <vector>

#include "platform/host_services.h"
#include "platform/platform.h"
#include "platform/testing.h"
#include "support/test_support.h"

namespace veldor {
namespace {

// C: at a temporary directory holding a small mixed directory.
class DosFind : public test::HostDirTest {
 protected:
  void SetUp() override {
    pc::StartHeadless("", pc::Adapter::Colour, pc::DefaultHeapBytes, dir_.path());
    for (const char* name : {"A.TXT", "B", "B.TXT", "BA.TXT", "readme.md", ".hidden", "RO.TXT"})
      test::WriteFile(dir_ / name, "12345");
    ASSERT_EQ(::chmod((dir_ / "RO.TXT").c_str(), 0444), 0);
    ASSERT_EQ(::mkdir((dir_ / "SUB").c_str(), 0755), 0);
    test::WriteFile(dir_ / "SUB/INNER.TXT", "");
  }

  static std::vector<std::string> Found(const std::string& mask, std::uint8_t attributes,
                                        int* endResult = nullptr) {
    std::vector<std::string> names;
    pc::SearchRecord record;
    pc::FindFirst(mask, attributes, record);
    for (; pc::DosResult == 0; pc::FindNext(record)) names.push_back(record.name);
    if (endResult != nullptr) *endResult = pc::DosResult;
    return names;
  }

  // Sets a file's modification time to a local date and time.
  void Touch(const std::string& name, int year, int month, int day, int hour, int minute,
             int second) {
    test::SetModified(dir_ / name, test::LocalTime(year, month, day, hour, minute) + second);
  }
};

using Names = std::vector<std::string>;

void ExpectSameTime(const pc::DateTime& actual, const pc::DateTime& expected) {
  EXPECT_EQ(actual.year, expected.year);
  EXPECT_EQ(actual.month, expected.month);
  EXPECT_EQ(actual.day, expected.day);
  EXPECT_EQ(actual.hour, expected.hour);
  EXPECT_EQ(actual.minute, expected.minute);
  EXPECT_EQ(actual.second, expected.second);
}

TEST_F(DosFind, MasksAndAttributeMasks) {
  struct Case {
    std::string mask;
    std::uint8_t attributes;
    Names names;
    int end;
  } cases[] = {
      {"*.*", 0, {"A.TXT", "B", "B.TXT", "BA.TXT", "RO.TXT", "README.MD"}, 18},
      {"*.*", 0x01 | 0x20, {"A.TXT", "B", "B.TXT", "BA.TXT", "RO.TXT", "README.MD"}, 18},
      {"*.*", 0x02, {"HIDDEN~1", "A.TXT", "B", "B.TXT", "BA.TXT", "RO.TXT", "README.MD"}, 18},
      {"*.*", 0x10, {"A.TXT", "B", "B.TXT", "BA.TXT", "RO.TXT", "SUB", "README.MD"}, 18},
      {"*.*",
       0x3F,
       {"HIDDEN~1", "A.TXT", "B", "B.TXT", "BA.TXT", "RO.TXT", "SUB", "README.MD"},
       18},
      {"*.TXT", 0x3F, {"A.TXT", "B.TXT", "BA.TXT", "RO.TXT"}, 18},
      {"*.txt   ", 0, {"A.TXT", "B.TXT", "BA.TXT", "RO.TXT"}, 18},
      {"B?.TXT", 0, {"B.TXT", "BA.TXT"}, 18},
      {"?.*", 0, {"A.TXT", "B", "B.TXT"}, 18},
      {"*", 0x10, {"B", "SUB"}, 18},  // no extension only
      {"B*.", 0, {"B"}, 18},
      {"B*XYZ.TXT", 0, {"B.TXT", "BA.TXT"}, 18},  // after "*" the rest of the part is ignored
      {"README.MD", 0, {"README.MD"}, 18},
      {"SUB", 0, {}, 18},
      {"SUB\\*.*", 0x10, {".", "..", "INNER.TXT"}, 18},
      {"SUB\\*.*", 0, {"INNER.TXT"}, 18},
      {"C:\\SUB\\", 0x3F, {}, 18},
      {"*.XYZ", 0x3F, {}, 18},
      {"NOSUCH\\*.*", 0x3F, {}, 3},
      {"README.MD\\*.*", 0x3F, {}, 3},
      {"A:\\*.*", 0x3F, {}, 152},
      {"E:\\*.*", 0x3F, {}, 3},
  };
  for (const Case& c : cases) {
    int end = 0;
    EXPECT_EQ(Found(c.mask, c.attributes, &end), c.names) << c.mask << " " << int{c.attributes};
    EXPECT_EQ(end, c.end) << c.mask;
  }
}

TEST_F(DosFind, RecordHoldsAttributesSizeAndTime) {
  test::WriteFile(dir_ / "big.dat", std::string(3000, 'x'));
  Touch("big.dat", 2024, 5, 17, 13, 45, 31);
  Touch("B", 1975, 6, 1, 12, 0, 0);
  struct Case {
    std::string name;
    std::uint8_t attributes;
    std::int32_t size;
  } cases[] = {
      {"BIG.DAT", 0x20, 3000}, {"RO.TXT", 0x21, 5},    {"HIDDEN~1", 0x22, 5},
      {"SUB", 0x10, 0},        {"README.MD", 0x20, 5},
  };
  for (const Case& c : cases) {
    pc::SearchRecord record;
    pc::FindFirst(c.name, 0x3F, record);
    ASSERT_EQ(pc::DosResult, 0) << c.name;
    EXPECT_EQ(record.name, c.name);
    EXPECT_EQ(record.attributes, c.attributes) << c.name;
    EXPECT_EQ(record.size, c.size) << c.name;
    EXPECT_EQ(pc::GetAttributes(c.name), c.attributes) << c.name;
    EXPECT_EQ(pc::DosResult, 0);
  }

  pc::SearchRecord record;
  pc::FindFirst("BIG.DAT", 0, record);
  ExpectSameTime(pc::UnpackTime(record.time), {2024, 5, 17, 13, 45, 30});  // two-second steps
  pc::FindFirst("B", 0, record);
  EXPECT_EQ(record.time, 0x00210000) << "before 1980 shows as 1980-01-01 00:00";
}

TEST_F(DosFind, TimesBeyondThePackedRangeAreClamped) {
  // 2200-01-01 does not fit a 32-bit time_t, so this needs a 64-bit one, as on Linux today.
  static_assert(sizeof(std::time_t) == 8);
  Touch("A.TXT", 2200, 1, 1, 0, 0, 0);
  pc::SearchRecord record;
  pc::FindFirst("A.TXT", 0, record);
  ExpectSameTime(pc::UnpackTime(record.time), {2107, 12, 31, 23, 59, 58});
}

// Find next looks at each entry when it reaches it: one removed since find first is passed over.
TEST_F(DosFind, FindNextPassesOverEntriesGoneSinceFindFirst) {
  pc::SearchRecord record;
  pc::FindFirst("B*.TXT", 0, record);
  ASSERT_EQ(pc::DosResult, 0);
  EXPECT_EQ(record.name, "B.TXT");
  ASSERT_EQ(::unlink((dir_ / "BA.TXT").c_str()), 0);
  pc::FindNext(record);
  EXPECT_EQ(pc::DosResult, 18);
}

TEST_F(DosFind, GetAttributesFailures) {
  struct Case {
    std::string name;
    std::uint8_t attributes;
    int result;
  } cases[] = {
      {"C:\\", 0x10, 0}, {"\\", 0x10, 0},         {"SUB\\", 0x10, 0}, {"*.*", 0, 2},
      {"MISSING", 0, 2}, {"NOSUCH\\X.TXT", 0, 3}, {"A:\\X", 0, 152},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pc::GetAttributes(c.name), c.attributes) << c.name;
    EXPECT_EQ(pc::DosResult, c.result) << c.name;
  }
}

TEST(DosTime, PackAndUnpack) {
  struct Case {
    pc::DateTime time;
    std::uint32_t packed;
  } cases[] = {
      {{1980, 1, 1, 0, 0, 0}, 0x00210000},
      {{2024, 5, 17, 13, 45, 30},
       (44u << 25) | (5u << 21) | (17u << 16) | (13u << 11) | (45u << 5) | 15u},
      {{2107, 12, 31, 23, 59, 58}, 0xFF9FBF7D},
      {{2044, 1, 1, 0, 0, 0}, 0x80210000},  // negative as a signed value
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time.year);
    std::int32_t packed = pc::PackTime(c.time);
    EXPECT_EQ(static_cast<std::uint32_t>(packed), c.packed);
    ExpectSameTime(pc::UnpackTime(packed), c.time);
  }
  EXPECT_LT(pc::PackTime({2044, 1, 1, 0, 0, 0}), pc::PackTime({1980, 1, 1, 0, 0, 0}));
}

// A directory's listing is kept between searches once the directory has settled; files created
// through the DOS services join it at once, and changes made by others are still seen.
TEST_F(DosFind, KeptListingFollowsEveryChange) {
  std::this_thread::sleep_for(std::chrono::milliseconds(120));  // let the directory settle
  EXPECT_EQ(Found("C*.*", 0x3F), Names{});
  pc::DosFile file;
  pc::AssignFile(file, "CREATED.OUT");
  pc::CreateFile(file, 1);
  pc::CloseFile(file);
  ASSERT_EQ(pc::TakeIoResult(), 0);
  EXPECT_EQ(Found("C*.*", 0x3F), Names{"CREATED.OUT"});

  std::this_thread::sleep_for(std::chrono::milliseconds(30));  // beyond a time-stamp tick
  test::WriteFile(dir_ / "Cother.txt", "x");
  EXPECT_EQ(Found("C*.*", 0x3F), (Names{"COTHER.TXT", "CREATED.OUT"}));

  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  EXPECT_EQ(Found("C*.*", 0x3F), (Names{"COTHER.TXT", "CREATED.OUT"}));
  pc::AssignFile(file, "CREATED.OUT");
  pc::EraseFile(file);
  ASSERT_EQ(pc::TakeIoResult(), 0);
  EXPECT_EQ(Found("C*.*", 0x3F), Names{"COTHER.TXT"});
}

// In a batch the kept listing stays in use while others add files: this process's own files still
// join it, and a fresh machine trusts nothing.
TEST_F(DosFind, TrustedListingKeepsOwnChangesOnly) {
  pc::TrustKeptListings(true);
  EXPECT_EQ(Found("C*.*", 0x3F), Names{});
  test::WriteFile(dir_ / "cother.txt", "x");  // another worker's file
  // A name located before the file is made is located anew after.
  pc::GetAttributes("CREATED.OUT");
  EXPECT_EQ(pc::DosResult, 2);
  pc::DosFile file;
  pc::AssignFile(file, "CREATED.OUT");
  pc::CreateFile(file, 1);
  pc::CloseFile(file);
  ASSERT_EQ(pc::TakeIoResult(), 0);
  pc::GetAttributes("CREATED.OUT");
  EXPECT_EQ(pc::DosResult, 0);
  EXPECT_EQ(Found("C*.*", 0x3F), Names{"CREATED.OUT"});

  pc::StartHeadless("", pc::Adapter::Colour, pc::DefaultHeapBytes, dir_.path());
  EXPECT_EQ(Found("C*.*", 0x3F), (Names{"COTHER.TXT", "CREATED.OUT"}));
}

// Files created under names that are not 8.3 names (blanks inside) join a kept listing with the
// aliases a fresh read of the directory gives, though each moves the aliases after it in host
// order; and an alias opens the file it now names.
TEST_F(DosFind, CreatedLongNamesTakeTheAliasesOfAFreshRead) {
  pc::TrustKeptListings(true);
  for (const char* name : {"long name b.txt", "long name d.txt", "Long Name f.txt"})
    test::WriteFile(dir_ / name, name);
  EXPECT_EQ(Found("LONG*.*", 0x3F), (Names{"LONGNA~1.TXT", "LONGNA~2.TXT", "LONGNA~3.TXT"}));
  for (const char* name : {"LONG NAM.TXT", "LONG NAZ.TXT", "L NA.TXT"}) {
    pc::DosFile file;
    pc::AssignFile(file, name);
    pc::CreateFile(file, 1);
    pc::WriteBlock(file, name, 4);
    pc::CloseFile(file);
    ASSERT_EQ(pc::TakeIoResult(), 0) << name;
  }
  pc::DosFile file;
  pc::AssignFile(file, "LONGNA~2.TXT");  // "long nam.txt": host order puts "Long Name f.txt" first
  pc::OpenFile(file, 1, pc::Access::Read);
  ASSERT_EQ(pc::TakeIoResult(), 0);
  char bytes[4] = {};
  pc::ReadBlock(file, bytes, 4);
  pc::CloseFile(file);
  EXPECT_EQ(std::string(bytes, 4), "LONG");
  const Names kept = Found("*.*", 0x3F);

  pc::StartHeadless("", pc::Adapter::Colour, pc::DefaultHeapBytes, dir_.path());
  EXPECT_EQ(kept, Found("*.*", 0x3F));
  EXPECT_EQ(Found("L*.*", 0x3F), (Names{"LONGNA~1.TXT", "LNA~1.TXT", "LONGNA~2.TXT", "LONGNA~3.TXT",
                                        "LONGNA~4.TXT", "LONGNA~5.TXT"}));

  // A listing kept after a lookup by host name has its aliases worked out at the first alias.
  pc::StartHeadless("", pc::Adapter::Colour, pc::DefaultHeapBytes, dir_.path());
  pc::TrustKeptListings(true);
  for (const char* name : {"long name d.txt", "LONGNA~4.TXT"}) {
    pc::AssignFile(file, name);
    pc::OpenFile(file, 1, pc::Access::Read);
    ASSERT_EQ(pc::TakeIoResult(), 0) << name;
    pc::ReadBlock(file, bytes, 4);
    pc::CloseFile(file);
    EXPECT_EQ(std::string(bytes, 4), "long") << name;
  }
}

}  // namespace
}  // namespace veldor
