/*
 * Runs a program in a private tmux server and reads back what its terminal shows. The constructor
 * makes a scratch folder and starts a detached session whose shell script runs the program; files
 * in that folder bring back the process id, the exit status and the terminal modes. The script
 * stops twice at a pipe: the constructor lets it past the first stop once the opening marker
 * shows, and the destructor tries to let it past the second before it kills the server and deletes
 * the folder. Keys and captures are separate tmux commands, and waits poll the pane or the folder.
 * ParseCapture turns a styled capture into cells with text, colours and attributes.
 */
#include "e2e/tmux_harness.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {
// One fixed name is enough, since each session has its own socket and therefore its own server.
constexpr std::string_view kSession = "r5x";
constexpr auto kPollInterval = std::chrono::milliseconds(50);

// Runs a program with arguments; its standard output is returned and its exit status
// stored. Standard input and error go to /dev/null.
std::string RunAndCapture(const std::vector<std::string>& argv, int* status) {
  // The status is -1 when there is no pipe or a signal ended the program, and 127 when it could
  // not be executed.
  int pipeFds[2];
  if (pipe(pipeFds) != 0) {
    if (status) *status = -1;
    return {};
  }
  const pid_t pid = fork();
  if (pid == 0) {
    const int devNull = open("/dev/null", O_RDWR);
    dup2(devNull, STDIN_FILENO);
    dup2(pipeFds[1], STDOUT_FILENO);
    dup2(devNull, STDERR_FILENO);
    close(pipeFds[0]);
    close(pipeFds[1]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Leaves without running the exit handlers or flushing the buffers inherited from the test
    // process.
    _exit(127);
  }
  // While the parent held this write end open, the read loop below would never see the end of the
  // output.
  close(pipeFds[1]);
  std::string out;
  char buffer[4096];
  ssize_t got;
  while ((got = read(pipeFds[0], buffer, sizeof buffer)) > 0) out.append(buffer, size_t(got));
  close(pipeFds[0]);
  int wstatus = 0;
  // Waiting comes after reading: a program that had filled the pipe would block, and a parent
  // waiting first would block with it.
  waitpid(pid, &wstatus, 0);
  if (status) *status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  return out;
}

// Quotes a word for the POSIX shell.
std::string Quote(std::string_view word) {
  // Inside single quotes only the quote itself is special; it closes the string, adds an escaped
  // quote and opens it again, so it's becomes 'it'\''s'.
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Length of the UTF-8 character that starts with this byte.
size_t Utf8Length(unsigned char lead) {
  // The tests run from the highest lead byte down. A stray continuation byte (0x80 to 0xBF) falls
  // through to 1, so parsing still moves on.
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// Applies one SGR sequence's parameters to the current cell style.
void ApplySgr(std::string_view params, PaneCell& style) {
  // Missing numbers count as 0, so an empty parameter list gives {0}, a reset. For "1;38;5;11" the
  // list is {1, 38, 5, 11}: bold on, then foreground 11.
  std::vector<int> p;
  std::string number;
  for (char c : params) {
    if (c == ';' || c == ':') {
      p.push_back(number.empty() ? 0 : std::atoi(number.c_str()));
      number.clear();
    } else {
      number += c;
    }
  }
  p.push_back(number.empty() ? 0 : std::atoi(number.c_str()));
  for (size_t i = 0; i < p.size(); ++i) {
    const int v = p[i];
    if (v == 0) {
      style = PaneCell{};
    } else if (v == 1) {
      style.bold = true;
    } else if (v == 22) {
      style.bold = false;
    } else if (v == 5) {
      style.blink = true;
    } else if (v == 25) {
      style.blink = false;
    } else if (v == 7) {
      style.reverse = true;
    } else if (v == 27) {
      style.reverse = false;
    } else if (v >= 30 && v <= 37) {
      style.fg = v - 30;
    } else if (v >= 90 && v <= 97) {
      // Bright colours follow the eight normal ones: 93 becomes 11.
      style.fg = v - 90 + 8;
    } else if (v == 39) {
      // -1 stands for the terminal's default colour.
      style.fg = -1;
    } else if (v >= 40 && v <= 47) {
      style.bg = v - 40;
    } else if (v >= 100 && v <= 107) {
      style.bg = v - 100 + 8;
    } else if (v == 49) {
      style.bg = -1;
    } else if ((v == 38 || v == 48) && i + 1 < p.size()) {
      int& target = v == 38 ? style.fg : style.bg;
      if (p[i + 1] == 5 && i + 2 < p.size()) {
        target = p[i + 2];
        // The index must be skipped too, or it would be taken for an attribute: the 1 in 48;5;1
        // would turn on bold.
        i += 2;
      } else if (p[i + 1] == 2) {
        target = -2;  // a direct colour: no index
        // Together with the loop's own step this passes the five values of 38;2;r;g;b.
        i += 4;
      }
    }
  }
}

// Skips an escape sequence at `i` (the ESC); SGR sequences change the style.
size_t TakeEscape(std::string_view s, size_t i, PaneCell& style) {
  // The result is the index after the sequence. It can lie past the end when the capture breaks
  // off inside one, so the caller must compare it with the size before reading.
  if (i + 1 >= s.size()) return s.size();
  if (s[i + 1] == '[') {
    // A control sequence runs to its first byte from 0x40 to 0x7E. For ESC [ 1 ; 3 3 m that is the
    // m, and "1;33" goes to ApplySgr; sequences with another final byte are skipped without
    // effect.
    size_t j = i + 2;
    while (j < s.size() && !(s[j] >= 0x40 && s[j] <= 0x7E)) ++j;
    if (j < s.size() && s[j] == 'm') ApplySgr(s.substr(i + 2, j - i - 2), style);
    return j + 1;
  }
  if (s[i + 1] == ']') {  // operating system command, up to BEL or ESC backslash
    size_t j = i + 2;
    while (j < s.size() && s[j] != '\a' && !(s[j] == '\x1b' && j + 1 < s.size())) ++j;
    // BEL is one byte to step over, ESC backslash is two.
    return j < s.size() && s[j] == '\a' ? j + 1 : j + 2;
  }
  if (s[i + 1] >= 0x20 && s[i + 1] <= 0x2F) {  // ESC ( 0 and its kin
    size_t j = i + 1;
    while (j < s.size() && s[j] >= 0x20 && s[j] <= 0x2F) ++j;
    // ESC ( 0 selects the line drawing set and any other final byte, such as B, leaves it.
    if (s[i + 1] == '(' && j < s.size()) style.lineDrawing = s[j] == '0';
    return j + 1;
  }
  return i + 2;
}
}  // namespace

std::vector<PaneRow> ParseCapture(std::string_view capture, int columns) {
  // Starts with one open row, which is dropped again if nothing goes into it, so an empty capture
  // gives no rows. The style is kept across newlines, because a sequence holds until another one
  // changes it.
  std::vector<PaneRow> rows(1);
  PaneCell style;
  size_t i = 0;
  while (i < capture.size()) {
    const auto c = static_cast<unsigned char>(capture[i]);
    if (c == 0x1B) {
      i = TakeEscape(capture, i, style);
    } else if (c == 0x0E || c == 0x0F) {  // shift out to line drawing, and back
      style.lineDrawing = c == 0x0E;
      ++i;
    } else if (c == '\n') {
      rows.emplace_back();
      ++i;
    } else {
      const size_t length = Utf8Length(c);
      // The cell is a copy of the running style plus its own character, so later sequences do not
      // alter it.
      PaneCell cell = style;
      cell.text = std::string(capture.substr(i, length));
      rows.back().push_back(cell);
      i += length;
    }
  }
  if (rows.back().empty()) rows.pop_back();  // the final newline
  for (auto& row : rows) {
    // Short rows are filled up with default cells so that each column can be indexed; longer rows
    // are left as they are.
    if (static_cast<int>(row.size()) < columns) row.resize(static_cast<size_t>(columns));
  }
  return rows;
}

// Columns count from 1. The text stops at the end of the row, and a start column below 1 gives an
// empty string.
std::string CellText(const PaneRow& row, int column, int length) {
  std::string text;
  for (int c = column; c < column + length && c >= 1 && c <= static_cast<int>(row.size()); ++c) {
    text += row[static_cast<size_t>(c - 1)].text;
  }
  return text;
}

bool TmuxSession::Available() { return Unavailable().empty(); }

// Returns the reason why sessions cannot run, or an empty string when they can. A missing tmux
// shows up as status 127 from RunAndCapture.
std::string TmuxSession::Unavailable() {
  int status = -1;
  RunAndCapture({"tmux", "-V"}, &status);
  if (status != 0) return "tmux is not installed";
  return PseudoTerminalUnavailable("/dev/ptmx");
}

std::string PseudoTerminalUnavailable(const std::string& ptmx) {
  // O_NOCTTY keeps the terminal from becoming the test's controlling terminal.
  const int fd = ::open(ptmx.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    return "no pseudo-terminal can be opened (" + ptmx + ": " + std::strerror(errno) +
           "), so tmux cannot run a session";
  }
  ::close(fd);
  return "";
}

TmuxSession::TmuxSession(const std::vector<std::string>& command, const Options& options)
    : columns_(options.columns) {
  // mkdtemp writes the final name over the X's, so this has to be a writable array.
  char pattern[] = "/tmp/r5x-tmux-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    error_ = "cannot make a scratch folder";
    return;
  }
  // Set only once the folder exists; an empty dir_ tells the destructor that there is nothing to
  // clean up.
  dir_ = pattern;
  // The temporary stream closes at the end of the statement, so the settings are on disk before
  // tmux starts. Without the status line the program gets all the rows asked for.
  std::ofstream(dir_ + "/tmux.conf") << "set -g status off\n"
                                        "set -g remain-on-exit on\n"
                                        "set -g default-terminal xterm-256color\n"
                                        "set -g default-shell /bin/sh\n"
                                        "set -g history-limit 0\n";
  std::string env = "env TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8";
  // Added after the defaults, and env lets the later value win, so a test can replace TERM or the
  // locale.
  for (const auto& [name, value] : options.env) env.append(" ").append(Quote(name + "=" + value));
  const std::string d = Quote(dir_);
  // The program replaces a shell that wrote down its process id. Without a job-control
  // shell it runs as a job in the terminal's foreground all the same, as from an
  // interactive shell: its group is not orphaned, so a job-control stop is taken.
  std::string program =
      options.jobControl || options.orphaned ? "" : Quote(R5X_FOREGROUND_JOB) + " ";
  // The first word after the sh -c script becomes $0, the pid file, and the rest becomes "$@", the
  // command. exec keeps the process id, so the number written is the program's own.
  program += "sh -c 'echo $$ > \"$0\"; exec \"$@\"' " + Quote(dir_ + "/pid");
  for (const auto& word : command) program.append(" ").append(Quote(word));
  // The script waits at the "go" pipe until the pane shows the first marker (tmux may
  // lose what a program prints while the pane is still being set up), and again at the
  // end, so that the pane stays alive to be looked at.
  const std::string go = "read _ < " + d + "/go";
  // The traps let the script outlive a hang-up and still record the status; a trapped signal,
  // unlike an ignored one, goes back to its default in the programs it starts. The status is
  // written to exit.tmp and renamed after mode.after is complete, so once exit exists both files
  // can be read whole.
  const std::string script =
      std::string(options.jobControl ? "set -m; " : "") + "trap : INT QUIT HUP; printf '%s\\n' " +
      Quote(kBeforeMarker) + "; stty -g > " + d + "/mode.before; " + go + "; " + env + " " +
      program + "; echo $? > " + d + "/exit.tmp; stty -g > " + d + "/mode.after; mv " + d +
      "/exit.tmp " + d + "/exit; printf '%s\\n' " + Quote(kAfterMarker) + "; " + go;
  // Has to exist before the session starts, since the script opens it.
  if (mkfifo((dir_ + "/go").c_str(), 0600) != 0) {
    error_ = "cannot make the go pipe";
    return;
  }
  int status = -1;
  Tmux({"new-session", "-d", "-s", std::string(kSession), "-x", std::to_string(options.columns),
        "-y", std::to_string(options.rows), script},
       &status);
  if (status != 0) {
    error_ = "tmux new-session failed";
    return;
  }
  if (!WaitForText(kBeforeMarker) || !Release(kTimeout)) {
    error_ = "the session's script did not start";
    return;
  }
  // Stays false on each early return above, with the reason in error_. True means that the program
  // was let go, not that it has drawn anything yet.
  started_ = true;
}

// Lets the script on past its wait at the go pipe.
bool TmuxSession::Release(std::chrono::milliseconds timeout) {
  return WaitUntil(
      [&] {
        // A blocking open would wait for a reader and the timeout would not be looked at; with
        // O_NONBLOCK it fails at once and WaitUntil tries again.
        const int fd = open((dir_ + "/go").c_str(), O_WRONLY | O_NONBLOCK);
        if (fd < 0) return false;  // no reader waiting yet
        const bool written = write(fd, "\n", 1) == 1;
        close(fd);
        return written;
      },
      timeout);
}

TmuxSession::~TmuxSession() {
  if (dir_.empty()) return;
  // A zero timeout still makes one attempt, which frees a script waiting at its end. If the
  // program is still running there is no reader, and kill-server ends the session.
  Release(std::chrono::milliseconds(0));
  Tmux({"kill-server"});
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::string TmuxSession::Tmux(const std::vector<std::string>& args, int* status) const {
  // The socket and configuration of its own keep the session apart from a tmux server the user may
  // be running.
  std::vector<std::string> argv = {"tmux", "-S", dir_ + "/socket", "-f", dir_ + "/tmux.conf"};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunAndCapture(argv, status);
}

void TmuxSession::SendBytes(std::string_view bytes) {
  // With -H the arguments are hexadecimal byte values, not key names: ESC [ A goes out as 1b 5b
  // 41.
  std::vector<std::string> args = {"send-keys", "-t", std::string(kSession), "-H"};
  // The unsigned type matters: a negative char would print as more than two digits and not fit the
  // buffer.
  for (unsigned char c : bytes) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", c);
    args.emplace_back(hex);
  }
  Tmux(args);
}

void TmuxSession::Resize(int columns, int rows) {
  // Cells pads rows to this width, so it must follow the window.
  columns_ = columns;
  Tmux({"resize-window", "-t", std::string(kSession), "-x", std::to_string(columns), "-y",
        std::to_string(rows)});
}

void TmuxSession::HangUp() { Tmux({"kill-session", "-t", std::string(kSession)}); }

int TmuxSession::pid() const { return std::atoi(FileText("pid").c_str()); }

bool TmuxSession::Signal(int signal) {
  const int pid = this->pid();
  // A missing pid file reads as 0, and kill with 0 would signal the test's own process group. Once
  // the exit file exists the id may belong to another process.
  if (pid <= 0 || std::filesystem::exists(dir_ + "/exit")) return false;
  return kill(pid, signal) == 0;
}

std::vector<std::string> TmuxSession::Text() {
  // -N keeps trailing blanks, which matter to tests that look for padded text.
  return SplitLines(Tmux({"capture-pane", "-p", "-N", "-t", std::string(kSession)}));
}

std::string TmuxSession::TextAll() {
  std::string all;
  for (const auto& line : Text()) all += line + "\n";
  return all;
}

std::vector<PaneRow> TmuxSession::Cells() {
  // -e adds the escape sequences from which ParseCapture takes colours and attributes.
  return ParseCapture(Tmux({"capture-pane", "-p", "-N", "-e", "-t", std::string(kSession)}),
                      columns_);
}

std::string TmuxSession::Query(const std::string& format) {
  std::string out = Tmux({"display-message", "-p", "-t", std::string(kSession), format});
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

bool TmuxSession::WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Checked before the deadline, so the condition is tried at least once, and once more after
    // the last sleep.
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
}

bool TmuxSession::WaitForText(std::string_view text, std::chrono::milliseconds timeout) {
  return WaitUntil(
      [&] {
        // Lines are searched one by one, so text that wraps onto a second row is not found.
        for (const auto& line : Text()) {
          if (line.find(text) != std::string::npos) return true;
        }
        return false;
      },
      timeout);
}

std::optional<int> TmuxSession::WaitForExit(std::chrono::milliseconds timeout) {
  // No value means that the time ran out, which a caller can tell from each real exit status.
  if (!WaitUntil([&] { return std::filesystem::exists(dir_ + "/exit"); }, timeout)) {
    return std::nullopt;
  }
  return std::atoi(FileText("exit").c_str());
}

std::string TmuxSession::FileText(const std::string& name) const {
  // A file that does not exist yet gives an empty string.
  std::ifstream in(dir_ + "/" + name);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string TmuxSession::TerminalModeBefore() const { return FileText("mode.before"); }
// Empty until the program has ended; wait for the exit before comparing it with the mode before.
std::string TmuxSession::TerminalModeAfter() const { return FileText("mode.after"); }
