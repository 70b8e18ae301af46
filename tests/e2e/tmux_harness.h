#pragma once
// Runs a command in a detached tmux session, as a person at a real terminal would: keys
// go in as the raw bytes a terminal sends, and the pane is read back as text and as
// coloured cells. Each session has its own tmux server and scratch folder, both
// removed with it.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One character cell of the pane with the colours tmux reports for it: 0 to 255 for an
// indexed colour (0-7 normal, 8-15 bright), -1 for the terminal's default.
struct PaneCell {
  std::string text = " ";  // the character, UTF-8
  int fg = -1;
  int bg = -1;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  bool lineDrawing = false;  // shown from the DEC line drawing set: "l" is a corner
};

using PaneRow = std::vector<PaneCell>;

// Splits tmux's `capture-pane -p -e` output into rows of cells: SGR colour and style
// changes apply from where they stand (they carry on across lines), as do the shifts
// to and from the line drawing set (SO and SI, or ESC ( 0 and ESC ( B); other escape
// sequences are skipped. Rows are padded with default blanks to `columns`.
std::vector<PaneRow> ParseCapture(std::string_view capture, int columns);

// The characters of `length` cells from the 1-based column (fewer past the row's end).
std::string CellText(const PaneRow& row, int column, int length);

class TmuxSession {
 public:
  struct Options {
    int columns = 80;
    int rows = 24;
    // Set in the command's environment on top of TERM=xterm-256color and LANG=C.UTF-8.
    std::vector<std::pair<std::string, std::string>> env;
    // Runs the command under a job-control shell (its own process group in the
    // terminal's foreground), as an interactive shell would. Without it the command runs
    // in a group of its own in the foreground too, but nothing takes the terminal back
    // when it stops: a test continues it with SIGCONT.
    bool jobControl = false;
    // Runs the command in the pane shell's own process group instead, as
    // `tmux new-session "r5x"` does: the group is orphaned, no shell would continue a stop.
    bool orphaned = false;
  };

  static bool Available();  // tmux can be run and a pseudo-terminal opened
  // Why a session cannot be had here ("" when it can): tmux missing, no pseudo-terminal.
  static std::string Unavailable();

  // Starts the program with its arguments in a new session. It runs inside a small
  // script that records the terminal's mode before and after it, its process id and its
  // exit code.
  TmuxSession(const std::vector<std::string>& command, const Options& options);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  bool started() const { return started_; }
  const std::string& error() const { return error_; }

  // Sends raw bytes to the pane, as typed.
  void SendBytes(std::string_view bytes);
  void Resize(int columns, int rows);
  // Sends a signal to the program (not to tmux or the script); false when it is not
  // known to run.
  bool Signal(int signal);
  // The program's process id; 0 while it is not known.
  int pid() const;
  // Closes the pane as a terminal that goes away does; the script itself carries on and
  // records the program's exit code.
  void HangUp();

  // The pane's rows as text (trailing blanks kept up to the pane width).
  std::vector<std::string> Text();
  std::string TextAll();  // the rows joined with newlines, for failure messages
  std::vector<PaneRow> Cells();
  // A tmux format evaluated for the pane, e.g. "#{alternate_on}".
  std::string Query(const std::string& format);

  // Polls the pane until `text` shows anywhere (or `done` holds); false on timeout.
  bool WaitForText(std::string_view text, std::chrono::milliseconds timeout = kTimeout);
  bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = kTimeout);
  // The command's exit code once it ended; nullopt on timeout.
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout = kTimeout);
  // `stty -g` before the command ran and after it ended (after WaitForExit).
  std::string TerminalModeBefore() const;
  std::string TerminalModeAfter() const;

  static constexpr std::chrono::milliseconds kTimeout{15000};
  // What the script prints before and after the command, to see the screen come back.
  static constexpr std::string_view kBeforeMarker = "--- before the command ---";
  static constexpr std::string_view kAfterMarker = "--- after the command ---";

 private:
  std::string Tmux(const std::vector<std::string>& args, int* status = nullptr) const;
  std::string FileText(const std::string& name) const;
  bool Release(std::chrono::milliseconds timeout);

  std::string dir_;  // scratch folder: socket, config, exit code, terminal modes
  int columns_ = 80;
  bool started_ = false;
  std::string error_;
};

// Why `ptmx` (the pseudo-terminal master, /dev/ptmx) cannot give a pseudo-terminal; "" when
// it can. Without one tmux cannot start a session, and each test would only time out.
std::string PseudoTerminalUnavailable(const std::string& ptmx);

#define SKIP_WITHOUT_TMUX() \
  if (const std::string why = TmuxSession::Unavailable(); !why.empty()) GTEST_SKIP() << why
