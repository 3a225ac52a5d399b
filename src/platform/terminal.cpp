// The terminal back end of the emulated PC: shows video memory on a Linux terminal through
// ncursesw, reads keys from it, and always gives the terminal back in the state it was found in.
//
// Every screen byte is drawn as the Unicode glyph of code page 437 (or, when the locale cannot
// show it, a frame piece of the terminal's alternate character set or an ASCII stand-in), never
// as the byte itself, so screen content cannot drive the terminal. A terminal of 24 rows shows
// the 24 of the 25 that the user works in. Input is read raw, byte by byte, and decoded by
// KeyDecoder; ncurses' own key decoding stays off so that the Esc key needs only the decoder's
// short delay (ESCDELAY). Ctrl+L gives the terminal back the program's modes and repaints it, and
// never reaches the program; so does a SIGCONT (a stop from outside, then a continue). The guard
// that gives the terminal back on any ending is terminal_guard.cpp.
#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <exception>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/colour.h"
#include "platform/internal.h"
#include "platform/keydecode.h"
#include "platform/terminal_guard.h"

namespace veldor::pc {

namespace {

// Appends a terminfo string to the undo bytes, without its padding marks ($<5> and the like).
void AddUndo(std::string& undo, const char* capability) {
  char* s = tigetstr(const_cast<char*>(capability));
  // (char*)-1 is terminfo's own mark of a capability the terminal has cancelled.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return;
  for (const char* p = s; *p != 0; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* close = std::strchr(p, '>');
      if (close != nullptr) {
        p = close;
        continue;
      }
    }
    undo += *p;
  }
}

std::int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// =============================================================================================
// The back end
// =============================================================================================

class TerminalBackend final : public Backend {
 public:
  TerminalBackend(SCREEN* screen, bool mono, bool utf8, std::int64_t escapeDelayMs)
      : screen_(screen), mono_(mono), utf8_(utf8), decoder_(utf8, escapeDelayMs) {
    // The modes the program set up (raw, no echo), to set again after a stop from outside.
    haveProgramModes_ = tcgetattr(STDIN_FILENO, &programModes_) == 0;
    const char* move = tigetstr(const_cast<char*>("cup"));
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    ansi_ = move != nullptr && move != reinterpret_cast<char*>(-1) &&
            std::strncmp(move, "\033[", 2) == 0;
    if (!mono_ && has_colors() && start_color() == OK) {
      depth_ = ChooseDepth(true, COLORS, COLOR_PAIRS);
    }
    if (depth_ != ColourDepth::None) {
      // Pair 0 is light grey on black, as the PC's plain screen.
      assume_default_colors(COLOR_WHITE, COLOR_BLACK);
      int foregrounds = depth_ == ColourDepth::Sixteen ? 16 : 8;
      for (int fg = 0; fg < foregrounds; ++fg) {
        for (int bg = 0; bg < 8; ++bg) {
          int pair = PairIndex(fg, bg);
          if (pair != 0)
            init_pair(static_cast<short>(pair), static_cast<short>(fg), static_cast<short>(bg));
        }
      }
    }
    // The glyph of every byte and the look of every attribute are settled here once, not per
    // cell drawn. Where the locale cannot show a glyph in one column, a frame piece is drawn from
    // the terminal's alternate character set and anything else as its ASCII stand-in.
    for (int byte = 0; byte < 256; ++byte) {
      auto b = static_cast<std::uint8_t>(byte);
      auto i = static_cast<std::size_t>(byte);
      wchar_t glyph = GlyphFor(b, utf8_);
      bool shown = utf8_ && wcwidth(glyph) == 1;
      if (!shown) glyph = GlyphFor(b, false);
      glyphs_[i] = Glyph{glyph, A_NORMAL};
      char acs = shown ? 0 : AcsLetterFor(b);
      if (acs != 0) {
        // ncurses' own table of the alternate characters (ASCII look-alikes on a terminal that
        // has none).
        wchar_t drawn[CCHARW_MAX + 1] = {};
        attr_t attrs = A_NORMAL;
        short pair = 0;
        if (getcchar(NCURSES_WACS(acs), drawn, &attrs, &pair, nullptr) != ERR && drawn[0] != 0)
          glyphs_[i] = Glyph{drawn[0], attrs & A_ALTCHARSET};
      }
      CellLook look = LookFor(b, depth_, mono_);
      attr_t attrs = A_NORMAL;
      if (look.bold) attrs |= A_BOLD;
      if (look.blink) attrs |= A_BLINK;
      if (look.reverse) attrs |= A_REVERSE;
      if (look.underline) attrs |= A_UNDERLINE;
      looks_[i] = Look{attrs, static_cast<short>(look.pair), look.hidden};
    }
    video_.fill(0);
    for (std::size_t i = 1; i < video_.size(); i += 2) video_[i] = 0x07;
  }

