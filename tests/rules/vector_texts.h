// Random story texts biased towards what the vector paths of the rules convert on the spot (long
// lines, bytes from 7Fh on, indents, runs of blanks), and set-up codes to go with them.
#pragma once

#include <cstdint>
#include <random>
#include <string>

#include "rules/rules.h"

namespace veldor::test {

// A text of `length` bytes: words and long stretches of plain bytes, UTF-8 letters and runs of
// bytes from 7Fh on, line ends with 0 to 12 blanks, runs of blanks and of equals signs, quotes,
// dashes and control bytes.
inline std::string VectorBiasedText(std::mt19937& rng, std::size_t length) {
  static const char* const utf8[] = {"\xC3\xA9",     "\xC3\xBC",    "\xE2\x80\x9C", "\xE2\x80\x9D",
                                     "\xE2\x80\x99", "\xE2\x80\x93"};  // é ü “ ” ’ –
  static const char* const dashes[] = {" - ", "-", " -  ", "--", " -", "- ", " --- "};
  static const char* const equals[] = {"=", "==", "=====", "= ", " = "};
  static const std::string controls[] = {"\n",   "\t", std::string(1, '\0'), "\x1A", "\x7F",
                                         "\x04", "#"};
  static const std::string plain = "abcdefghijklmnopqrstuvwxyzAEIOUXYZ0123456789.,;:!?'()/*";
  auto pick = [&rng](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(rng);
  };
  std::string text;
  while (text.size() < length) {
    int kind = pick(0, 99);
    if (kind < 28) {  // a word, and now and then a long stretch of plain bytes
      int letters = kind < 24 ? pick(1, 10) : pick(20, 120);
      for (int i = 0; i < letters; ++i)
        text += plain[static_cast<std::size_t>(pick(0, static_cast<int>(plain.size()) - 1))];
      text += ' ';
    } else if (kind < 36) {  // bytes from 7Fh on: UTF-8 letters, or a run of any of them
      if (kind < 32) {
        text += utf8[pick(0, 5)];
      } else {
        for (int i = pick(1, 40); i > 0; --i) text += static_cast<char>(pick(0x7F, 0xFF));
      }
    } else if (kind < 50) {  // a line end (now and then a lone CR), and 0 to 12 blanks
      text += kind < 48 ? "\r\n" : "\r";
      text.append(static_cast<std::size_t>(pick(0, 12)), ' ');
      if (kind % 5 == 0) text += kind % 2 == 0 ? "\t" : "\r\n";
    } else if (kind < 58) {  // a run of blanks, now and then longer than a window or two
      text.append(static_cast<std::size_t>(kind < 56 ? pick(2, 40) : pick(60, 140)), ' ');
    } else if (kind < 64) {
      text += '"';
    } else if (kind < 70) {
      text += dashes[pick(0, 6)];
    } else if (kind < 74) {
      if (kind < 73) {
        text += equals[pick(0, 4)];
      } else {
        text.append(static_cast<std::size_t>(pick(17, 100)), '=');
      }
    } else if (kind < 78) {
      text += controls[pick(0, 6)];
    } else {
      text += ' ';
    }
  }
  text.resize(length);
  return text;
}

// A text of `length` bytes dense in rules, as copy full of tables, scores and quotations is:
// lines of about 51 bytes ending in CR LF, some indented, with two or three rule stops each
// (quotes, lone and doubled equals signs, spaced dashes, runs of blanks, '#', bytes from 7Fh on),
// now and then an empty line or a lone CR.
inline std::string RuleDenseText(std::mt19937& rng, std::size_t length) {
  static const char* const words[] = {"the", "council", "voted", "ferry", "a", "5-3", "at", "Mara"};
  static const char* const stops[] = {"\"", "=",    "==",  " -",  "  ",
                                      "#",  "\xE9", "   ", " - ", "\x80\xFF"};
  auto pick = [&rng](int high) { return std::uniform_int_distribution<int>(0, high)(rng); };
  std::string text;
  std::size_t lineStart = 0;
  while (text.size() < length) {
    text += words[pick(std::size(words) - 1)];
    if (pick(99) < 33) text += stops[pick(std::size(stops) - 1)];
    if (text.size() - lineStart > 46) {
      int end = pick(99);
      text += end < 4 ? "\r" : end < 8 ? "\r\n\r\n" : "\r\n";
      if (pick(99) < 20) text.append(static_cast<std::size_t>(pick(6)), ' ');
      lineStart = text.size();
    } else {
      text += ' ';
    }
  }
  text.resize(length);
  return text;
}

// Set-up codes with indent sizes around the indents the texts hold, and markers of every length.
inline SetupCodes VectorBiasedCodes(std::mt19937& rng) {
  static const int indents[] = {0, 1, 4, 5, 6, 12, 255};
  static const char* const markers[] = {"", "~", "<P>", "*", "\"-"};
  auto pick = [&rng](int high) { return std::uniform_int_distribution<int>(0, high)(rng); };
  SetupCodes codes;
  codes.IndentSize = static_cast<std::uint8_t>(indents[pick(6)]);
  codes.ParagraphMarker = markers[pick(4)];
  codes.HeadingStartMarker = markers[pick(4)];
  codes.HeadingEndMarker = static_cast<std::uint8_t>(pick(1) != 0 ? ']' : 0);
  codes.EndOfTextMarker = static_cast<std::uint8_t>(pick(1) != 0 ? '|' : 0);
  return codes;
}

}  // namespace veldor::test
