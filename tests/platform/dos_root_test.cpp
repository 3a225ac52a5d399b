// Tests of the edge of drive C:: links that lead outside the root are absent for every file
// service, links that stay inside work, and nothing outside is ever read, written or listed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <set>

#include "platform/host_services.h"
#include "platform/platform.h"
#include "platform/testing.h"
#include "support/test_support.h"

namespace veldor {
namespace {

namespace fs = std::filesystem;

// Drive C: is the folder "drive" of the test directory; "outside" lies beside it, and so does
// "drive2", whose name begins with the root's and which holds a file of the same name as one
// inside.
class RootEdge : public test::HostDirTest {
 protected:
  RootEdge() : test::HostDirTest("drive") {}
  void SetUp() override {
    ASSERT_EQ(::mkdir((dir_ / "outside").c_str(), 0755), 0);
    test::WriteFile(dir_ / "outside/secret.txt", "secret");
    test::WriteFile(dir_ / "drive/inside.txt", "inside");
    ASSERT_EQ(::mkdir((dir_ / "drive2").c_str(), 0755), 0);
    test::WriteFile(dir_ / "drive2/inside.txt", "beside");
    ASSERT_EQ(::mkdir((dir_ / "drive/sub").c_str(), 0755), 0);
    fs::create_symlink(dir_ / "outside/secret.txt", dir_ / "drive/abs.txt");
    fs::create_symlink("../outside/secret.txt", dir_ / "drive/rel.txt");
    fs::create_symlink("../outside", dir_ / "drive/outdir");
    fs::create_symlink(dir_ / "outside/planted.txt", dir_ / "drive/dangle.txt");
    fs::create_symlink("../inside.txt", dir_ / "drive/sub/up.txt");
    fs::create_symlink(dir_ / "drive/inside.txt", dir_ / "drive/absin.txt");
    fs::create_symlink(dir_ / "drive2/inside.txt", dir_ / "drive/sibling.txt");
    fs::create_symlink(dir_ / "drive2", dir_ / "drive/sibdir");
    pc::StartHeadless("", pc::Adapter::Colour, pc::DefaultHeapBytes, dir_ / "drive");
  }