  ~TerminalBackend() override { Shutdown(); }

  void Present(const std::uint8_t* video, int cursorX, int cursorY, bool cursorShown) override {
    if (!open_) return;
    std::memcpy(video_.data(), video, video_.size());
    cursorX_ = cursorX;
    cursorY_ = cursorY;
    cursorShown_ = cursorShown;
    view_.Follow(cursorY);
    Draw(Redraw::Changes);
  }

  Key NextKey() override {
    if (!open_) return Key{0, 0, true};
    int idleWakeups = 0;
    for (;;) {
      std::int64_t now = NowMs();
      while (std::optional<Key> key = decoder_.Take(now)) {
        // Ctrl+L belongs to the terminal: it resets the terminal's modes and repaints the screen,
        // and the program never sees it.
        if (!key->ctrlBreak && key->ch == CtrlL) {
          ResetModes();
          Draw(Redraw::Clear);
          continue;
        }
        // Keys typed while the terminal is too small to show the screen are dropped: the user
        // cannot see what they would act on. Ctrl+C still ends the program.
        if (tooSmall_ && !key->ctrlBreak) continue;
        return *key;
      }
      int waitMs = -1;
      if (std::optional<std::int64_t> due = decoder_.Deadline()) {
        waitMs = static_cast<int>(std::max<std::int64_t>(0, *due - now));
      }
      int continued = terminal_guard::ContinueFd();
      pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {continued, POLLIN, 0}};
      int ready = poll(fds, continued >= 0 ? 2 : 1, waitMs);
      if (ready < 0 && errno != EINTR) return Key{0, 0, true};
      if (terminal_guard::Continued()) {
        RetakeTerminal();
        continue;
      }
      const pollfd& fd = fds[0];
      if (ready > 0 && (fd.revents & POLLIN) == 0 &&
          (fd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        return LostTerminal();
      }
      bool gotSomething = ReadAvailable();
      if (ready > 0 && (fd.revents & POLLIN) != 0 && !gotSomething) {
        // Readable but nothing to read: end of input, the terminal has gone away.
        if (++idleWakeups >= 3) return LostTerminal();
      } else {
        idleWakeups = 0;
      }
    }
  }

  std::string PendingToken() override { return "-"; }

  void Tone(unsigned, unsigned) override {
    if (open_) beep();
  }

  void Shutdown() override {
    if (!open_) return;
    open_ = false;
    // The signal guards stay armed until the terminal is back: a signal meanwhile gives it back
    // from the handler (once more does no harm) before it ends the program.
    terminal_guard::StopWatchingContinue();
    endwin();
    terminal_guard::RestoreSavedModes();
    terminal_guard::SetTaken(false);
    terminal_guard::RemoveGuards();
    delscreen(screen_);
    screen_ = nullptr;
    terminal_guard::WriteNote();
  }

  // The note is printed as the screen shows text: each byte as its glyph (UTF-8) or its ASCII
  // stand-in, so no byte of it can act on the terminal.
  void SetExitNote(std::string_view line) override {
    std::string text;
    for (char c : line) {
      auto byte = static_cast<std::uint8_t>(c);
      wchar_t glyph = GlyphFor(byte, utf8_);
      AppendUtf8(text, static_cast<char32_t>(static_cast<std::make_unsigned_t<wchar_t>>(glyph)));
    }
    terminal_guard::SetExitNote(std::move(text));
  }

