// The acceptance journeys: each file in tests/conversion/journeys is one user journey (files,
// command line, keys) followed by what it must produce (exit code, files left behind, output
// bytes, chosen screens). Regenerate the expected part with scripts/update-journeys.sh and review
// the difference by eye before committing it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace veldor::test {
namespace {

namespace fs = std::filesystem;

const std::string GoldenMarker =
    "== expected (scripts/update-journeys.sh writes this part; review it by eye) ==";

// Byte strings in journey files: \r \n \t \\ and \xHH; every other byte stands for itself.
std::string Unescape(const std::string& text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      bytes += text[i];
      continue;
    }
    char c = text[++i];
    if (c == 'r')
      bytes += '\r';
    else if (c == 'n')
      bytes += '\n';
    else if (c == 't')
      bytes += '\t';
    else if (c == 's')
      bytes += ' ';
    else if (c == 'x' && i + 2 < text.size()) {
      bytes += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else
      bytes += c;
  }
  return bytes;
}

std::string Escape(const std::string& bytes) {
  std::string text;
  for (unsigned char c : bytes) {
    if (c == '\r')
      text += "\\r";
    else if (c == '\n')
      text += "\\n";
    else if (c == '\t')
      text += "\\t";
    else if (c == '\\')
      text += "\\\\";
    else if (c < 0x20 || c >= 0x7F) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      text += hex;
    } else
      text += static_cast<char>(c);
  }
  if (!text.empty() && text.back() == ' ') text += "\\s";  // keep a trailing blank visible
  return text;
}

struct Journey {
  std::string path;
  std::string script;  // the part before the expected part, kept as written
  std::string expected;
  RunOptions run;
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<std::string> outputs;      // files whose bytes are part of the expected result
  std::vector<std::string> screens;      // snapshot numbers to show, or "exit"
  std::vector<std::string> attrScreens;  // snapshots shown with their attributes too
  std::vector<std::string> dirs;
  std::vector<std::string> readOnly;
  std::vector<std::pair<std::string, std::string>> links;
  struct Device {
    std::string name;
    unsigned major = 0, minor = 0;
  };
  std::vector<Device> devices;  // character devices made in the journey's directory
};

Journey Load(const std::string& path) {
  Journey journey;
  journey.path = path;
  std::ifstream in(path);
  std::string line;
  bool golden = false;
  while (std::getline(in, line)) {
    if (golden) {
      journey.expected += line + "\n";
      continue;
    }
    if (line == GoldenMarker) {
      golden = true;
      continue;
    }
    journey.script += line + "\n";
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string verb;
    words >> verb;
    std::string rest;
    std::getline(words, rest);
    if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
    if (verb == "arg") {
      journey.run.args.push_back(rest);
    } else if (verb == "keys") {
      journey.run.keys += rest;
    } else if (verb == "env") {
      auto space = rest.find(' ');
      journey.run.env[rest.substr(0, space)] =
          space == std::string::npos ? "" : rest.substr(space + 1);
    } else if (verb == "file") {
      auto space = rest.find(' ');
      journey.files.emplace_back(rest.substr(0, space), space == std::string::npos
                                                            ? ""
                                                            : Unescape(rest.substr(space + 1)));
    } else if (verb == "dir") {
      journey.dirs.push_back(rest);
    } else if (verb == "link") {
      auto space = rest.find(' ');
      journey.links.emplace_back(rest.substr(0, space), rest.substr(space + 1));
    } else if (verb == "device") {
      std::istringstream fields(rest);
      Journey::Device device;
      fields >> device.name >> device.major >> device.minor;
      journey.devices.push_back(device);
    } else if (verb == "readonly") {
      journey.readOnly.push_back(rest);
    } else if (verb == "output") {
      journey.outputs.push_back(rest);
    } else if (verb == "show") {
      std::istringstream list(rest);
      for (std::string item; list >> item;) journey.screens.push_back(item);
    } else if (verb == "show-attrs") {
      std::istringstream list(rest);
      for (std::string item; list >> item;) {
        journey.screens.push_back(item);
        journey.attrScreens.push_back(item);
      }
    } else {
      ADD_FAILURE() << path << ": unknown directive '" << verb << "'";
    }
  }
  return journey;
}

std::vector<std::string> Listing(const std::string& root) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string name = entry.path().lexically_relative(root).string();
    if (entry.is_symlink())
      name += "@";
    else if (entry.is_directory())
      name += "/";
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A screen row with the journey directory's DOS name (when it is shown under one) given as
// C:\JOURNEY.
std::string Placed(std::string row, const std::string& shownDir) {
  if (shownDir.empty()) return row;
  for (std::size_t at; (at = row.find(shownDir)) != std::string::npos;)
    row.replace(at, shownDir.size(), "C:\\JOURNEY");
  return row;
}

