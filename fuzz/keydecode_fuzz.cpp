// Fuzz target for the terminal key decoder: bytes arrive in pieces at moving times, keys are
// taken between pieces; the decoder never yields more keys than bytes, and once its deadline
// has passed after the last byte (the escape delay, or the wait for a cut-off sequence's tail)
// nothing is left pending.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "platform/keydecode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  using veldor::pc::KeyDecoder;
  KeyDecoder decoder((data[0] & 1) != 0);
  std::size_t at = 1;
  std::int64_t now = 1000;
  std::size_t bytesFed = 0, keysTaken = 0;

  auto takeAll = [&] {
    while (decoder.Take(now)) {
      if (++keysTaken > bytesFed) std::abort();
    }
  };

  // Each piece: a control byte (low 4 bits the piece's length, high 4 bits the time that passes
  // before it, in steps of 5 ms, so the 25 ms escape delay runs out now and then; 15 is a pause
  // of a second, past the wait for a sequence's tail), then the bytes.
  while (at < size) {
    std::uint8_t control = data[at++];
    std::size_t length = control & 0x0F;
    if (length > size - at) length = size - at;
    int step = control >> 4;
    now += step == 15 ? 1000 : step * 5;
    decoder.Feed(std::string_view(reinterpret_cast<const char*>(data + at), length), now);
    bytesFed += length;
    at += length;
    takeAll();
  }

  // With no more input, the deadline settles whatever is still pending. Every key due now has
  // been taken, so a deadline still standing lies ahead.
  if (std::optional<std::int64_t> deadline = decoder.Deadline()) {
    if (*deadline <= now) std::abort();
    now = *deadline;
    takeAll();
  }
  if (decoder.Deadline() || decoder.Take(now)) std::abort();
  return 0;
}
