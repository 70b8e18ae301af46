#include "terminal/terminal_console.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <string_view>

#include "console/key_decoder.h"
#include "host/process.h"
#include "terminal/terminal_caps.h"
#include "terminal/terminal_curses.h"
#include "terminal/terminal_cursor.h"
#include "terminal/terminal_look.h"

namespace r5x {

namespace {
constexpr int kPollMs = 100;        // how often a key wait looks for stop signals and resizes
constexpr int kEscapeDelayMs = 25;  // a lone Esc counts as Esc after this
constexpr int kMinColumns = 80;
constexpr int kMinRows = 24;  // row 25 is never used, so 24 rows will do
// Under the too-small message, on a line of its own.
constexpr const char* kTooSmallWayOut = "\nEnlarge the window, or press q to leave.";
// While an operation runs, frames are drawn at most this often (progress marks).
constexpr std::chrono::milliseconds kFrameInterval{20};

struct Size {
  int rows = 0;
  int columns = 0;
  bool operator==(const Size&) const = default;
};

Size TerminalSize() {
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    return {ws.ws_row, ws.ws_col};
  }
  return {LINES, COLS};
}

bool Utf8Locale() { return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0; }

// Outside a UTF-8 locale the box, shade and arrow glyphs cannot be written as
// themselves; the choice made instead is said once, before the full screen starts.
GlyphSet ChooseGlyphs() {
  GlyphSetHints hints;
  hints.utf8Locale = Utf8Locale();
  if (!hints.utf8Locale) {
    const char* term = std::getenv("TERM");
    const char* noAcs = std::getenv("NCURSES_NO_UTF8_ACS");
    hints.term = term ? term : "";
    hints.noUtf8Acs = noAcs != nullptr && *noAcs != '\0' && std::strcmp(noAcs, "0") != 0;
    const std::optional<bool> lineDrawing = TerminalHasLineDrawing();
    if (!lineDrawing) return GlyphSet::Ascii;  // the start fails: nothing to say
    hints.terminalHasLineDrawing = *lineDrawing;
  }
  const GlyphSet set = ChooseGlyphSet(hints);
  const std::string notice = GlyphSetNotice(set, nl_langinfo(CODESET));
  if (!notice.empty()) std::fprintf(stderr, "%s\n", notice.c_str());
  return set;
}

// Keys reach the program as typed: no echo, no line editing, no CR/NL mapping, no
// XON/XOFF, and no signal keys: Ctrl-C, Ctrl-\ and Ctrl-Z come in as keys like any other
// (a refused key beeps), so no key can end or stop the program in the middle of an
// operation. Signals sent from outside still get the safe stop.
void SetKeyboardMode() {
  raw();
  noecho();
  nonl();
  termios mode{};
  if (tcgetattr(STDIN_FILENO, &mode) == 0) {
    mode.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR);
    mode.c_lflag &= ~static_cast<tcflag_t>(ISIG | IEXTEN);
    tcsetattr(STDIN_FILENO, TCSANOW, &mode);
  }
  def_prog_mode();
}

// What a fault needs to give the terminal back from inside its signal handler: the mode
// found at start and the bytes that end the full screen, both taken in advance.
struct FaultRestore {
  int terminal = STDOUT_FILENO;
  // Set while a key is awaited: a job-control stop is taken at once there.
  volatile std::sig_atomic_t keyWait = 0;
  termios shellMode{};
  bool haveMode = false;
  char bytes[256] = {};
  size_t length = 0;

  void Append(const char* capability) {
    const char* text = tigetstr(capability);
    if (text == nullptr || text == reinterpret_cast<char*>(-1)) return;
    for (; *text != '\0' && length < sizeof bytes; ++text) bytes[length++] = *text;
  }
};

