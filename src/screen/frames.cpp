// Frames and saved screen rectangles: the frame drawer, save-and-blank, save, restore and the
// attribute painter, all stored straight into video memory with the plain cell store.
#include <cstddef>

#include "platform/platform.h"
#include "screen/screen.h"

namespace veldor {

namespace {

struct FrameChars {
  std::uint8_t horizontal, vertical, topLeft, topRight, bottomLeft, bottomRight;
};

bool IsDouble(char style) {
  return style == 'D' || style == 'd';
}

FrameChars PickFrameChars(char horizontal, char vertical) {
  bool h = IsDouble(horizontal);
  bool v = IsDouble(vertical);
  if (h && v) return {0xCD, 0xBA, 0xC9, 0xBB, 0xC8, 0xBC};
  if (h) return {0xCD, 0xB3, 0xD5, 0xB8, 0xD4, 0xBE};
  if (v) return {0xC4, 0xBA, 0xD6, 0xB7, 0xD3, 0xBD};
  return {0xC4, 0xB3, 0xDA, 0xBF, 0xC0, 0xD9};
}

bool InScreen(int column, int row) {
  return column >= 1 && column <= 80 && row >= 1 && row <= 25;
}

// Stores one cell at (column, row); cells off the screen are not stored, so a frame or
// rectangle reaching past column 80 or row 25 is clipped there instead of running on.
void PutAt(int column, int row, std::uint8_t ch, std::uint8_t attr) {
  if (!InScreen(column, row)) return;
  std::uint16_t offset = CellOffset(column, row);
  PutCell(offset, MakeCell(ch, attr));
}

std::uint8_t* VideoAt(int column, int row) {
  return pc::VideoMemory(VideoSegment) + CellOffset(column, row);
}

// The walk shared by the three region copies: every cell of the rectangle, rows top down, each
// with its place in the buffer. The walk ends where the buffer ends; cells off the screen keep
// their place in the buffer but are neither read nor stored.
template <typename Visit>
void WalkRegion(std::size_t bufferSize, int left, int top, int width, int height, Visit visit) {
  std::size_t index = 0;
  for (int row = top; row < top + height; ++row) {
    for (int column = left; column < left + width; ++column) {
      if (index + 2 > bufferSize) return;
      if (InScreen(column, row)) visit(column, row, index);
      index += 2;
    }
  }
}

}  // namespace

void DrawFrame(char horizontal, char vertical, std::uint8_t left, std::uint8_t top,
               std::uint8_t width, std::uint8_t height, std::uint8_t attr) {
  StatusCode = 1;
  FrameChars chars = PickFrameChars(horizontal, vertical);
  if (top < 1 || top > 25) return;
  StatusCode = 2;
  if (left < 1 || left > 80) return;
  StatusCode = 3;
  if (width < 2 || width > 80) return;
  StatusCode = 4;
  int right = left + width - 1;
  PutAt(left, top, chars.topLeft, attr);
  PutAt(right, top, chars.topRight, attr);
  if (height < 2 || height > 25) return;
  StatusCode = 0;
  int bottom = top + height - 1;
  for (int row = top + 1; row < bottom; ++row) {
    PutAt(left, row, chars.vertical, attr);
    PutAt(right, row, chars.vertical, attr);
  }
  PutAt(left, bottom, chars.bottomLeft, attr);
  PutAt(right, bottom, chars.bottomRight, attr);
  for (int column = left + 1; column < right; ++column) {
    PutAt(column, top, chars.horizontal, attr);
    PutAt(column, bottom, chars.horizontal, attr);
  }
}

void SaveAndClearRegion(RegionBuffer buffer, std::uint8_t left, std::uint8_t top,
                        std::uint8_t width, std::uint8_t height, std::uint8_t attr) {
  WalkRegion(buffer.size(), left, top, width, height, [&](int column, int row, std::size_t i) {
    const std::uint8_t* cell = VideoAt(column, row);
    buffer[i] = cell[0];
    buffer[i + 1] = cell[1];
    PutAt(column, row, ' ', attr);
  });
}

void SaveRegion(RegionBuffer buffer, std::uint8_t left, std::uint8_t top, std::uint8_t width,
                std::uint8_t height) {
  WalkRegion(buffer.size(), left, top, width, height, [&](int column, int row, std::size_t i) {
    const std::uint8_t* cell = VideoAt(column, row);
    buffer[i] = cell[0];
    buffer[i + 1] = cell[1];
  });
}

void RestoreRegion(std::span<const std::uint8_t> buffer, std::uint8_t left, std::uint8_t top,
                   std::uint8_t width, std::uint8_t height) {
  WalkRegion(buffer.size(), left, top, width, height, [&](int column, int row, std::size_t i) {
    PutAt(column, row, buffer[i], buffer[i + 1]);
  });
}

// The run goes on at column 1 of the next row past column 80 and ends at the last cell of the
// screen; a start off the screen paints nothing.
void PaintAttribute(std::uint8_t left, std::uint8_t top, std::uint16_t count, std::uint8_t attr) {
  if (!InScreen(left, top)) return;
  std::uint8_t* video = pc::VideoMemory(VideoSegment);
  for (std::size_t offset = CellOffset(left, top), n = 0; n < count && offset < pc::VideoBytes;
       offset += 2, ++n) {
    video[offset + 1] = attr;
  }
}

}  // namespace veldor
