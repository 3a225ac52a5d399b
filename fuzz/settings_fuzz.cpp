// Fuzz target for the settings record: any bytes of any length decode to codes within their
// limits, and encoding those codes into a record and decoding it again gives the same codes,
// while the bytes that encoding does not own are left as they were.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "setup/setup.h"

namespace {

bool SameCodes(const veldor::SetupCodes& a, const veldor::SetupCodes& b) {
  return a.IndentSize == b.IndentSize && a.ParagraphMarker == b.ParagraphMarker &&
         a.HeadingStartMarker == b.HeadingStartMarker && a.HeadingEndMarker == b.HeadingEndMarker &&
         a.EndOfTextMarker == b.EndOfTextMarker;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using veldor::SettingsRecordSize;
  // A file of any size: only what was read (at most 19 bytes) is handed to the decoder, from a
  // buffer of exactly that many bytes so that a read beyond the length is caught.
  const std::size_t length = std::min<std::size_t>(size, SettingsRecordSize);
  std::vector<std::uint8_t> read(data, data + length);
  veldor::SetupCodes codes;
  codes.IndentSize = 0xAA;  // garbage that decoding must replace
  codes.ParagraphMarker = "???";
  veldor::DecodeSettingsRecord(read.data(), static_cast<std::uint16_t>(length), codes);
  if (codes.ParagraphMarker.length() > 3 || codes.HeadingStartMarker.length() > 3) std::abort();

  // The bytes a short file does not reach count as zero.
  std::array<std::uint8_t, SettingsRecordSize> padded{};
  std::copy(read.begin(), read.end(), padded.begin());
  veldor::SetupCodes full;
  veldor::DecodeSettingsRecord(padded.data(), SettingsRecordSize, full);
  if (!SameCodes(codes, full)) std::abort();

  // A save into the buffer as read (zero where the file did not reach), and a second load.
  std::array<std::uint8_t, SettingsRecordSize> record = padded;
  const std::array<std::uint8_t, SettingsRecordSize> before = record;
  veldor::EncodeSettingsRecord(codes, record.data());
  veldor::SetupCodes again;
  veldor::DecodeSettingsRecord(record.data(), SettingsRecordSize, again);
  if (!SameCodes(codes, again)) std::abort();

  // Encoding owns bytes 0, 1, 5, 9, 10 and the marker characters within the lengths; nothing else.
  for (std::size_t i = 0; i < SettingsRecordSize; ++i) {
    bool owned = i == 0 || i == 1 || i == 5 || i == 9 || i == 10 ||
                 (i >= 2 && i < 2 + codes.ParagraphMarker.length()) ||
                 (i >= 6 && i < 6 + codes.HeadingStartMarker.length());
    if (!owned && record[i] != before[i]) std::abort();
  }
  if (record[1] != codes.ParagraphMarker.length() || record[5] != codes.HeadingStartMarker.length())
    std::abort();
  return 0;
}
