// Key decoder of the terminal back end: turns the bytes a terminal sends (xterm, tmux, screen,
// rxvt, the Linux console) into PC keys. Pure: fed bytes and the time, it never reads a terminal.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace veldor::pc {

// How long a lone Esc waits for the rest of an escape sequence before it counts as the Esc key.
inline constexpr std::int64_t DefaultEscapeDelayMs = 25;

// Scan codes of the PC keys the decoder produces.
namespace scan {
inline constexpr std::uint8_t Esc = 0x01, Backspace = 0x0E, Tab = 0x0F, Enter = 0x1C;
inline constexpr std::uint8_t F1 = 0x3B, Home = 0x47, Up = 0x48, PgUp = 0x49, Left = 0x4B;
inline constexpr std::uint8_t Right = 0x4D, End = 0x4F, Down = 0x50, PgDn = 0x51, Ins = 0x52;
inline constexpr std::uint8_t Del = 0x53, CtrlLeft = 0x73, CtrlRight = 0x74;
}  // namespace scan

class KeyDecoder {
 public:
  // `utf8`: typed characters arrive as UTF-8 and are mapped to code page 437; otherwise bytes of
  // 80h and above have no known meaning and are dropped.
  explicit KeyDecoder(bool utf8 = true, std::int64_t escapeDelayMs = DefaultEscapeDelayMs);

  // Bytes read from the terminal at time `nowMs` (any steady millisecond clock).
  void Feed(std::string_view bytes, std::int64_t nowMs);

  // The next complete key, if there is one at `nowMs`. A pending Esc (or a cut-off sequence)
  // becomes a key only once the escape delay has passed since the last byte arrived.
  std::optional<Key> Take(std::int64_t nowMs);

  // The time at which Take will settle the bytes still pending without further input;
  // nullopt when nothing is pending (the caller may then wait for input indefinitely).
  std::optional<std::int64_t> Deadline() const;

 private:
  void Decode(std::int64_t nowMs);

  bool utf8_;
  std::int64_t escapeDelayMs_;
  std::string pending_;
  std::int64_t lastByteMs_ = 0;
  std::deque<Key> keys_;
};

}  // namespace veldor::pc
