// veldor-convert's input encodings: a story in UTF-8, Windows-1252 or ISO-8859-1 turned, block by
// block, into the ASCII text the rules convert, as ICU's Latin-ASCII transform writes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "options.h"

namespace veldor::convert {

// The byte a character without an ASCII form becomes: ASCII's substitute character, which the
// rules turn into one '*' as they turn every control byte.
inline constexpr char NoAsciiForm = 0x1A;

// The names of the input encodings, each spelled here only: the name --input-encoding takes and
// its messages give, ICU's name of its converter (which the messages of a story give too), and
// the other names --input-encoding takes for it. Names are taken in any case.
struct EncodingNames {
  Encoding encoding;
  const char* name;
  const char* icuName;
  const char* aliases[2];
};
inline constexpr EncodingNames Encodings[] = {
    {Encoding::Cp437, "cp437", "cp437", {}},
    {Encoding::Utf8, "utf-8", "UTF-8", {"utf8"}},
    {Encoding::Windows1252, "windows-1252", "windows-1252", {"cp1252"}},
    {Encoding::Latin1, "iso-8859-1", "ISO-8859-1", {"latin1", "iso8859-1"}},
};

// Which bytes end a line in the decoded text: CR (with an LF after it), as the rules take it; or
// also a lone LF, which then becomes a CR.
enum class LineEnds { CrOnly, CrOrLf };

// The ICU name of an encoding, or of its converter ("UTF-8", "windows-1252", ...).
constexpr const char* EncodingName(Encoding encoding) {
  for (const EncodingNames& names : Encodings)
    if (names.encoding == encoding) return names.icuName;
  return Encodings[0].icuName;
}

// Decodes one story at a time. Typographic quotes become '"' and '\'', dashes '-', the ellipsis
// "...", no-break spaces blanks, accented letters their base letters, ligatures and sharp s their
// letters; invisible format characters (zero-width spaces and joiners, direction marks, variation
// selectors, byte order marks) are dropped; every other character without an ASCII form becomes
// one NoAsciiForm byte, and so does each byte of an invalid sequence when `lenient` is set. The
// result does not depend on where the blocks of a story are cut. Memory stays bounded whatever
// the length of the story.
class AsciiDecoder {
 public:
  // A decoder for an encoding other than Cp437; nullptr, with the reason in *error, when ICU
  // cannot provide its converter or the transform.
  static std::unique_ptr<AsciiDecoder> Create(Encoding encoding, bool lenient, LineEnds lineEnds,
                                              std::string* error);
  ~AsciiDecoder();
  AsciiDecoder(const AsciiDecoder&) = delete;
  AsciiDecoder& operator=(const AsciiDecoder&) = delete;

  // Starts a new story.
  void Start();

  // What one call took and gave.
  struct Step {
    std::size_t taken = 0;  // bytes of the story taken from those given
    std::size_t put = 0;    // bytes of text written to the room given
  };
  // Writes into `out`, at most `room` bytes, the text of the story's next bytes, from the
  // `count` given; `last` with (or after) its final bytes. The text that did not fit is held and
  // given first by the next call, and bytes are taken only while there is room, so a call may
  // take fewer than it was given: the caller gives the rest again. A sequence cut at the end of
  // the bytes given is completed by the next call. False for an invalid sequence (never when
  // lenient): InvalidAt() tells its offset in the story.
  bool Decode(const char* bytes, std::size_t count, bool last, char* out, std::size_t room,
              Step& step);
  // Text is held from the last call, to be given by the next.
  bool Holding() const;
  // Appends to `ascii` the text of the story's next `count` bytes, all of them taken.
  bool Decode(const char* bytes, std::size_t count, bool last, std::string& ascii);
  std::uint64_t InvalidAt() const;

  struct State;

 private:
  explicit AsciiDecoder(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Text of the command line (UTF-8) in ASCII by the same transform, with '*' for each character
// that has no ASCII form. nullopt, with the reason in *error, when ICU cannot provide the
// transform; the text must be valid UTF-8.
std::optional<std::string> AsciiFromUtf8(std::string_view text, std::string* error);

}  // namespace veldor::convert