 private:
  static constexpr std::uint8_t CtrlL = 0x0C;
  // The smallest terminal the screen is shown on: 80 x 24 shows 24 of the 25 rows.
  static constexpr int FewestRows = ScreenRows - 1;

  // How much of the terminal Draw rewrites: the cells that changed, every cell (the view moved),
  // or the whole terminal cleared first (a resize, Ctrl+L after something else wrote to it).
  enum class Redraw { Changes, AllCells, Clear };

  Key LostTerminal() {
    Shutdown();
    return Key{0, 0, true};
  }

  // After a SIGCONT: the program's terminal modes again (raw, no echo), the terminal's own modes
  // reset, and the screen repainted whole.
  void RetakeTerminal() {
    terminal_guard::TakeContinue();
    if (haveProgramModes_) tcsetattr(STDIN_FILENO, TCSANOW, &programModes_);
    ResetModes();
    Draw(Redraw::Clear);
  }

  // Sends the terminal the reset of the modes that stray output (a binary file shown with cat,
  // another program's leftovers) may have changed, before the repaint: insert mode off (rmir), the
  // normal character set (rmacs, and on an ANSI terminal ESC ( B for G0 and SI to shift back to
  // it), the whole screen as the scroll region (csr), the cursor and keypad keys in their normal
  // mode (rmkx) and plain attributes (sgr0). ncurses is first told the attributes are plain, so it
  // and the terminal agree.
  void ResetModes() {
    vidattr(A_NORMAL);
    auto send = [](const char* capability, const char* ansiFallback) {
      char* s = tigetstr(const_cast<char*>(capability));
      // NOLINTNEXTLINE(performance-no-int-to-ptr)
      bool known = s != nullptr && s != reinterpret_cast<char*>(-1);
      if (known) {
        putp(s);
      } else if (ansiFallback != nullptr) {
        putp(ansiFallback);
      }
    };
    // The fixed sequences only go to a terminal that speaks ANSI (its cursor address is CSI).
    send("rmir", ansi_ ? "\033[4l" : nullptr);
    send("rmacs", nullptr);
    if (ansi_) putp("\033(B\017");
    char* region = tigetstr(const_cast<char*>("csr"));
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    if (region != nullptr && region != reinterpret_cast<char*>(-1)) {
      int rows = getmaxy(stdscr);
      if (rows > 0) putp(tiparm(region, 0, rows - 1));
    }
    send("rmkx", ansi_ ? "\033[?1l\033>" : nullptr);
    send("sgr0", nullptr);
    // putp writes through standard output's buffer, not the one the screen is drawn from.
    std::fflush(stdout);
  }

  // Takes every byte and resize event ncurses has for us now. True when anything came.
  bool ReadAvailable() {
    bool got = false;
    std::string bytes;
    for (;;) {
      int c = wgetch(stdscr);
      if (c == ERR) break;
      got = true;
      if (c == KEY_RESIZE) {
        Draw(Redraw::Clear);
      } else if (c >= 0 && c <= 0xFF) {
        bytes.push_back(static_cast<char>(c));
      }
    }
    decoder_.Feed(bytes, NowMs());
    return got;
  }

