// Helpers for the tests of the conversion rules, in this folder and in the layers above: the set-up
// codes in one call, the rules run in memory over a story, and a plain reference version of them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "rules/rules.h"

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

// Converts `text` with the rules alone, in memory: the story in one block with output room of
// `room` bytes per call, carrying unconsumed input and held-back output to the next call as the
// block loop does. Each call sees exactly the data and the zero behind it, and exactly the room,
// so the sanitizer sees any byte read or written past them.
inline std::string ConvertInMemory(const std::string& text, const SetupCodes& codes,
                                   const std::string& header, std::uint16_t room = 65535) {
  const CountedString<255> heading(header);
  TextRules rules;
  std::string result;
  std::size_t start = 0;
  for (int calls = 0; calls < 100000; ++calls) {
    std::vector<std::uint8_t> block(text.size() - start + 1, 0);
    std::copy(text.begin() + static_cast<long>(start), text.end(), block.begin());
    std::vector<std::uint8_t> out(room, 0);
    RuleBlock view;
    view.in = block.data();
    view.inCount = static_cast<std::uint16_t>(text.size() - start);
    view.out = out.data();
    view.size = room;
    view.inputEnded = true;
    rules.Convert(view, codes, heading);
    result.append(out.begin(), out.begin() + view.outPos);
    start += view.inPos;
    if (start == text.size() && !view.outputHeld && rules.EndWritten) return result;
  }
  ADD_FAILURE() << "the rules never finished";
  return result;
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
