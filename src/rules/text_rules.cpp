// The byte rules of the conversion (heading, byte classes, line ends, runs, spaced dash, quotes,
// end-of-text marker) block by block, with the state they carry from block to block; long
// stretches of ordinary bytes go to the vector walk (vector_walk.cpp).
#include <algorithm>
#include <cstring>

#include "rules/byte_rules.h"
#include "rules/rules.h"

namespace veldor {

using namespace byte_rules;

namespace {

// IndentSize is at most 255, so a count of line-start blanks need not go beyond 256.
constexpr std::uint16_t IndentCountLimit = 256;

enum class ByteClass : std::uint8_t {
  Plain,
  Space,
  LineEnd,
  DoubleQuote,
  Control,
  EqualsSign,
  Dropped,
  Hyphen
};

constexpr std::array<ByteClass, 256> MakeClasses() {
  std::array<ByteClass, 256> classes{};
  for (int b = 0; b < 256; ++b) {
    ByteClass c = ByteClass::Plain;
    if (b < 0x20 || b >= 0x7F) c = ByteClass::Control;
    classes[static_cast<std::size_t>(b)] = c;
  }
  classes[Blank] = ByteClass::Space;
  classes[Cr] = ByteClass::LineEnd;
  classes[Quote] = ByteClass::DoubleQuote;
  classes[Equals] = ByteClass::EqualsSign;
  classes['#'] = ByteClass::Dropped;
  classes[0x04] = ByteClass::Dropped;
  classes[Dash] = ByteClass::Hyphen;
  return classes;
}

constexpr std::array<ByteClass, 256> Classes = MakeClasses();

// A byte copied as it stands: a plain printable byte, or a blank or a dash whose next byte is
// known and is no blank (a single blank between words, a dash inside a word).
inline bool Ordinary(const std::uint8_t* in, std::size_t pos, std::size_t count) {
  ByteClass c = Classes[in[pos]];
  if (c == ByteClass::Plain) return true;
  if (c == ByteClass::Space || c == ByteClass::Hyphen)
    return pos + 1 < count && in[pos + 1] != Blank;
  return false;
}

// Converts the stretch from c.pos, which holds an ordinary byte, with the vector walk where there
// is one, then copies the ordinary bytes after it one at a time while there is room. The copy
// keeps the positions in locals: stores through the byte pointer could otherwise alias the
// cursor, whose address the walk has taken, and reload it after every byte.
void CopyOrdinary(Cursor& c, const SetupCodes& codes, VectorWidth width) {
  if (width != VectorWidth::None) WalkVectors(c, codes, width);
  const std::uint8_t* in = c.in;
  std::uint8_t* out = c.out;
  const std::size_t count = c.count;
  const std::size_t size = c.size;
  std::size_t pos = c.pos;
  std::size_t opos = c.opos;
  while (pos < count && opos < size && Ordinary(in, pos, count)) out[opos++] = in[pos++];
  c.pos = pos;
  c.opos = opos;
}

}  // namespace

std::uint16_t CountRun(const std::uint8_t* buffer, std::uint16_t start, std::uint16_t limit,
                       std::uint8_t ch) {
  std::uint16_t at = start;
  while (at < limit && buffer[at] == ch) ++at;
  return static_cast<std::uint16_t>(at - start);
}

// Output goes to the block while it has room and nothing is held; the rest is held, in order.
void TextRules::Emit(RuleBlock& block, const std::uint8_t* bytes, std::size_t count) {
  if (HeldCount == 0) {
    std::size_t room = block.size - block.outPos;
    std::size_t now = std::min(room, count);
    std::memcpy(block.out + block.outPos, bytes, now);
    block.outPos = static_cast<std::uint16_t>(block.outPos + now);
    bytes += now;
    count -= now;
  }
  // Held takes at most the heading, or one rule's output and the end of the input (see
  // ConvertText and FinishText), so it always has room.
  count = std::min(count, HeldCapacity - HeldCount);
  std::memcpy(Held.data() + HeldCount, bytes, count);
  HeldCount = static_cast<std::uint16_t>(HeldCount + count);
}

void TextRules::DrainHeld(RuleBlock& block) {
  std::size_t now = std::min<std::size_t>(HeldCount, block.size - block.outPos);
  std::memcpy(block.out + block.outPos, Held.data(), now);
  block.outPos = static_cast<std::uint16_t>(block.outPos + now);
  std::memmove(Held.data(), Held.data() + now, HeldCount - now);
  HeldCount = static_cast<std::uint16_t>(HeldCount - now);
}

void TextRules::EmitParagraph(RuleBlock& block, const SetupCodes& codes) {
  Emit(block, reinterpret_cast<const std::uint8_t*>(codes.ParagraphMarker.data()),
       codes.ParagraphMarker.length());
  QuoteOpen = false;
}

void TextRules::Convert(RuleBlock& block, const SetupCodes& codes,
                        const CountedString<255>& header) {
  block.inPos = 0;
  block.outPos = 0;
  DrainHeld(block);
  if (HeldCount == 0 && FirstBlock) {
    FirstBlock = false;
    if (!header.empty()) {
      CountedString<255> heading = codes.HeadingStartMarker;
      heading.append(header);
      heading.push_back(static_cast<char>(codes.HeadingEndMarker));
      Emit(block, reinterpret_cast<const std::uint8_t*>(heading.data()), heading.length());
    }
  }
  if (HeldCount == 0) ConvertText(block, codes);
  if (HeldCount == 0 && block.inputEnded && block.inPos == block.inCount && !EndWritten)
    FinishText(block, codes);
  block.outputHeld = HeldCount > 0;
  // The vector paths may have stored bytes beyond the output; the block's room is kept zero
  // behind it.
  std::memset(block.out + block.outPos, 0,
              std::min<std::size_t>(LongestOverrun, block.size - block.outPos));
}

// Applies the rules from the block's position until it is consumed or output had to be held. Each
// round first settles the rule waiting in State, then converts the byte at InPos by its class. The
// positions live in locals while the loop runs (stores through byte pointers would otherwise
// reload the fields after every byte written) and go back to the fields whenever a member
// operation writes output.
void TextRules::ConvertText(RuleBlock& block, const SetupCodes& codes) {
  const std::uint8_t* in = block.in;
  std::uint8_t* out = block.out;
  const std::size_t count = block.inCount;
  const std::size_t size = block.size;
  std::size_t pos = block.inPos;
  std::size_t opos = block.outPos;
  Pending state = State;
  std::uint8_t prev = PrevByte;
  const VectorWidth width = WalkWidth();

  // Writes output; what does not fit is held (and then ends the loop, see below).
  auto put = [&](const std::uint8_t* bytes, std::size_t n) {
    if (opos + n <= size) {
      for (std::size_t i = 0; i < n; ++i) out[opos + i] = bytes[i];
      opos += n;
    } else {
      block.outPos = static_cast<std::uint16_t>(opos);
      Emit(block, bytes, n);
      opos = block.outPos;
    }
  };
  auto putByte = [&](std::uint8_t byte) { put(&byte, 1); };
  auto paragraph = [&] {
    put(reinterpret_cast<const std::uint8_t*>(codes.ParagraphMarker.data()),
        codes.ParagraphMarker.length());
    QuoteOpen = false;
  };
  auto run = [&](std::uint8_t ch) {
    return CountRun(in, static_cast<std::uint16_t>(pos), static_cast<std::uint16_t>(count), ch);
  };

  while (pos < count && HeldCount == 0) {
    std::uint8_t b = in[pos];
    switch (state) {
      case Pending::None:
        break;
      case Pending::BlankRun:
        state = Pending::None;
        if (b == Blank) {
          pos += run(Blank);
          prev = Blank;
          if (pos == count) state = Pending::BlankRun;
          continue;
        }
        break;
      case Pending::EqualsSeen:
        if (b == Equals) {
          state = Pending::EqualsRun;
          continue;
        }
        put(LoneEquals, sizeof LoneEquals);
        state = Pending::None;
        break;
      case Pending::EqualsRun:
        state = Pending::None;
        if (b == Equals) {
          pos += run(Equals);
          prev = Equals;
          if (pos == count) state = Pending::EqualsRun;
          continue;
        }
        break;
      case Pending::Dash:
        state = Pending::None;
        if (b == Blank) {
          put(SpacedDash, sizeof SpacedDash);
          ++pos;
          prev = Blank;
          continue;
        }
        putByte(Dash);
        break;
      case Pending::AfterCr:
        state = Pending::LineStart;
        if (b == Lf) {
          ++pos;
          prev = Lf;
          continue;
        }
        [[fallthrough]];
      case Pending::LineStart:
        state = Pending::None;
        if (b == Blank) {
          IndentBlanks = 0;
          state = Pending::LineBlanks;
          continue;
        }
        if (StartsParagraph(0, b, codes)) {
          paragraph();
        } else {
          putByte(Blank);
        }
        break;  // b is converted next by its own class
      case Pending::LineBlanks:
        if (b == Blank) {
          std::uint16_t blanks = run(Blank);
          pos += blanks;
          IndentBlanks =
              static_cast<std::uint16_t>(std::min<int>(IndentCountLimit, IndentBlanks + blanks));
          prev = Blank;
          continue;
        }
        if (StartsParagraph(IndentBlanks, b, codes)) {
          paragraph();
        } else {
          putByte(Blank);
        }
        state = Pending::None;
        break;
    }

    // No rule is waiting: b is converted by its class.
    switch (Classes[b]) {
      case ByteClass::Plain:
      case ByteClass::Space:
      case ByteClass::Hyphen:
        if (opos < size && Ordinary(in, pos, count)) {
          Cursor c{in, pos, count, out, opos, size, QuoteOpen};
          CopyOrdinary(c, codes, width);
          pos = c.pos;
          opos = c.opos;
          QuoteOpen = c.quoteOpen;
          prev = in[pos - 1];
          continue;
        }
        if (Classes[b] == ByteClass::Plain) {
          putByte(b);
        } else if (b == Blank) {
          putByte(Blank);
          pos += run(Blank) - 1;
          state = Pending::BlankRun;
        } else if (prev == Blank && (pos + 1 >= count || in[pos + 1] == Blank)) {
          // A dash after a blank: written when its next byte is known.
          state = Pending::Dash;
        } else {
          putByte(Dash);
        }
        break;
      case ByteClass::LineEnd:
        // The common line end, CR LF and a next line that starts with neither a blank, a TAB
        // nor another line end, in one step.
        if (pos + 2 < count && in[pos + 1] == Lf && in[pos + 2] != Blank &&
            !StartsParagraph(0, in[pos + 2], codes)) {
          putByte(Blank);
          pos += 2;
          prev = Lf;
          continue;
        }
        state = Pending::AfterCr;
        break;
      case ByteClass::DoubleQuote:
        if (QuoteOpen) {
          put(ClosingQuote, sizeof ClosingQuote);
        } else {
          putByte(Quote);
        }
        QuoteOpen = !QuoteOpen;
        break;
      case ByteClass::Control:
        putByte(Star);
        break;
      case ByteClass::EqualsSign:
        if (std::uint16_t equals = run(Equals); equals > 1) {
          pos += equals - 1;
          state = Pending::EqualsRun;
        } else if (pos + 1 < count) {
          put(LoneEquals, sizeof LoneEquals);
        } else {
          state = Pending::EqualsSeen;
        }
        break;
      case ByteClass::Dropped:
        break;
    }
    prev = in[pos];
    ++pos;
  }

  block.inPos = static_cast<std::uint16_t>(pos);
  block.outPos = static_cast<std::uint16_t>(opos);
  State = state;
  PrevByte = prev;
}

// The input has ended: the rule still waiting sees the zero byte that follows the data, then
// the end-of-text marker closes the text.
void TextRules::FinishText(RuleBlock& block, const SetupCodes& codes) {
  switch (State) {
    case Pending::EqualsSeen:
      Emit(block, LoneEquals, sizeof LoneEquals);
      break;
    case Pending::Dash:
      EmitByte(block, Dash);
      break;
    case Pending::AfterCr:
    case Pending::LineStart:
      EmitByte(block, Blank);
      break;
    case Pending::LineBlanks:
      // The zero byte after the data is the line's first byte that is no blank.
      if (StartsParagraph(IndentBlanks, 0, codes)) {
        EmitParagraph(block, codes);
      } else {
        EmitByte(block, Blank);
      }
      break;
    case Pending::None:
    case Pending::BlankRun:
    case Pending::EqualsRun:
      break;
  }
  State = Pending::None;
  EmitByte(block, codes.EndOfTextMarker);
  EndWritten = true;
}

}  // namespace veldor
