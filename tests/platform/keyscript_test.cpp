// Tests of the key-script parser and of the machine settings taken from the environment.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "platform/platform.h"
#include "support/test_support.h"

namespace veldor::pc {
namespace {

// Runs scripts, files and environment variables through the key-script parser and the
// configuration reader, and checks both what is accepted and the wording of what is refused. The
// parser tests are tables: one loop feeds each row to ParseKeyScript and compares keys or error
// text. The environment tests share the process's own variables, so the fixture clears them before
// a test sets the ones it wants and builds a configuration. ConfigFromEnvironment joins the two
// halves, since its key setting is either a script or the name of a file holding one.
TEST(KeyScript, TokensBecomeKeys) {
  struct Case {
    const char* script;
    std::vector<ScriptKey> keys;
  };
  // A key is a character code and a scan code, and its token keeps the script's own spelling:
  // "<esc>" stays in lower case although names match in either case. Extended keys carry E0h or
  // 00h in place of a character, while Ctrl-Break has no codes, only the flag. Line ends yield no
  // key, so "a\nb\r\n" gives two. Characters outside ASCII become their code page 437 byte, as "é"
  // becomes 82h.
  const Case cases[] = {
      {"", {}},
      {"aZ1 ", {{{'a', 0x1E}, "a"}, {{'Z', 0x2C}, "Z"}, {{'1', 0x02}, "1"}, {{' ', 0x39}, " "}}},
      {"<Enter><esc><TAB><bs>",
       {{{0x0D, 0x1C}, "<Enter>"},
        {{0x1B, 0x01}, "<esc>"},
        {{0x09, 0x0F}, "<TAB>"},
        {{0x08, 0x0E}, "<bs>"}}},
      {"<Up><Down><Left><Right>",
       {{{0xE0, 0x48}, "<Up>"},
        {{0xE0, 0x50}, "<Down>"},
        {{0xE0, 0x4B}, "<Left>"},
        {{0xE0, 0x4D}, "<Right>"}}},
      {"<PgUp><PgDn><Home><End><Ins><Del>",
       {{{0xE0, 0x49}, "<PgUp>"},
        {{0xE0, 0x51}, "<PgDn>"},
        {{0xE0, 0x47}, "<Home>"},
        {{0xE0, 0x4F}, "<End>"},
        {{0xE0, 0x52}, "<Ins>"},
        {{0xE0, 0x53}, "<Del>"}}},
      {"<C-Left><c-right><F1><F2><f10>",
       {{{0xE0, 0x73}, "<C-Left>"},
        {{0xE0, 0x74}, "<c-right>"},
        {{0x00, 0x3B}, "<F1>"},
        {{0x00, 0x3C}, "<F2>"},
        {{0x00, 0x44}, "<f10>"}}},
      {"<C-Break>", {{{0, 0, true}, "<C-Break>"}}},
      {"<lt>>", {{{'<', 0x33}, "<lt>"}, {{'>', 0x34}, ">"}}},
      {"<x41><xe0:48><X00:50><x0d:1C>",
       {{{0x41, 0x00}, "<x41>"},
        {{0xE0, 0x48}, "<xe0:48>"},
        {{0x00, 0x50}, "<X00:50>"},
        {{0x0D, 0x1C}, "<x0d:1C>"}}},
      {"a\nb\r\n", {{{'a', 0x1E}, "a"}, {{'b', 0x30}, "b"}}},
      {"é╔◄", {{{0x82, 0}, "é"}, {{0xC9, 0}, "╔"}, {{0x11, 0x10}, "◄"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    std::string error;
    auto keys = ParseKeyScript(c.script, &error);
    ASSERT_TRUE(keys) << error;
    // The count must match before the loop below runs, because it indexes the parsed keys by the
    // expected count and would read past the end of a shorter list.
    ASSERT_EQ(keys->size(), c.keys.size());
    for (std::size_t i = 0; i < c.keys.size(); ++i) {
      EXPECT_EQ((*keys)[i].key, c.keys[i].key) << i;
      EXPECT_EQ((*keys)[i].token, c.keys[i].token) << i;
    }
  }
}

TEST(KeyScript, MalformedScriptsAreRefusedNamingTheToken) {
  struct Case {
    std::string script;
    std::string token;
  };
  // The expected text includes its quotation marks, so an error that quotes the whole script does
  // not pass. An unclosed token runs to the end of the script or to the next "<", which is why
  // "<Up<Down>" is reported as "<Up". The euro sign is valid UTF-8 but has no place in code page
  // 437; bytes that are not UTF-8 are named in hexadecimal instead.
  const Case cases[] = {
      {"ab<Foo>c", "\"<Foo>\""},
      {"<>", "\"<>\""},
      {"x<Enter", "\"<Enter\""},
      {"<Up<Down>", "\"<Up\""},
      {"<x4>", "\"<x4>\""},
      {"<x123>", "\"<x123>\""},
      {"<xG0>", "\"<xG0>\""},
      {"<x41:>", "\"<x41:>\""},
      {"<x41:4>", "\"<x41:4>\""},
      {"<F11>", "\"<F11>\""},
      {"ok€", "\"€\""},
      {std::string("a\xff"), "\"FF\""},
      {std::string("\xc3"), "\"C3\""},
      {std::string("\xc0\xaf"), "\"C0\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    std::string error;
    EXPECT_FALSE(ParseKeyScript(c.script, &error));
    EXPECT_NE(error.find(c.token), std::string::npos) << error;
  }
}

// Sets the emulation's variables for one test and puts the old values back afterwards.
// A key script file is read up to MaxKeyScriptBytes; a longer or endless one is refused with a
// reason, read no further than the cap.
TEST(KeyScript, FileBeyondTheCapIsRefused) {
  test::TempDir dir;
  // The two files sit on either side of the limit: exactly MaxKeyScriptBytes is accepted whole,
  // and one byte more is refused.
  test::WriteFile(dir / "full", std::string(MaxKeyScriptBytes, '\n'));
  test::WriteFile(dir / "over", std::string(MaxKeyScriptBytes + 1, '\n'));
  std::string why;
  std::optional<std::string> full = ReadKeyScript(dir / "full", &why);
  ASSERT_TRUE(full) << why;
  EXPECT_EQ(full->size(), MaxKeyScriptBytes);
  const std::string tooLong = "it holds more than " + std::to_string(MaxKeyScriptBytes) + " bytes";
  // /dev/zero never reaches an end, so the test finishes only if the reader stops by counting what
  // it has read.
  for (const std::string& name : {dir / "over", std::string("/dev/zero")}) {
    SCOPED_TRACE(name);
    // Without this, the message left by the first file could satisfy the comparison for the
    // second.
    why.clear();
    EXPECT_FALSE(ReadKeyScript(name, &why));
    EXPECT_EQ(why, tooLong);
  }
}

class Environment : public testing::Test {
 protected:
  // A variable that a test sets must be listed here, or it would stay set for the tests that run
  // after it.
  static constexpr const char* Names[] = {"VELDOR_KEYS", "VELDOR_SCREEN", "VELDOR_ADAPTER",
                                          "VELDOR_HEAP", "VELDOR_ROOT"};
  void SetUp() override {
    for (const char* name : Names) {
      // An unset variable gets no entry in saved_, while one set to an empty string does. TearDown
      // relies on that difference.
      if (const char* value = std::getenv(name)) saved_[name] = value;
      ::unsetenv(name);
    }
  }
  void TearDown() override {
    for (const char* name : Names) {
      auto it = saved_.find(name);
      // The test is for an entry, not for a non-empty value, because an empty VELDOR_KEYS means
      // something other than an unset one.
      if (it != saved_.end())
        ::setenv(name, it->second.c_str(), 1);
      else
        ::unsetenv(name);
    }
  }
  static void Set(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

 private:
  std::map<std::string, std::string> saved_;
};

TEST_F(Environment, DefaultsWithoutSettings) {
  std::string error;
  auto config = ConfigFromEnvironment({"IN.TXT", "OUT.TXT"}, &error);
  ASSERT_TRUE(config) << error;
  EXPECT_FALSE(config->headless);
  EXPECT_EQ(config->adapter, Adapter::Colour);
  EXPECT_EQ(config->heapBytes, DefaultHeapBytes);
  EXPECT_EQ(config->root, "/");
  EXPECT_EQ(config->screenLog, "");
  // The names pass through unchanged. They are relative, and are accepted from any working
  // directory because the default root "/" contains them all.
  EXPECT_EQ(config->arguments, (std::vector<std::string>{"IN.TXT", "OUT.TXT"}));
}

TEST_F(Environment, SettingsAreTaken) {
  test::TempDir dir;
  Set("VELDOR_KEYS", "a<Enter>");
  Set("VELDOR_SCREEN", dir / "log");
  Set("VELDOR_ADAPTER", "mono");
  Set("VELDOR_HEAP", "12345");
  Set("VELDOR_ROOT", dir.path());
  std::string error;
  // With no arguments there is no name to hold against the root, so only the settings themselves
  // decide the result.
  auto config = ConfigFromEnvironment({}, &error);
  ASSERT_TRUE(config) << error;
  EXPECT_TRUE(config->headless);
  ASSERT_EQ(config->keys.size(), 2u);
  EXPECT_EQ(config->keys[1].token, "<Enter>");
  EXPECT_EQ(config->screenLog, dir / "log");
  EXPECT_EQ(config->adapter, Adapter::Mono);
  EXPECT_EQ(config->heapBytes, 12345u);
  EXPECT_EQ(config->root, dir.path());
}

TEST_F(Environment, EmptyKeyScriptStillSelectsHeadless) {
  Set("VELDOR_KEYS", "");
  // A caller that does not want the reason may pass null for it.
  auto config = ConfigFromEnvironment({}, nullptr);
  ASSERT_TRUE(config);
  EXPECT_TRUE(config->headless);
  EXPECT_TRUE(config->keys.empty());
}

TEST_F(Environment, KeyScriptFromAFile) {
  test::TempDir dir;
  test::WriteFile(dir / "keys", "ab\n<Esc>\n");
  // A leading "@" makes the rest of the value a file name. The "/" binds tighter than the "+", so
  // the path is joined first and the "@" put before it.
  Set("VELDOR_KEYS", "@" + dir / "keys");
  std::string error;
  auto config = ConfigFromEnvironment({}, &error);
  ASSERT_TRUE(config) << error;
  // The file's two line ends produce no keys, which leaves a, b and Escape.
  ASSERT_EQ(config->keys.size(), 3u);
  EXPECT_EQ(config->keys[2].key, (Key{0x1B, 0x01}));
}

TEST_F(Environment, MalformedSettingsAreRefused) {
  test::TempDir dir;
  test::WriteFile(dir / "file", "");
  test::WriteFile(dir / "locked", "abc");
  ::chmod((dir / "locked").c_str(), 0);
  struct Case {
    const char* name;
    std::string value;
    std::string mentioned;
  };
  const std::string unreadable = "cannot read the key script file ";
  // Each row sets one variable and gives a piece of text the error must contain. A heap size has
  // to be a plain number in range: "12k" has a trailing letter, and 99999999999 is more than 32
  // bits can hold. A root has to be an existing directory, so both a missing path and an ordinary
  // file are refused.
  std::vector<Case> cases = {
      {"VELDOR_KEYS", "<Bogus>", "<Bogus>"},
      {"VELDOR_KEYS", "@" + dir / "absent", unreadable + dir / "absent: No such file"},
      // A directory opens, but cannot be read; /proc/self/mem opens, but refuses a read at 0.
      {"VELDOR_KEYS", "@" + dir.path(), unreadable + dir.path() + ": Is a directory"},
      {"VELDOR_KEYS", "@/proc/self/mem", unreadable + "/proc/self/mem: "},
      {"VELDOR_ADAPTER", "vga", "VELDOR_ADAPTER"},
      {"VELDOR_HEAP", "12k", "VELDOR_HEAP"},
      {"VELDOR_HEAP", "-5", "VELDOR_HEAP"},
      {"VELDOR_HEAP", "99999999999", "VELDOR_HEAP"},
      {"VELDOR_ROOT", dir / "absent", "VELDOR_ROOT"},
      {"VELDOR_ROOT", dir / "file", "VELDOR_ROOT"},
  };
  // A file without read permission is still readable to the superuser.
  if (::geteuid() != 0)
    cases.push_back({"VELDOR_KEYS", "@" + dir / "locked", unreadable + dir / "locked: "});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.value);
    // Clears the variable set by the preceding row, so that a refusal can come only from this
    // row's setting.
    SetUp();
    Set(c.name, c.value);
    std::string error;
    EXPECT_FALSE(ConfigFromEnvironment({}, &error));
    EXPECT_NE(error.find(c.mentioned), std::string::npos) << error;
  }
}

// Host names on the command line must lie on drive C:, whichever way the root and the name are
// spelled; a relative name needs a working directory on drive C:.
TEST_F(Environment, NamesOffDriveCAreRefused) {
  test::TempDir dir;
  const std::string root = dir / "root", link = dir / "link";
  std::filesystem::create_directories(root + "/docs");
  std::filesystem::create_directories(dir / "rootx");
  std::filesystem::create_directories(dir / "outside");
  test::WriteFile(root + "/docs/story.txt", "x");
  test::WriteFile(dir / "outside/story.txt", "x");
  // The link's target is relative and is resolved from the directory holding the link, so it leads
  // to the root directory beside it.
  std::filesystem::create_directory_symlink("root", link);
  struct Case {
    std::string root;  // VELDOR_ROOT; empty: not set
    std::string cwd;
    std::string name;
    bool onDriveC;
  };
  // The check follows the path's parts, not its text. In root + "/new/../../outside/x" the first
  // ".." cancels "new", which does not exist, and the second leaves the root, so the name is
  // refused; root + "/docs/../story.txt" climbs only as far as the root and is accepted.
  const Case cases[] = {
      {root, root, root + "/docs/story.txt", true},
      {root, root, root, true},
      {root, root, root + "/", true},
      {root, root, root + "/docs/new/later.txt", true},  // the tail does not exist yet
      {root, root, root + "/docs/../story.txt", true},
      {root, root, root + "//docs/./story.txt", true},
      {root, root, dir / "outside/story.txt", false},
      {root, root, root + "/../outside/story.txt", false},  // ".." climbs out
      {root, root, root + "/docs/../../outside", false},
      {root, root, root + "/new/../../outside/x", false},
      {root, root, dir / "rootx/story.txt", false},  // the root's name is only a prefix
      {root, root, dir.path(), false},
      {root, root, "/etc/passwd", false},
      {root, root, "/", false},
      // A root given through a link is reached by both spellings; so is a root given canonically.
      {link, root, link + "/docs/story.txt", true},
      {link, root, root + "/docs/story.txt", true},
      {link, root, link + "/new/later.txt", true},
      {link, root, link + "/../outside/story.txt", false},
      {root, root, link + "/docs/story.txt", true},
      {"", root, "/etc/passwd", true},
      {"/", root, "/etc/passwd", true},
      // Relative names count by the working directory; DOS names from a drive or a root do not.
      {root, root + "/docs", "story.txt", true},
      {link, link + "/docs", "story.txt", true},
      {root, dir / "outside", "story.txt", false},
      {root, dir / "outside", "docs/story.txt", false},
      {root, dir / "outside", "C:\\DOCS\\STORY.TXT", true},
      {root, dir / "outside", "c:story.txt", true},
      {root, dir / "outside", "\\DOCS\\STORY.TXT", true},
      {"", dir / "outside", "story.txt", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("VELDOR_ROOT=" + c.root + " in " + c.cwd + ": " + c.name);
    SetUp();
    if (!c.root.empty()) Set("VELDOR_ROOT", c.root);
    test::ScopedCwd cwd(c.cwd);
    std::string error;
    // The name to check comes second, after one that is always on drive C:.
    auto config = ConfigFromEnvironment({root + "/docs/story.txt", c.name}, &error);
    EXPECT_EQ(config.has_value(), c.onDriveC) << error;
    // An accepted name leaves no error text to examine.
    if (c.onDriveC) continue;
    // The error must open with the second name, which shows that checking goes on past a good
    // first argument and blames the right one.
    EXPECT_EQ(error.find(c.name + " "), 0u) << error;
    // The root is quoted as VELDOR_ROOT spells it, so a root given through the link is reported by
    // the link's name.
    EXPECT_NE(error.find("outside drive C: (VELDOR_ROOT is " + c.root + ")"), std::string::npos)
        << error;
  }
}

}  // namespace
}  // namespace veldor::pc