  std::uint16_t Open(const std::string& name, pc::Access access = pc::Access::Read) {
    pc::DosFile file;
    pc::AssignFile(file, name);
    pc::OpenFile(file, 1, access);
    std::uint16_t result = pc::TakeIoResult();
    if (file.isOpen()) pc::CloseFile(file);
    return result;
  }
  std::uint16_t Create(const std::string& name) {
    pc::DosFile file;
    pc::AssignFile(file, name);
    pc::CreateFile(file, 1);
    std::uint16_t result = pc::TakeIoResult();
    if (file.isOpen()) {
      pc::WriteBlock(file, "planted", 7);
      pc::CloseFile(file);
    }
    return result;
  }
  std::uint16_t Replace(const std::string& name) {
    pc::DosFile file;
    pc::AssignFile(file, name);
    pc::CreateReplacement(file, 1, pc::Replace::Always);
    std::uint16_t result = pc::TakeIoResult();
    if (file.isOpen()) {
      pc::WriteBlock(file, "planted", 7);
      pc::CommitFile(file, false);
      result = pc::TakeIoResult();
    }
    return result;
  }
};

TEST_F(RootEdge, LinksOutOfTheRootAreAbsent) {
  for (const char* name : {"ABS.TXT", "REL.TXT", "DANGLE.TXT", "SIBLING.TXT"}) {
    EXPECT_EQ(Open(name), 2) << name;
    EXPECT_EQ(Open(name, pc::Access::ReadWrite), 2) << name;
  }
  EXPECT_EQ(Open("OUTDIR\\SECRET.TXT"), 3);
  EXPECT_EQ(Open("SIBDIR\\INSIDE.TXT"), 3);
  EXPECT_FALSE(pc::SameFile("SIBLING.TXT", "INSIDE.TXT"));
  EXPECT_EQ(pc::GetAttributes("ABS.TXT"), 0);
  EXPECT_EQ(pc::DosResult, 2);
  EXPECT_FALSE(pc::SameFile("ABS.TXT", "REL.TXT"));

  // Creating through a link never makes or changes a file outside.
  for (const char* name :
       {"ABS.TXT", "DANGLE.TXT", "OUTDIR\\NEW.TXT", "SIBLING.TXT", "SIBDIR\\INSIDE.TXT"}) {
    EXPECT_EQ(Create(name), 3) << name;
    EXPECT_EQ(Replace(name), 3) << name;
  }
  EXPECT_EQ(test::ReadFile(dir_ / "outside/secret.txt"), "secret");
  EXPECT_EQ(test::ReadFile(dir_ / "drive/inside.txt"), "inside");
  EXPECT_EQ(test::ReadFile(dir_ / "drive2/inside.txt"), "beside");
  std::set<std::string> outside;
  for (const auto& entry : fs::directory_iterator(dir_ / "outside"))
    outside.insert(entry.path().filename().string());
  EXPECT_EQ(outside, std::set<std::string>{"secret.txt"});

  // Nor are they listed; a listing of the linked directory finds no directory.
  std::set<std::string> listed;
  pc::SearchRecord record;
  for (pc::FindFirst("*.*", pc::AttrDirectory, record); pc::DosResult == 0; pc::FindNext(record))
    listed.insert(record.name);
  EXPECT_EQ(listed, (std::set<std::string>{"ABSIN.TXT", "INSIDE.TXT", "SUB"}));
  pc::FindFirst("OUTDIR\\*.*", 0, record);
  EXPECT_EQ(pc::DosResult, 3);
}

TEST_F(RootEdge, LinksThatStayInsideWork) {
  EXPECT_EQ(Open("SUB\\UP.TXT"), 0);
  EXPECT_EQ(Open("ABSIN.TXT"), 0) << "an absolute link that leads inside the root";
  EXPECT_TRUE(pc::SameFile("SUB\\UP.TXT", "INSIDE.TXT"));
  EXPECT_TRUE(pc::SameFile("ABSIN.TXT", "INSIDE.TXT"));
  EXPECT_EQ(Replace("SUB\\UP.TXT"), 0);
  EXPECT_EQ(test::ReadFile(dir_ / "drive/inside.txt"), "planted");
  EXPECT_TRUE(fs::is_symlink(dir_ / "drive/sub/up.txt"));
}

TEST_F(RootEdge, NamesClimbingAboveTheRootStayAtIt) {
  EXPECT_EQ(pc::ExpandPath("..\\..\\INSIDE.TXT"), "C:\\INSIDE.TXT");
  EXPECT_EQ(Open("..\\..\\INSIDE.TXT"), 0);
  EXPECT_EQ(Open("..\\OUTSIDE\\SECRET.TXT"), 3);
}

// The one test of the drive's edge, which every caller uses: a path is below the root only at a
// '/' after the root's whole name.
// A trusting batch opens each story by its host name from a fresh handle on its directory and
// makes the output beside it through that handle: a directory renamed and replaced between two
// stories gets no output of the later one, and a story whose name is a link out of the root is
// absent there too.
TEST_F(RootEdge, ABatchWritesBesideTheStoryItJustRead) {
  const fs::path desk = dir_ / "drive/desk";
  ASSERT_EQ(::mkdir(desk.c_str(), 0755), 0);
  test::WriteFile(desk / "a.txt", "first");
  pc::TrustKeptListings(true);
  // One story as the batch converts it: the input by its host name, the output by its DOS name.
  auto convert = [](const std::string& input, const std::string& output) {
    pc::DosFile in, out;
    pc::AssignHostFile(in, input);
    pc::OpenFile(in, 1, pc::Access::Read);
    if (std::uint16_t opened = pc::TakeIoResult(); opened != 0) return opened;
    char text[16] = {};
    std::uint32_t got = 0;
    pc::ReadBlock(in, text, sizeof text, &got);
    pc::CloseFile(in);
    pc::AssignFile(out, output);
    pc::CreateReplacement(out, 1, pc::Replace::OnlyIfAbsent);
    pc::WriteBlock(out, text, got);
    pc::CommitFile(out, false);
    return pc::TakeIoResult();
  };
  ASSERT_EQ(convert(desk / "a.txt", "DESK\\A.OUT"), 0);
  EXPECT_EQ(test::ReadFile(desk / "a.out"), "first");

  fs::rename(desk, dir_ / "drive/old-desk");
  ASSERT_EQ(::mkdir(desk.c_str(), 0755), 0);
  test::WriteFile(desk / "b.txt", "second");
  ASSERT_EQ(convert(desk / "b.txt", "DESK\\B.OUT"), 0);
  EXPECT_EQ(test::ReadFile(desk / "b.out"), "second");
  EXPECT_FALSE(fs::exists(dir_ / "drive/old-desk/b.out"));

  fs::create_symlink(dir_ / "outside/secret.txt", desk / "c.txt");
  EXPECT_EQ(convert(desk / "c.txt", "DESK\\C.OUT"), pc::dos_error::FileNotFound);
  EXPECT_EQ(convert(dir_ / "drive/absin.txt", "ABSIN.OUT"), 0) << "a link that stays inside";
  EXPECT_EQ(test::ReadFile(dir_ / "drive/absin.out"), "inside");
  pc::TrustKeptListings(false);
}

TEST(DriveEdge, APathIsBelowTheRootOnlyPastASlash) {
  struct Case {
    const char* path;
    const char* root;
    std::optional<std::string> below;
  };
  const Case cases[] = {
      {"/x/drive", "/x/drive", ""},
      {"/x/drive/", "/x/drive", ""},
      {"/x/drive/a/b", "/x/drive", "a/b"},
      {"/x/drive2", "/x/drive", std::nullopt},
      {"/x/drive2/a", "/x/drive", std::nullopt},
      {"/x/driv", "/x/drive", std::nullopt},
      {"/x", "/x/drive", std::nullopt},
      {"/a/b", "/", "a/b"},
      {"/", "/", ""},
      {"a", "/", std::nullopt},
      {"/x/drive", "", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pc::PathBelowRoot(c.path, c.root), c.below) << c.path << " against " << c.root;
}

}  // namespace
}  // namespace veldor
