// Tests of veldor-convert's JSON report: one object per story and line, read back with a JSON
// parser, on standard output or in a report file, beside the exit status and messages of today.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "convert_support.h"

namespace veldor::test {
namespace {

using Json = nlohmann::json;

const SetupCodes Stored = MakeCodes(5, "<P>", "[", ']', '|');

long long SizeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

// Stories that convert and stories that fail (missing, refused, invalid, an output that exists),
// with names JSON must escape: each gets exactly one line, in the order they finish; its bytes
// are those of the files, and a failure's message is the one standard error shows.
TEST(ConvertReport, OneObjectPerStoryReadBackByAJsonParser) {
  const std::vector<std::string> converts = {"plain.txt", "caf\u00e9 cr\u00e8me.txt", "utf.txt",
                                             "say \"hi\".txt"};
  const std::vector<std::string> fails = {"missing.txt", "bad.txt", "exists.txt", "tab\there.txt"};
  for (const char* jobs : {"1", "3"}) {
    for (bool toFile : {false, true}) {
      SCOPED_TRACE(std::string("--jobs ") + jobs + (toFile ? ", report file" : ", stdout"));
      TempDir dir;
      WriteFile(dir / "VELDOR.INI", Record(Stored));
      WriteFile(dir / "plain.txt", "a plain \"story\"");
      WriteFile(dir / "caf\u00e9 cr\u00e8me.txt", "a story\r\n     in a name beyond ASCII");
      WriteFile(dir / "utf.txt", "\u201cquoted\u201d \u2013 fa\u00e7ade");
      WriteFile(dir / "bad.txt", "bad \xff byte");
      WriteFile(dir / "exists.txt", "its output exists");
      WriteFile(dir / "exists.out", "kept");
      WriteFile(dir / "say \"hi\".txt", "a host name keeps its output");
      WriteFile(dir / "tab\there.txt", "no DOS name can hold a tab");
      std::vector<std::string> args = {"--input-encoding", "utf-8", "--jobs", jobs,
                                       "--report",         "json"};
      if (toFile) args.insert(args.end(), {"--report-file", "report.jsn"});
      for (const std::vector<std::string>* names : {&converts, &fails})
        args.insert(args.end(), names->begin(), names->end());
      RunResult result = RunConvert(dir, args);
      EXPECT_EQ(result.exitCode, 1);
      std::string text = toFile ? ReadFile(dir / "report.jsn") : result.out;
      if (toFile) {
        EXPECT_EQ(result.out, "");
      }
      std::map<std::string, Json> report = ParseReport(text);
      EXPECT_EQ(report.size(), converts.size() + fails.size()) << text;

      for (const std::string& name : converts) {
        SCOPED_TRACE(name);
        ASSERT_EQ(report.count(name), 1u) << text;
        const Json& line = report[name];
        EXPECT_EQ(line.at("status"), "converted");
        EXPECT_TRUE(line.at("message").is_null());
        std::string output = line.at("output").get<std::string>();
        std::string outputFile = HostFileFor(dir.path(), output.substr(output.rfind('\\') + 1));
        EXPECT_EQ(line.at("bytes_in").get<long long>(), SizeOf(dir / name));
        EXPECT_EQ(line.at("bytes_out").get<long long>(), SizeOf(outputFile));
      }
      for (const std::string& name : fails) {
        SCOPED_TRACE(name);
        ASSERT_EQ(report.count(name), 1u) << text;
        const Json& line = report[name];
        EXPECT_EQ(line.at("status"), "failed");
        std::string message = line.at("message").get<std::string>();
        // Standard error shows a control byte of a name as \xHH; the report keeps it as it is.
        std::string shown = message;
        if (std::size_t tab = shown.find('\t'); tab != std::string::npos)
          shown.replace(tab, 1, "\\x09");
        EXPECT_NE(result.err.find("veldor-convert: " + shown + "\n"), std::string::npos)
            << message << "\n"
            << result.err;
      }
      EXPECT_EQ(report["missing.txt"].at("bytes_in"), 0);
      EXPECT_EQ(report["bad.txt"].at("message"), "bad.txt: not valid UTF-8 at byte offset 4");
      EXPECT_EQ(report["bad.txt"].at("bytes_out"), 0);
      EXPECT_EQ(ReadFile(dir / "exists.out"), "kept");
    }
  }
}

// In one process the lines come in the order the stories finish, which is the order given; a
// story from standard input is reported with its report in a file.
TEST(ConvertReport, OrderAndStandardInput) {
  TempDir dir;
  WriteFile(dir / "VELDOR.INI", Record(Stored));
  std::vector<std::string> args = {"--jobs", "1", "--report", "json"};
  for (const char* name : {"c.txt", "a.txt", "b.txt"}) {
    WriteFile(dir / name, name);
    args.push_back(name);
  }
  RunResult ordered = RunConvert(dir, args);
  ASSERT_EQ(ordered.exitCode, 0) << ordered.err;
  std::vector<std::string> inputs;
  std::istringstream lines(ordered.out);
  for (std::string line; std::getline(lines, line);)
    inputs.push_back(Json::parse(line).at("input").get<std::string>());
  EXPECT_EQ(inputs, (std::vector<std::string>{"c.txt", "a.txt", "b.txt"}));

  const std::string story = "from \"standard\" input";
  RunResult piped =
      RunConvert(dir, {"--report", "json", "--report-file", "piped.jsn", "-"}, {}, story);
  ASSERT_EQ(piped.exitCode, 0) << piped.err;
  EXPECT_EQ(piped.out, ReferenceConvert(story, Stored, ""));
  Json line = Json::parse(ReadFile(dir / "piped.jsn"));
  EXPECT_EQ(line.at("input"), "-");
  EXPECT_EQ(line.at("output"), "-");
  EXPECT_EQ(line.at("bytes_in").get<std::size_t>(), story.size());
  EXPECT_EQ(line.at("bytes_out").get<std::size_t>(), piped.out.size());
}

// A report file named by mistake after a story, the list of names or the settings file never
// takes its place; an empty file or an earlier report does give way.
TEST(ConvertReport, OnlyAnEarlierReportOrAnEmptyFileIsReplaced) {
  for (const char* kept : {"story.txt", "list.txt", "VELDOR.INI"}) {
    SCOPED_TRACE(kept);
    TempDir dir;
    WriteFile(dir / "VELDOR.INI", Record(Stored));
    WriteFile(dir / "story.txt", "the story");
    WriteFile(dir / "list.txt", "story.txt\n");
    const std::string before = ReadFile(dir / kept);
    RunResult refused =
        RunConvert(dir, {"--report", "json", "--report-file", kept, "--files-from", "list.txt"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(
        refused.err.find(std::string(kept) + ": not replaced by the report: it holds no report\n"),
        std::string::npos)
        << refused.err;
    EXPECT_EQ(ReadFile(dir / kept), before);
    EXPECT_FALSE(FileExistsOnHost(dir / "story.out"));
  }
  for (const char* earlier : {"", "{\"input\":\"old.txt\"}\n"}) {
    TempDir dir;
    WriteFile(dir / "VELDOR.INI", Record(Stored));
    WriteFile(dir / "story.txt", "the story");
    WriteFile(dir / "report.jsn", earlier);
    RunResult replaced =
        RunConvert(dir, {"--report", "json", "--report-file", "report.jsn", "story.txt"});
    EXPECT_EQ(replaced.exitCode, 0) << replaced.err;
    EXPECT_EQ(Json::parse(ReadFile(dir / "report.jsn")).at("input"), "story.txt");
  }
}

TEST(ConvertReport, UsageErrors) {
  const std::vector<std::vector<std::string>> cases = {
      {"--report", "xml", "story.txt"},
      {"--report-file", "r.jsn", "story.txt"},
      {"--report", "json", "-"},
      {"story.txt", "--report"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    TempDir dir;
    WriteFile(dir / "story.txt", "the story");
    RunResult result = RunConvert(dir, args, {}, "piped");
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("Try 'veldor-convert --help'."), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_FALSE(FileExistsOnHost(dir / "story.out"));
    EXPECT_FALSE(FileExistsOnHost(dir / "r.jsn"));
  }
}

}  // namespace
}  // namespace veldor::test
