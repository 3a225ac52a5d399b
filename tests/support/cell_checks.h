// Checks on the emulated screen for the screen-layer tests: a fresh machine with the screen set
// up, a marked screen to see which cells an operation touched, and row assertions that print the
// row (characters and attributes) when they fail.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/testing.h"
#include "screen/screen.h"

namespace veldor::test {

// A fresh headless machine typing `keys`, the console and the screen layer started, and the
// program's own variables as at its start.
inline void StartScreen(std::string_view keys = "", pc::Adapter adapter = pc::Adapter::Colour,
                        std::uint32_t heap = pc::DefaultHeapBytes) {
  pc::StartHeadless(keys, adapter, heap);
  pc::ConsoleStart();
  pc::ResetProgramGlobals();
  InitScreen();
}

// The 2000 cells of the shown screen, character then attribute.
using ScreenImage = std::array<std::uint8_t, pc::VideoBytes>;

inline ScreenImage TakeScreen() {
  ScreenImage image{};
  for (int y = 1; y <= 25; ++y) {
    for (int x = 1; x <= 80; ++x) {
      image[CellOffset(x, y)] = pc::CharAt(x, y);
      image[CellOffset(x, y) + 1] = pc::AttrAt(x, y);
    }
  }
  return image;
}

// Marks every cell with a character and attribute of its own, so that an operation that touches
// a cell it should not is seen.
inline void MarkScreen() {
  std::uint8_t* video = pc::VideoMemory(VideoSegment);
  for (int y = 1; y <= 25; ++y) {
    for (int x = 1; x <= 80; ++x) {
      video[CellOffset(x, y)] = static_cast<std::uint8_t>('A' + (x + y) % 26);
      video[CellOffset(x, y) + 1] = static_cast<std::uint8_t>(0x01 + (x * 3 + y) % 0x7E);
    }
  }
}

// The cells (column, row) that differ from `before`.
inline std::vector<std::pair<int, int>> ChangedCells(const ScreenImage& before) {
  ScreenImage now = TakeScreen();
  std::vector<std::pair<int, int>> changed;
  for (int y = 1; y <= 25; ++y) {
    for (int x = 1; x <= 80; ++x) {
      std::size_t at = CellOffset(x, y);
      if (now[at] != before[at] || now[at + 1] != before[at + 1]) changed.emplace_back(x, y);
    }
  }
  return changed;
}

// UTF-8 text (code page 437 glyphs) as the code page 437 bytes it stands for.
// A character the code page lacks, or a broken sequence, stands as '?'.
inline std::string Cp437(std::string_view utf8) {
  std::string bytes;
  for (std::size_t i = 0; i < utf8.size();) {
    pc::Utf8Step step = pc::NextUtf8(utf8.substr(i));
    auto byte = step.kind == pc::Utf8Step::Valid ? pc::UnicodeToCp437(step.code) : std::nullopt;
    bytes.push_back(static_cast<char>(byte ? *byte : '?'));
    i += step.length;
  }
  return bytes;
}

// The character bytes of `count` cells from (x, y).
inline std::string Cells(int x, int y, int count) {
  return pc::RowBytes(y).substr(static_cast<std::size_t>(x - 1), static_cast<std::size_t>(count));
}

// Row y as glyphs and as attribute bytes, for failure messages.
inline std::string DescribeRow(int y) {
  std::string attrs;
  char hex[4];
  for (int x = 1; x <= 80; ++x) {
    std::snprintf(hex, sizeof hex, "%02X", pc::AttrAt(x, y));
    attrs += hex;
  }
  return "row " + std::to_string(y) + ": [" + pc::Cp437ToUtf8(pc::RowBytes(y)) +
         "]\n  attrs: " + attrs;
}

// The cells from (column, row) on show `utf8`, each in `attr` unless attr is -1.
inline ::testing::AssertionResult RowShows(int column, int row, std::string_view utf8,
                                           int attr = -1) {
  std::string want = Cp437(utf8);
  for (std::size_t i = 0; i < want.size(); ++i) {
    int x = column + static_cast<int>(i);
    bool charOk = pc::CharAt(x, row) == static_cast<std::uint8_t>(want[i]);
    bool attrOk = attr < 0 || pc::AttrAt(x, row) == attr;
    if (!charOk || !attrOk) {
      char what[96];
      std::snprintf(what, sizeof what,
                    "column %d has char %02X attr %02X, want char %02X attr %02X", x,
                    pc::CharAt(x, row), pc::AttrAt(x, row), static_cast<std::uint8_t>(want[i]),
                    attr < 0 ? pc::AttrAt(x, row) : attr);
      return ::testing::AssertionFailure()
             << "[" << utf8 << "] from column " << column << ": " << what << "\n"
             << DescribeRow(row);
    }
  }
  return ::testing::AssertionSuccess();
}

// One expected stretch of a row, for tables of expectations.
struct RowText {
  int column;
  int row;
  std::string text;
  int attr = -1;
};

inline void ExpectRows(const std::vector<RowText>& rows) {
  for (const RowText& r : rows) EXPECT_TRUE(RowShows(r.column, r.row, r.text, r.attr));
}

}  // namespace veldor::test