  // Brings the terminal up to date.
  void Draw(Redraw how) {
    int rows = 0, columns = 0;
    getmaxyx(stdscr, rows, columns);
    if (rows < FewestRows || columns < ScreenColumns) {
      ShowTooSmall(columns, rows);
      return;
    }
    int firstRow = view_.FirstRow(rows);
    shownRows_ = std::min(rows, ScreenRows);
    if (tooSmall_ || how == Redraw::Clear || !drawnOnce_) {
      tooSmall_ = false;
      werase(stdscr);
      clearok(stdscr, TRUE);
      // Whatever wrote to the terminal may have changed the cursor, so it is set again.
      cursorState_ = -1;
      how = Redraw::AllCells;
    }
    if (firstRow != firstRow_) how = Redraw::AllCells;
    firstRow_ = firstRow;
    for (std::size_t i = 0; i < shown_.size(); i += 2) {
      if (how == Redraw::AllCells || shown_[i] != video_[i] || shown_[i + 1] != video_[i + 1])
        DrawCell(i);
    }
    drawnOnce_ = true;
    int y = cursorY_ - firstRow_ + 1;  // the cursor's row on the terminal, 1-based
    bool cursorInside = cursorX_ >= 1 && cursorX_ <= ScreenColumns && y >= 1 && y <= shownRows_;
    SetCursorVisible(cursorShown_ && cursorInside);
    if (cursorInside) wmove(stdscr, y - 1, cursorX_ - 1);
    wrefresh(stdscr);
  }

  void DrawCell(std::size_t offset) {
    std::uint8_t ch = video_[offset];
    std::uint8_t attribute = video_[offset + 1];
    shown_[offset] = ch;
    shown_[offset + 1] = attribute;
    constexpr std::size_t BytesPerRow = ScreenColumns * 2;
    int y = static_cast<int>(offset / BytesPerRow) + 1 - firstRow_;
    int x = static_cast<int>(offset % BytesPerRow) / 2;
    if (y < 0 || y >= shownRows_) return;  // a row the view leaves out
    const Look& look = looks_[attribute];
    const Glyph& glyph = glyphs_[ch];
    wchar_t text[2] = {look.hidden ? L' ' : glyph.ch, 0};
    attr_t attrs = look.attrs | (look.hidden ? A_NORMAL : glyph.attrs);
    cchar_t cell;
    setcchar(&cell, text, attrs, look.pair, nullptr);
    // The bottom-right cell is written even though the cursor cannot move on past it.
    mvwadd_wch(stdscr, y, x, &cell);
  }

  void SetCursorVisible(bool visible) {
    int wanted = visible ? 1 : 0;
    if (wanted == cursorState_) return;
    // ncurses sends nothing for the state it believes the cursor is in, so a cursor state that
    // is unknown is first set the other way.
    if (cursorState_ < 0) curs_set(1 - wanted);
    curs_set(wanted);
    cursorState_ = wanted;
  }

  // Replaces the screen with a notice until the terminal is large enough again.
  void ShowTooSmall(int columns, int rows) {
    tooSmall_ = true;
    werase(stdscr);
    SetCursorVisible(false);
    const std::string size = std::to_string(columns) + " x " + std::to_string(rows);
    // The first form whose word-wrapped lines fit the terminal, so that the way out, Ctrl+C, is
    // always shown where the terminal has room for it at all.
    const std::string forms[] = {
        "veldor needs a terminal of at least 80 x 24; this one is " + size +
            ". Please enlarge it, or press Ctrl+C to quit.",
        "veldor needs 80 x 24, not " + size + ". Ctrl+C quits.",
        "Needs 80 x 24. Ctrl+C quits.",
        "Ctrl+C quits.",
    };
    int width = std::max(columns, 1);
    const std::string* notice = &forms[std::size(forms) - 1];
    for (const std::string& form : forms) {
      if (static_cast<int>(WrapNotice(form, width).size()) <= rows) {
        notice = &form;
        break;
      }
    }
    std::vector<std::string> lines = WrapNotice(*notice, width);
    for (int row = 0; row < rows && row < static_cast<int>(lines.size()); ++row)
      mvwaddnstr(stdscr, row, 0, lines[static_cast<std::size_t>(row)].c_str(), width);
    wrefresh(stdscr);
  }