// Only async-signal-safe calls.
void RestoreAfterFault(void* context) {
  const auto& restore = *static_cast<const FaultRestore*>(context);
  size_t done = 0;
  while (done < restore.length) {
    const ssize_t n = ::write(restore.terminal, restore.bytes + done, restore.length - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  if (restore.haveMode) tcsetattr(STDIN_FILENO, TCSANOW, &restore.shellMode);
}

// A job-control stop that must wait for the operation in progress rings the bell: it
// says so at once without a mark on the screen. Only async-signal-safe calls.
void RingForDeferredStop(void* context) {
  const auto& restore = *static_cast<const FaultRestore*>(context);
  if (restore.keyWait == 0) WriteText(restore.terminal, "\a");
}

// curses flushes its output at every cursor jump, so a frame would reach the terminal
// in a write per row. curses writes to a descriptor of its own (a copy of the terminal's,
// see OpenTerminalConsole); while a frame is drawn that descriptor is a pipe that collects
// it, and the whole frame then goes to the terminal in one write. Standard output stays
// the terminal throughout: nothing else written there lands inside a frame.
class FrameBatch {
 public:
  // `curses`: what curses writes to; standard output itself when it has no descriptor of
  // its own, and then frames are not batched.
  explicit FrameBatch(FILE* curses) : output_(curses), curses_(fileno(curses)) {
    if (curses_ == STDOUT_FILENO || pipe2(pipe_, O_CLOEXEC) != 0) return;
    // Larger than any frame, so that curses never waits for the pipe to drain.
    fcntl(pipe_[1], F_SETPIPE_SZ, kPipeBytes);
    fcntl(pipe_[0], F_SETFL, O_NONBLOCK);
    terminal_ = fcntl(curses_, F_DUPFD_CLOEXEC, 3);
    ok_ = terminal_ >= 0 && fcntl(pipe_[1], F_GETPIPE_SZ) >= kPipeBytes;
  }
  ~FrameBatch() {
    for (int fd : {pipe_[0], pipe_[1], terminal_}) {
      if (fd >= 0) close(fd);
    }
  }
  FrameBatch(const FrameBatch&) = delete;
  FrameBatch& operator=(const FrameBatch&) = delete;

  // The terminal's own descriptor (standard output itself when batching is off).
  int terminal() const { return ok_ ? terminal_ : STDOUT_FILENO; }

  template <typename Draw>
  void Run(Draw draw) {
    if (!ok_) {
      draw();
      return;
    }
    // Close-on-exec as it was made: the programs the Shell item starts do not get it.
    std::fflush(output_);
    dup3(pipe_[1], curses_, O_CLOEXEC);
    draw();
    std::fflush(output_);
    dup3(terminal_, curses_, O_CLOEXEC);
    Forward();
  }

 private:
  static constexpr int kPipeBytes = 1 << 20;

  void Forward() {
    frame_.clear();
    char chunk[16384];
    for (;;) {
      const ssize_t got = read(pipe_[0], chunk, sizeof chunk);
      if (got > 0) {
        frame_.append(chunk, static_cast<size_t>(got));
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      break;
    }
    size_t done = 0;
    while (done < frame_.size()) {
      const ssize_t n = write(terminal_, frame_.data() + done, frame_.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
  }

  FILE* output_;
  int curses_;
  int pipe_[2] = {-1, -1};
  int terminal_ = -1;
  bool ok_ = false;
  std::string frame_;
};

// What curses writes to: a copy of standard output's descriptor, so that a frame can be
// collected without touching standard output; standard output itself when no copy can be
// made.
FILE* OpenOutput() {
  const int fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  FILE* output = fd >= 0 ? fdopen(fd, "w") : nullptr;
  if (output != nullptr) return output;
  if (fd >= 0) close(fd);
  return stdout;
}

void CloseOutput(FILE* output) {
  if (output != stdout) std::fclose(output);
}

enum class Wait { Bytes, Timeout, Interrupted, Ended };

// Marks a key wait for the stop notice.
class KeyWait {
 public:
  explicit KeyWait(FaultRestore& restore) : restore_(restore) { restore_.keyWait = 1; }
  ~KeyWait() { restore_.keyWait = 0; }
  KeyWait(const KeyWait&) = delete;
  KeyWait& operator=(const KeyWait&) = delete;

 private:
  FaultRestore& restore_;
};

class TerminalConsole final : public ConsoleDevice {
 public:
  // `output`: what curses writes to, owned from here on.
  TerminalConsole(SCREEN* screen, FILE* output, ColourDepth depth, bool unicode, GlyphSet glyphs,
                  std::unique_ptr<FaultRestore> restore)
      : screen_(screen),
        output_(output),
        look_(depth, glyphs),
        cursor_(fileno(output)),
        decoder_(unicode),
        size_(TerminalSize()),
        faultRestore_(std::move(restore)),
        batch_(output) {
    faultRestore_->terminal = batch_.terminal();
    exitAction_ = HoldExitAction(ExitStage::Terminal, [this] { Close(); });
    pauseActions_ = HoldPauseActions(
        PauseStage::Terminal, [this] { Suspend(); }, [this] { Resume(); });
    faultAction_ = HoldFaultAction(FaultStage::Terminal, RestoreAfterFault, faultRestore_.get());
    stopNotice_ = HoldStopNotice(RingForDeferredStop, faultRestore_.get());
  }
  ~TerminalConsole() override {
    // Given up before the terminal is restored, as a stop or fault must not restore it again.
    stopNotice_.Release();
    faultAction_.Release();
    pauseActions_.Release();
    exitAction_.Release();
    Close();
    CloseOutput(output_);
  }
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  int ReadByte() override;
  void Beep() override { beep(); }
  void Show(const Screen& screen) override;
  void Update(const Screen& screen) override;
  void Suspend() override;
  void Resume() override;

 private:
  bool Fits() const { return size_.rows >= kMinRows && size_.columns >= kMinColumns; }
  int VisibleRows() const { return size_.rows < kScreenRows ? size_.rows : kScreenRows; }
  bool FollowResize();
  void Draw(bool everything);
  void DrawCell(int column, int row);
  void DrawTooSmall();
  void PlaceCursor();
  Wait WaitForBytes(int timeoutMs);
  void Deliver(PcKey key);
  int TakeByte();
  void Close();

  SCREEN* screen_;
  FILE* output_;
  CellLook look_;
  TerminalCursor cursor_;
  KeyDecoder decoder_;
  std::deque<int> bytes_;  // key bytes decoded and not yet read
  Screen wanted_{};        // the screen the program showed last
  Screen drawn_{};         // what the terminal holds, when drawnValid_
  bool drawnValid_ = false;
  Size size_;
  bool ended_ = false;
  bool open_ = true;
  bool framePending_ = false;  // wanted_ holds changes not drawn yet
  std::chrono::steady_clock::time_point lastFrame_{};
  std::unique_ptr<FaultRestore> faultRestore_;
  FrameBatch batch_;
  ActionHandle exitAction_;
  ActionHandle pauseActions_;
  ActionHandle faultAction_;
  ActionHandle stopNotice_;
};

void TerminalConsole::Show(const Screen& screen) {
  wanted_ = screen;
  FollowResize();
  Draw(false);
  lastFrame_ = {};  // the first update after a key wait is drawn at once
}

// One frame per interval at most while updates follow each other (an operation's progress
// marks): each frame is one refresh, and a frame the interval holds back waits for the
// next update or key wait. The first update after a key wait is drawn at once, so that
// what is shown before a long wait (" Loading..." before a slow read) is seen.
void TerminalConsole::Update(const Screen& screen) {
  wanted_ = screen;
  framePending_ = true;
  if (std::chrono::steady_clock::now() - lastFrame_ >= kFrameInterval) {
    FollowResize();
    Draw(false);
  }
}

// After a resize the terminal's contents are lost: everything is drawn anew.
bool TerminalConsole::FollowResize() {
  const Size now = TerminalSize();
  if (now == size_) return false;
  size_ = now;
  if (is_term_resized(now.rows, now.columns)) resize_term(now.rows, now.columns);
  drawnValid_ = false;
  return true;
}

void TerminalConsole::Draw(bool everything) {
  if (!Fits()) {
    DrawTooSmall();
    return;
  }
  if (everything || !drawnValid_) {
    erase();
    clearok(stdscr, TRUE);
  }
  const bool all = everything || !drawnValid_;
  for (int row = 1; row <= VisibleRows(); ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      if (all || wanted_.at(column, row) != drawn_.at(column, row)) DrawCell(column, row);
    }
  }
  drawn_ = wanted_;
  drawnValid_ = true;
  batch_.Run([this] {
    PlaceCursor();
    refresh();
  });
  framePending_ = false;
  lastFrame_ = std::chrono::steady_clock::now();
}

void TerminalConsole::DrawCell(int column, int row) {
  const cchar_t look = look_.Of(wanted_.at(column, row));
  // The bottom-right cell reports an error (the cursor cannot move past it) but is drawn.
  mvadd_wch(row - 1, column - 1, &look);
}

void TerminalConsole::DrawTooSmall() {
  erase();
  const std::string message = "r5x needs a terminal of at least " + std::to_string(kMinColumns) +
                              " x " + std::to_string(kMinRows) + "; this one is " +
                              std::to_string(size_.columns) + "x" + std::to_string(size_.rows);
  mvaddstr(0, 0, message.c_str());
  addstr(kTooSmallWayOut);
  cursor_.Apply(CursorShape{1, 0}, false);
  drawnValid_ = false;
  refresh();
}

void TerminalConsole::PlaceCursor() {
  const bool onScreen = wanted_.cursorRow >= 1 && wanted_.cursorRow <= VisibleRows() &&
                        wanted_.cursorColumn >= 1 && wanted_.cursorColumn <= kScreenColumns;
  if (onScreen) move(wanted_.cursorRow - 1, wanted_.cursorColumn - 1);
  cursor_.Apply(wanted_.shape, onScreen);
}

int TerminalConsole::ReadByte() {
  if (framePending_) {  // a key wait shows the last frame
    FollowResize();
    Draw(false);
    lastFrame_ = {};
  }
  KeyWait waiting(*faultRestore_);
  for (;;) {
    if (!bytes_.empty()) return TakeByte();
    StopIfRequested();
    TakeDeferredStop();  // no operation runs while a key is awaited
    if (auto key = decoder_.Next(ended_)) {
      Deliver(*key);
      continue;
    }
    if (ended_) return kInputEnded;
    const bool escapePending = decoder_.Pending();
    const Wait wait = WaitForBytes(escapePending ? kEscapeDelayMs : kPollMs);
    if (wait == Wait::Timeout && escapePending) {
      if (auto key = decoder_.Next(true)) Deliver(*key);
    }
    if (FollowResize()) Draw(true);
  }
}

int TerminalConsole::TakeByte() {
  const int byte = bytes_.front();
  bytes_.pop_front();
  return byte;
}

// While the terminal is too small the user cannot see what a key would do: keys typed
// then are dropped, but for q, which leaves as the end of the input does (every dialog
// closes, the program quits; a key is only awaited where the adapter is idle).
void TerminalConsole::Deliver(PcKey key) {
  if (!Fits()) {
    if (key.ch == 'q' || key.ch == 'Q') ended_ = true;
    return;
  }
  bytes_.push_back(key.ch);
  if (key.ch == 0) bytes_.push_back(key.scan);
}

Wait TerminalConsole::WaitForBytes(int timeoutMs) {
  pollfd input{STDIN_FILENO, POLLIN, 0};
  const int ready = poll(&input, 1, timeoutMs);
  if (ready == 0) return Wait::Timeout;
  if (ready < 0 && (errno == EINTR || errno == EAGAIN)) return Wait::Interrupted;
  if (ready > 0 && !(input.revents & POLLNVAL)) {
    char buffer[256];
    const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
    if (got > 0) {
      decoder_.Push(std::string_view(buffer, static_cast<size_t>(got)));
      return Wait::Bytes;
    }
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return Wait::Interrupted;
  }
  ended_ = true;  // end of file, hang-up, or a read error: no key will come again
  return Wait::Ended;
}

void TerminalConsole::Suspend() {
  if (!open_) return;
  if (framePending_) Draw(false);
  cursor_.Restore();
  def_prog_mode();
  endwin();
}

void TerminalConsole::Resume() {
  if (!open_) return;
  StopUntilForeground();  // the full screen needs the terminal
  reset_prog_mode();
  FollowResize();
  Draw(true);
}

void TerminalConsole::Close() {
  if (!open_) return;
  open_ = false;
  cursor_.Restore();
  endwin();
  delscreen(screen_);
}
}  // namespace

std::unique_ptr<ConsoleDevice> OpenTerminalConsole(std::string& error) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    error = "standard input and output must be a terminal";
    return nullptr;
  }
  // Started in the background (`r5x &`), the program waits stopped for `fg`: setting the
  // keyboard mode from there would only raise SIGTTOU, again and again.
  StopUntilForeground();
  std::setlocale(LC_ALL, "");
  std::setlocale(LC_NUMERIC, "C");  // only the character set matters; numbers stay plain
  const GlyphSet glyphs = ChooseGlyphs();
  auto restore = std::make_unique<FaultRestore>();
  restore->haveMode = tcgetattr(STDIN_FILENO, &restore->shellMode) == 0;
  FILE* output = OpenOutput();
  SCREEN* screen = newterm(nullptr, output, stdin);
  if (screen == nullptr) {
    CloseOutput(output);
    const char* term = std::getenv("TERM");
    error = term != nullptr && *term != 0
                ? std::string("cannot start the terminal of type '") + term + "'"
                : "TERM is not set; set it to the terminal's type, e.g. TERM=xterm-256color";
    return nullptr;
  }
  set_term(screen);
  // A terminal without cursor addressing (such as "dumb") cannot show a full screen.
  const char* cursorAddress = tigetstr("cup");
  if (cursorAddress == nullptr || cursorAddress == reinterpret_cast<char*>(-1)) {
    const char* term = std::getenv("TERM");
    error =
        std::string("the terminal of type '") + (term ? term : "") + "' cannot place the cursor";
    endwin();
    delscreen(screen);
    CloseOutput(output);
    return nullptr;
  }
  SetKeyboardMode();
  typeahead(-1);  // keys are read here, not by curses: it must not wait for them
  const ColourDepth depth = SetUpColours();
  for (const char* capability : {"sgr0", "cnorm", "rmcup"}) restore->Append(capability);
  return std::make_unique<TerminalConsole>(screen, output, depth, Utf8Locale(), glyphs,
                                           std::move(restore));
}

}  // namespace r5x
