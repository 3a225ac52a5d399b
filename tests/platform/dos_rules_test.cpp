// Tests of the DOS name rules on names alone, with no directory: the DOS form of a part, the host
// name a created file gets, the aliases of a directory's host names, the host root dropped from
// host-style names, and wildcards.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos/dos.h"

namespace veldor::pc::dos {
namespace {

TEST(DosRules, DosFormCutsTrimsAndUpperCasesOrRefuses) {
  struct Case {
    std::string part;
    std::optional<std::string> form;
  } cases[] = {
      {"story.txt", "STORY.TXT"},      {"VeryLongName.Text", "VERYLONG.TEX"},
      {"NOTES   .TXT  ", "NOTES.TXT"}, {"notes.", "NOTES"},
      {"{a}~1.$$$", "{A}~1.$$$"},      {"", std::nullopt},
      {".profile", std::nullopt},      {"a.b.c", std::nullopt},
      {"two words", std::nullopt},     {"x+y", std::nullopt},
      {"*.txt", std::nullopt},         {"caf\xC3\xA9.doc", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(DosForm(c.part), c.form) << c.part;
}

TEST(DosRules, CreatedHostNameIsTheLowerCasedCutName) {
  struct Case {
    std::string part;
    std::optional<std::string> host;
  } cases[] = {
      {"Report.Doc", "report.doc"},
      {"VERYLONGNAME.TEXT", "verylong.tex"},
      {"two words.txt", "two word.txt"},
      {"caf\x82.txt", "caf\xC3\xA9.txt"},  // typed in code page 437, created in UTF-8
      {"caf\xC3\xA9.txt", "caf\xC3\xA9.txt"},
      {"*.txt", std::nullopt},
      {"a;b", std::nullopt},
      {".txt", std::nullopt},
      {" lead", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(CreatedHostName(c.part), c.host) << c.part;
}

TEST(DosRules, AliasesForHostNamesThatAreNo83Names) {
  using Named = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* what;
    std::vector<std::string> hosts;  // in no particular order
    Named named;                     // host name and DOS name, in host order
  } cases[] = {
      {"8.3 names keep theirs, in either case",
       {"plain.md", "Story.Txt", "README"},
       {{"README", "README"}, {"Story.Txt", "STORY.TXT"}, {"plain.md", "PLAIN.MD"}}},
      {"the first of two spellings keeps the name",
       {"story.txt", "STORY.TXT"},
       {{"STORY.TXT", "STORY.TXT"}, {"story.txt", "STORY~1.TXT"}}},
      {"an 8.3 name holding an alias keeps it; the long names skip it",
       {"longname2.txt", "longname1.txt", "longna~1.txt"},
       {{"longname1.txt", "LONGNA~2.TXT"},
        {"longname2.txt", "LONGNA~3.TXT"},
        {"longna~1.txt", "LONGNA~1.TXT"}}},
      {"invalid characters, dots and long extensions",
       {"Long Name.text", "a.b.c", ".profile", "x+y=z", "caf\xC3\xA9.doc", "+++", "end."},
       {{"+++", "_~1"},
        {".profile", "PROFIL~1"},
        {"Long Name.text", "LONGNA~1.TEX"},
        {"a.b.c", "AB~1.C"},
        {"caf\xC3\xA9.doc", "CAF~1.DOC"},
        {"end.", "END~1"},
        {"x+y=z", "XYZ~1"}}},
      {"from ten on the name gives up a letter",
       {"report-01.txt", "report-02.txt", "report-03.txt", "report-04.txt", "report-05.txt",
        "report-06.txt", "report-07.txt", "report-08.txt", "report-09.txt", "report-10.txt",
        "report-11.txt"},
       {{"report-01.txt", "REPORT~1.TXT"},
        {"report-02.txt", "REPORT~2.TXT"},
        {"report-03.txt", "REPORT~3.TXT"},
        {"report-04.txt", "REPORT~4.TXT"},
        {"report-05.txt", "REPORT~5.TXT"},
        {"report-06.txt", "REPORT~6.TXT"},
        {"report-07.txt", "REPORT~7.TXT"},
        {"report-08.txt", "REPORT~8.TXT"},
        {"report-09.txt", "REPORT~9.TXT"},
        {"report-10.txt", "REPOR~10.TXT"},
        {"report-11.txt", "REPOR~11.TXT"}}},
  };
  for (const Case& c : cases) {
    Named named;
    for (const DirEntry& entry : NamedEntries(c.hosts)) named.emplace_back(entry.host, entry.dos);
    EXPECT_EQ(named, c.named) << c.what;
  }
}

TEST(DosRules, MatchPartTakesWholeHostNamesThenDosNames) {
  const std::vector<DirEntry> entries =
      NamedEntries({"Long Name.text", "longname.txt", "story.txt", "My Documents"});
  struct Case {
    std::string part;
    const char* host;  // nullptr: no entry
  } cases[] = {
      {"STORY.TXT", "story.txt"},
      {"STORY.TXT   ", "story.txt"},
      {"LONG NAME.TEXT", "Long Name.text"},
      {"LONGNA~1.TEX", "Long Name.text"},
      {"LONGNAME.TXT", "longname.txt"},
      {"MY DOCUMENTS", "My Documents"},
      {"MYDOCU~1", "My Documents"},
      {"MISSING.TXT", nullptr},
      {"*.TXT", nullptr},
  };
  for (const Case& c : cases) {
    const DirEntry* entry = MatchPart(entries, c.part);
    if (c.host == nullptr) {
      EXPECT_EQ(entry, nullptr) << c.part;
    } else {
      ASSERT_NE(entry, nullptr) << c.part;
      EXPECT_EQ(entry->host, c.host) << c.part;
    }
  }
}

// The root's part of a host-style name is found however the name spells it; what is left is
// taken below C:\. A name that leads out of the root, or only looks like it begins with it, is
// taken as given.
TEST(DosRules, WithoutHostRootComparesNormalForms) {
  struct Case {
    std::string name, below;
  } cases[] = {
      {"/srv/dos/docs/x", "/docs/x"},
      {"/srv/dos//docs/x", "/docs/x"},
      {"/srv//dos/docs/x", "/docs/x"},
      {"//srv/dos/docs/x", "/docs/x"},
      {"/srv/dos/sub/../docs/x", "/docs/x"},
      {"/srv/./dos/./docs/x", "/docs/x"},
      {"/srv/other/../dos/docs/x", "/docs/x"},
      {"/srv/dos/../dos/docs/x", "/docs/x"},
      {"/srv/dos", "/"},
      {"/srv/dos/", "/"},
      {"/srv/dos/docs/..", "/"},
      {"/srv/dos/docs/", "/docs/"},
      {"/srv/dos/docs/.", "/docs"},
      {"/link/dos/docs/x", "/docs/x"},  // the root as the setting spells it
      {"/link//dos/x", "/x"},
      {"/srv/dosx/y", "/srv/dosx/y"},
      {"/srv/dos/../outside/x", "/srv/dos/../outside/x"},
      {"/srv/dos/..", "/srv/dos/.."},
      {"/elsewhere/x", "/elsewhere/x"},
      {"docs/x", "docs/x"},
      {"C:\\DOCS\\X", "C:\\DOCS\\X"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WithoutHostRoot(c.name, {"/srv/dos", "/link//dos/"}), c.below) << c.name;
  // The whole host as C: has no part to drop, nor has a root spelled relative.
  EXPECT_EQ(WithoutHostRoot("/srv//dos/x", {"/", "srv/dos"}), "/srv//dos/x");
}

TEST(DosRules, WildcardsMatchInTheElevenCharacterForm) {
  struct Case {
    std::string pattern, name;
    bool matches;
  } cases[] = {
      {"*.*", "STORY.TXT", true},
      {"*.*", "NOTES", true},
      {"*.*", "..", true},
      {"*.txt", "STORY.TXT", true},
      {"*.TXT", "STORY.DOC", false},
      {"ST?RY.*", "STORY.TXT", true},
      {"STORY.T??", "STORY.T", true},
      {"STORY.T?", "STORY.TXT", false},
      {"S*X.TXT", "SAMPLE.TXT", true},  // what follows "*" in its part is ignored
      {"*", "NOTES", true},
      {"*", "STORY.TXT", false},
      {"STORY", "STORY.TXT", false},
      {"LONGNA~3.*", "LONGNA~3.TXT", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FcbMatches(FcbForm(c.pattern), FcbForm(c.name)), c.matches)
        << c.pattern << " against " << c.name;
}

}  // namespace
}  // namespace veldor::pc::dos
