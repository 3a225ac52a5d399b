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

// How long a lone Esc waits for the rest of an escape sequence before it counts as the Esc key,
// unless ESCDELAY says otherwise.
inline constexpr std::int64_t DefaultEscapeDelayMs = 25;
// The longest escape delay taken from ESCDELAY.
inline constexpr std::int64_t LongestEscapeDelayMs = 10000;
// How much longer than the escape delay a cursor or function key sequence cut off after its
// ESC [ or ESC O (or a lone Esc already given out, whose next bytes are [ or O) waits for each
// next byte of its tail. The bytes that continue it are swallowed with it, so a sequence split
// by a slow link is read as its key or as nothing, never typed; an Esc and a [ typed later than
// this stay apart.
inline constexpr std::int64_t TailWaitMs = 500;

// The escape delay an ESCDELAY value asks for, in milliseconds as ncurses programs read it: a
// decimal number, at most LongestEscapeDelayMs; the default for no value or anything else.
std::int64_t EscapeDelayFrom(const char* value);

class KeyDecoder {
 public:
  // `utf8`: typed characters arrive as UTF-8 and are mapped to code page 437; otherwise a byte of
  // 80h and above is a key held with Alt (the terminal sends Alt as the 8th bit).
  explicit KeyDecoder(bool utf8 = true, std::int64_t escapeDelayMs = DefaultEscapeDelayMs);

  // Bytes read from the terminal at time `nowMs` (any steady millisecond clock).
  void Feed(std::string_view bytes, std::int64_t nowMs);

  // The next complete key, if there is one at `nowMs`. A pending Esc (or a cut-off character)
  // becomes a key only once the escape delay has passed since the last byte arrived; a sequence
  // cut off after ESC [ or ESC O only TailWaitMs after that.
  std::optional<Key> Take(std::int64_t nowMs);

  // The time at which Take will settle the bytes still pending without further input;
  // nullopt when nothing is pending (the caller may then wait for input indefinitely).
  std::optional<std::int64_t> Deadline() const;

 private:
  void Decode(std::int64_t nowMs);
  void SettleFront();

  bool utf8_;
  std::int64_t escapeDelayMs_;
  std::string pending_;
  std::int64_t lastByteMs_ = 0;
  std::deque<Key> keys_;
  // pending_ begins with an ESC put back in front of bytes that may be a late tail.
  bool lateTail_ = false;
  // A lone Esc (or Alt+Esc) was given out; bytes fed until this time may be the rest of its
  // sequence.
  std::optional<std::int64_t> lateTailUntil_;
};

}  // namespace veldor::pc