  // A notice word-wrapped into `width` columns; a word longer than a line is cut across lines.
  static std::vector<std::string> WrapNotice(const std::string& notice, int width) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < notice.size()) {
      std::size_t take = std::min<std::size_t>(notice.size() - start, width);
      if (start + take < notice.size()) {
        std::size_t blank = notice.rfind(' ', start + take);
        if (blank != std::string::npos && blank > start) take = blank - start;
      }
      lines.push_back(notice.substr(start, take));
      start += take;
      while (start < notice.size() && notice[start] == ' ') ++start;
    }
    return lines;
  }

  // How an attribute byte is drawn.
  struct Look {
    attr_t attrs = A_NORMAL;
    short pair = 0;
    bool hidden = false;
  };
  // How a character byte is drawn: the character, and A_ALTCHARSET for a frame piece of the
  // alternate character set.
  struct Glyph {
    wchar_t ch = L' ';
    attr_t attrs = A_NORMAL;
  };

  SCREEN* screen_;
  bool mono_;
  bool utf8_;
  bool ansi_ = false;
  termios programModes_{};
  bool haveProgramModes_ = false;
  ColourDepth depth_ = ColourDepth::None;
  KeyDecoder decoder_;
  std::array<Glyph, 256> glyphs_{};
  std::array<Look, 256> looks_{};
  bool open_ = true;
  std::array<std::uint8_t, VideoBytes> video_{};  // the last video memory presented
  std::array<std::uint8_t, VideoBytes> shown_{};  // what the terminal shows
  int cursorX_ = 1, cursorY_ = 1;
  bool cursorShown_ = true;
  int cursorState_ = -1;  // unknown until first set
  bool drawnOnce_ = false;
  bool tooSmall_ = false;
  ShortView view_;
  int firstRow_ = 1;    // the screen row on the terminal's top row
  int shownRows_ = 25;  // how many screen rows the terminal shows
};

}  // namespace

std::unique_ptr<Backend> MakeTerminalBackend(bool mono, std::string* error) {
  auto fail = [&](const std::string& message) -> std::unique_ptr<Backend> {
    if (error != nullptr) *error = message;
    return nullptr;
  };
  if (terminal_guard::Taken()) return fail("the terminal is already in use by this program");
  if (isatty(STDIN_FILENO) == 0 || isatty(STDOUT_FILENO) == 0) {
    return fail(
        "standard input and output must be a terminal (or set VELDOR_KEYS to run "
        "without one)");
  }
  // The user's character set, for UTF-8 output and input; the other locale categories stay
  // "C" so that nothing else in the program changes its behaviour with the user's locale.
  std::setlocale(LC_CTYPE, "");
  bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;

  terminal_guard::ClearExitNote();
  terminal_guard::SaveModes();
  terminal_guard::InstallGuards();
  SCREEN* screen = newterm(nullptr, stdout, stdin);
  if (screen == nullptr) {
    terminal_guard::RemoveGuards();
    const char* term = std::getenv("TERM");
    return fail(std::string("cannot use the terminal (TERM=") + (term ? term : "") + ")");
  }
  set_term(screen);
  // Dialogs are drawn cell by cell, which needs a terminal that can put the cursor anywhere.
  const char* move = tigetstr(const_cast<char*>("cup"));
  if (move == nullptr ||
      move == reinterpret_cast<char*>(-1)) {  // NOLINT(performance-no-int-to-ptr)
    endwin();
    delscreen(screen);
    terminal_guard::RemoveGuards();
    const char* term = std::getenv("TERM");
    return fail(std::string("the terminal cannot place the cursor (TERM=") + (term ? term : "") +
                "); use a full-screen terminal such as xterm");
  }
  std::string undo;
  for (const char* capability : {"sgr0", "cnorm", "rmcup"}) AddUndo(undo, capability);
  terminal_guard::SetUndo(undo);
  terminal_guard::SetTaken(true);

  raw();  // Ctrl+C and Ctrl+Z arrive as keys, not as signals
  noecho();
  nonl();
  meta(stdscr, TRUE);
  keypad(stdscr, FALSE);
  intrflush(stdscr, FALSE);
  leaveok(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  nodelay(stdscr, TRUE);  // reads only take what poll has found waiting
  auto backend = std::make_unique<TerminalBackend>(screen, mono, utf8,
                                                   EscapeDelayFrom(std::getenv("ESCDELAY")));
  terminal_guard::WatchContinue();
  return backend;
}

}  // namespace veldor::pc
