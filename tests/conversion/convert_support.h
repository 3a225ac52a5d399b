// Helpers for the conversion tests: settings files and screens of whole runs, the conversion job
// run in-process over temporary files, and a plain reference version of the conversion rules.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "conversion/conversion.h"
#include "setup/setup.h"
#include "support/test_support.h"

namespace veldor::test {

inline SetupCodes MakeCodes(int indent, std::string paragraph, std::string headingStart,
                            char headingEnd, char endOfText) {
  SetupCodes codes;
  codes.IndentSize = static_cast<std::uint8_t>(indent);
  codes.ParagraphMarker = paragraph;
  codes.HeadingStartMarker = headingStart;
  codes.HeadingEndMarker = static_cast<std::uint8_t>(headingEnd);
  codes.EndOfTextMarker = static_cast<std::uint8_t>(endOfText);
  return codes;
}

// The bytes of a settings file holding `codes`, its reserved bytes zero.
inline std::string Record(const SetupCodes& codes) {
  std::array<std::uint8_t, SettingsRecordSize> record{};
  EncodeSettingsRecord(codes, record.data());
  return std::string(record.begin(), record.end());
}

// True when some screen of the run shows `text`.
inline bool AnyScreenShows(const RunResult& result, const std::string& text) {
  for (const Snapshot& s : result.snapshots)
    if (s.Shows(text)) return true;
  return false;
}

// Opens InputFile on `inputPath` and creates OutputFile at `outputPath`, as the file prompts
// would. The machine must be running.
inline void OpenJobFiles(const std::string& inputPath, const std::string& outputPath) {
  pc::AssignFile(InputFile, inputPath);
  pc::OpenFile(InputFile, 1);
  pc::AssignFile(OutputFile, outputPath);
  pc::CreateFile(OutputFile, 1);
}

// Converts `input` with a job of `bufferSize`-byte buffers, through real files in `dir`, and
// returns the output file's bytes. The machine must be running.
inline std::string ConvertThroughFiles(const TempDir& dir, const std::string& input,
                                       const SetupCodes& codes, const std::string& header,
                                       std::uint16_t bufferSize) {
  WriteFile(dir / "story.txt", input);
  OpenJobFiles(dir / "story.txt", dir / "story.out");
  {
    CopyFilter job(bufferSize, codes, String255(header));
    job.Run();
  }
  return ReadFile(dir / "story.out");
}

// The rules applied a byte at a time over the whole input, with a zero byte read after the data
// and before the start, exactly as the rules are told.
inline std::string ReferenceConvert(const std::string& text, const SetupCodes& codes,
                                    const std::string& header) {
  const std::size_t n = text.size();
  auto at = [&](std::size_t i) -> unsigned char {
    return i < n ? static_cast<unsigned char>(text[i]) : 0;
  };
  std::string out;
  if (!header.empty()) {
    std::string heading = std::string(codes.HeadingStartMarker.view()) + header;
    heading += static_cast<char>(codes.HeadingEndMarker);
    out += heading.substr(0, 255);
  }
  bool quoteOpen = false;
  auto paragraph = [&] {
    out += codes.ParagraphMarker.view();
    quoteOpen = false;
  };
  std::size_t i = 0;
  while (i < n) {
    unsigned char b = at(i);
    if (b == ' ') {
      out += ' ';
      while (at(i) == ' ') ++i;
    } else if (b == '\r') {
      ++i;
      if (at(i) == '\n') ++i;
      unsigned char c = at(i);
      if (c == '\r' || c == '\t') {
        paragraph();
      } else if (c == ' ') {
        std::size_t k = 0;
        while (i < n && at(i) == ' ') ++k, ++i;
        if (k >= codes.IndentSize) {
          paragraph();
        } else {
          out += ' ';
        }
      } else {
        out += ' ';
      }
    } else if (b == '"') {
      out += quoteOpen ? "''" : "\"";
      quoteOpen = !quoteOpen;
      ++i;
    } else if (b == '=') {
      if (at(i + 1) == '=') {
        while (at(i) == '=') ++i;
      } else {
        out += "(EQUALS)";
        ++i;
      }
    } else if (b == '#' || b == 0x04) {
      ++i;
    } else if (b == '-') {
      unsigned char before = i > 0 ? at(i - 1) : 0;
      if (before == ' ' && at(i + 1) == ' ') {
        out += "_ ";
        i += 2;
      } else {
        out += '-';
        ++i;
      }
    } else if (b < 0x20 || b >= 0x7F) {
      out += '*';
      ++i;
    } else {
      out += static_cast<char>(b);
      ++i;
    }
  }
  out += static_cast<char>(codes.EndOfTextMarker);
  return out;
}

}  // namespace veldor::test