// Runs a journey in a fresh directory (which is also drive C:'s current directory) and describes
// what it produced in the form of the expected part.
std::string Play(Journey& journey, std::string& skipped) {
  TempDir dir;
  for (const std::string& sub : journey.dirs) fs::create_directories(dir / sub);
  for (const auto& [name, bytes] : journey.files) WriteFile(dir / name, bytes);
  for (const std::string& name : journey.readOnly)
    fs::permissions(dir / name,
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  for (const auto& [name, target] : journey.links) fs::create_symlink(target, dir / name);
  for (const Journey::Device& device : journey.devices) {
    if (::mknod((dir / device.name).c_str(), S_IFCHR | 0666,
                ::makedev(device.major, device.minor)) != 0) {
      skipped = "cannot make the device " + device.name + " here (it takes root)";
      return "";
    }
  }
  // Every file of the journey is dated 7 June 1996, 14:05 local time, so the file list's dates are
  // the same on every run.
  const std::time_t when = LocalTime(1996, 6, 7, 14, 5);
  for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
    if (!entry.is_symlink()) SetModified(entry.path().string(), when);
  journey.run.cwd = dir.path();
  // Drive C: is the journey's own directory, so the names on its screens are the same each run.
  if (journey.run.env.count("VELDOR_ROOT") == 0) journey.run.env["VELDOR_ROOT"] = dir.path();
  RunResult result = RunVeldor(journey.run);
  // A journey that needs the host's own devices puts drive C: at the host's root; its directory
  // then shows under a name of its own making, which the screens give as C:\JOURNEY.
  std::string shownDir;
  if (journey.run.env["VELDOR_ROOT"] == "/") {
    shownDir = "C:" + dir.path();
    for (char& c : shownDir) c = c == '/' ? '\\' : static_cast<char>(std::toupper(c));
  }

  std::ostringstream out;
  out << "exit " << result.exitCode << "\n";
  for (const std::string& name : Listing(dir.path())) out << "left " << name << "\n";
  for (const std::string& name : journey.outputs) {
    if (FileExistsOnHost(dir / name))
      out << "bytes " << name << " " << Escape(ReadFile(dir / name)) << "\n";
    else
      out << "bytes " << name << " (missing)\n";
  }
  for (const std::string& which : journey.screens) {
    const Snapshot* shot = nullptr;
    if (which == "exit") {
      if (!result.snapshots.empty() && result.last().header.rfind("@exit", 0) == 0)
        shot = &result.last();
    } else {
      std::string header = "@wait " + which + " ";
      for (const Snapshot& s : result.snapshots)
        if (s.header.rfind(header, 0) == 0) shot = &s;
    }
    if (shot == nullptr) {
      out << "screen " << which << " (not taken)\n";
      continue;
    }
    out << "screen " << shot->header << "\n";
    for (int y = 1; y <= 25; ++y) out << "|" << Placed(shot->Row(y), shownDir) << "\n";
    out << "cursor " << shot->cursorX << " " << shot->cursorY
        << (shot->cursorShown ? " shown" : " hidden") << "\n";
    if (std::find(journey.attrScreens.begin(), journey.attrScreens.end(), which) !=
        journey.attrScreens.end())
      for (int y = 1; y <= 25; ++y)
        out << "attr " << shot->attrs[static_cast<std::size_t>(y - 1)] << "\n";
  }
  return out.str();
}

std::vector<std::string> JourneyFiles() {
  std::vector<std::string> paths;
  fs::path folder = fs::path(VELDOR_SOURCE_DIR) / "tests" / "conversion" / "journeys";
  if (fs::exists(folder))
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.path().extension() == ".journey") paths.push_back(entry.path().string());
  std::sort(paths.begin(), paths.end());
  return paths;
}

class JourneyTest : public ::testing::TestWithParam<std::string> {};

TEST_P(JourneyTest, ProducesWhatItExpects) {
  Journey journey = Load(GetParam());
  std::string skipped;
  std::string actual = Play(journey, skipped);
  if (!skipped.empty()) GTEST_SKIP() << skipped;
  if (const char* update = std::getenv("VELDOR_UPDATE_JOURNEYS"); update && *update == '1') {
    std::ofstream(journey.path) << journey.script << GoldenMarker << "\n" << actual;
    GTEST_SKIP() << "rewrote " << journey.path;
  }
  ASSERT_FALSE(journey.expected.empty())
      << journey.path << " has no expected part yet; run scripts/update-journeys.sh";
  EXPECT_EQ(journey.expected, actual) << journey.path;
}

INSTANTIATE_TEST_SUITE_P(Journeys, JourneyTest, ::testing::ValuesIn(JourneyFiles()),
                         [](const ::testing::TestParamInfo<std::string>& param) {
                           std::string name = fs::path(param.param).stem().string();
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// Without the folder (or with nothing in it) the journeys would vanish in silence.
TEST(Journeys, TheFolderHoldsJourneys) {
  EXPECT_GE(JourneyFiles().size(), 10u) << "no journeys found under tests/conversion/journeys";
}

}  // namespace
}  // namespace veldor::test
