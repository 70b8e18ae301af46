// Signals in the middle of a programming run on the simulated board, through the real
// binary: a stop signal leaves the adapter safe, the image written and the terminal
// restored; a job-control stop waits for the operation to end; a fault leaves the adapter
// off and the process dies of it; the keys that would be signals are only keys.

#include <gtest/gtest.h>

#include <array>
#include <charconv>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include "e2e/r5x_terminal.h"
#include "records/latch_decoder.h"

using namespace r5x;

namespace {

// Replays the port writes of a trace into the five latch values, as the board takes
// them: a latch takes the data register when control bit 2 rises while its select value
// (bits 0, 1, 3) stands on the control register.
struct LatchReplay {
  std::array<int, 5> latch{-1, -1, -1, -1, -1};
  int data = 0;
  int control = 0;
  int progPulses = 0;  // ALE/PROG (latch 1 bit 7) back high after a low

  void Line(const std::string& line) {
    std::istringstream in(line);
    std::string dir, reg, value;
    in >> dir >> reg >> value;
    int v = 0;
    // A trace cut off in the middle of a line (a process stopped unflushed) ends there.
    const auto parsed = std::from_chars(value.data(), value.data() + value.size(), v, 16);
    if (dir != "out" || value.empty() || parsed.ec != std::errc{}) return;
    if (reg == "data") data = v;
    if (reg != "control") return;
    const int k = ClockedLatch(static_cast<uint8_t>(control), static_cast<uint8_t>(v));
    if (k != 0) {
      if (k == 1 && latch[0] >= 0 && !(latch[0] & 0x80) && (data & 0x80)) ++progPulses;
      latch[k - 1] = data;
    }
    control = v;
  }
};

LatchReplay ReplayTrace(const std::string& trace) {
  LatchReplay replay;
  std::ifstream in(trace);
  for (std::string line; std::getline(in, line);) replay.Line(line);
  return replay;
}

// The adapter as the last latch writes of the trace left it.
void ExpectAdapterSafe(const LatchReplay& replay) {
  const int latch1 = replay.latch[0], latch3 = replay.latch[2], latch4 = replay.latch[3];
  EXPECT_TRUE(latch1 & 0x40) << "programming voltage still on";
  EXPECT_TRUE(latch1 & 0x80) << "ALE/PROG low";
  EXPECT_TRUE(latch3 & 0x20) << "Enable A on";
  EXPECT_TRUE(latch4 & 0x08) << "data drive on";
  EXPECT_TRUE(latch4 & 0x40) << "Enable B on";
}

// The state letter of /proc/PID/stat ('T' stopped, 'S' sleeping...); 0 when gone.
char ProcessState(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : 0;
}

// Whether the process leads its own process group and that group owns the terminal, as
// under a job-control shell.
bool OwnForegroundGroup(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream fields(stat.substr(close + 2));
  std::string state;
  long ppid = 0, pgrp = 0, session = 0, tty = 0, tpgid = 0;
  fields >> state >> ppid >> pgrp >> session >> tty >> tpgid;
  return pgrp == pid && tpgid == pgrp;
}

// The first child of a process (the program strace runs); 0 when none.
int ChildPid(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  int child = 0;
  in >> child;
  return child;
}

bool ToolAvailable(const std::string& tool) {
  return std::system((tool + " -V > /dev/null 2>&1").c_str()) == 0;
}

std::vector<uint8_t> Firmware(size_t size) {
  std::vector<uint8_t> data(size);
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i & 0x7F);  // no FF
  return data;
}

// A real-time run on the simulated board with a trace, started on the main screen.
class SignalRun : public ::testing::Test {
 protected:
  void SetUp() override { SKIP_WITHOUT_TMUX(); }

  void Start(size_t bytes, std::vector<std::string> wrapper = {},
             TmuxSession::Options options = {}) {
    data = Firmware(bytes);
    WriteText(dir.File("fw.hex"), IntelHex(data));
    std::vector<std::string> command = wrapper;
    for (const std::string& word : R5x({"--simulate", "--image=" + image, "--trace=" + trace})) {
      command.push_back(word);
    }
    s = std::make_unique<TmuxSession>(command, options);
    ASSERT_TRUE(s->started()) << s->error();
    ASSERT_TRUE(s->WaitForText("Programmer with adapter R5X")) << s->TextAll();
  }

  // Loads the file and starts Program; returns once a few bytes have gone in (the trace
  // grows by some kilobytes a byte).
  void ProgramUntilMidRun() {
    ASSERT_TRUE(LoadThroughFileMenu(*s, dir.File("fw.hex")));
    ASSERT_TRUE(StartProgramming(*s));
    ASSERT_TRUE(s->WaitUntil(
        [&] {
          std::error_code ec;
          return std::filesystem::file_size(trace, ec) > 100000 && !ec;
        },
        std::chrono::seconds(30)));
  }

  ScratchDir dir;
  const std::string image = dir.File("chip.bin");
  const std::string trace = dir.File("trace.log");
  std::vector<uint8_t> data;
  std::unique_ptr<TmuxSession> s;
};

TEST(SafeStop, SignalDuringProgrammingLeavesTheAdapterSafeAndTheImageWritten) {
  SKIP_WITHOUT_TMUX();
  ScratchDir dir;
  std::vector<uint8_t> data(600);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i & 0x7F);
  WriteText(dir.File("fw.hex"), IntelHex(data));
  const std::string image = dir.File("chip.bin");
  const std::string trace = dir.File("trace.log");

  // Real time: a byte takes about 45 ms at the start delay, so the run lasts half a minute.
  TmuxSession s(R5x({"--simulate", "--image=" + image, "--trace=" + trace}), {});
  ASSERT_TRUE(s.started()) << s.error();
  ASSERT_TRUE(s.WaitForText("Programmer with adapter R5X")) << s.TextAll();
  ASSERT_TRUE(LoadThroughFileMenu(s, dir.File("fw.hex")));
  ASSERT_TRUE(StartProgramming(s));

  // Let a few bytes go in: the trace grows by some kilobytes a byte.
  ASSERT_TRUE(s.WaitUntil(
      [&] {
        std::error_code ec;
        return std::filesystem::file_size(trace, ec) > 200000 && !ec;
      },
      std::chrono::seconds(30)));
  ASSERT_TRUE(s.Signal(SIGTERM));
  const std::optional<int> code = s.WaitForExit();
  ASSERT_TRUE(code.has_value()) << s.TextAll();
  EXPECT_EQ(*code, 128 + SIGTERM);
  EXPECT_EQ(s.TerminalModeAfter(), s.TerminalModeBefore());

  // The last latch values the board took.
  ExpectAdapterSafe(ReplayTrace(trace));

  // The image holds what was programmed before the stop and nothing else.
  const std::vector<uint8_t> chip = ReadBytes(image);
  ASSERT_EQ(chip.size(), 4096u);
  EXPECT_EQ(chip[0], data[0]);
  EXPECT_EQ(chip[1], data[1]);
  size_t programmed = 0;
  while (programmed < data.size() && chip[programmed] == data[programmed]) ++programmed;
  EXPECT_LT(programmed, data.size()) << "the run was not cut short";
  for (size_t i = programmed + 1; i < chip.size(); ++i) ASSERT_EQ(chip[i], 0xFF) << i;
}

// Every catchable signal that would end the process gets the safe stop, not only TERM.
TEST_F(SignalRun, EveryEndingSignalMidRunGivesTheSafeStop) {
  const int signals[] = {SIGUSR1, SIGALRM, SIGXCPU, SIGPIPE, SIGRTMIN + 1};
  for (int signal : signals) {
    Start(400);
    ProgramUntilMidRun();
    ASSERT_TRUE(s->Signal(signal));
    EXPECT_EQ(s->WaitForExit(), 128 + signal) << signal;
    EXPECT_EQ(s->TerminalModeAfter(), s->TerminalModeBefore()) << signal;
    const LatchReplay replay = ReplayTrace(trace);
    ExpectAdapterSafe(replay);
    EXPECT_LT(replay.progPulses, static_cast<int>(data.size())) << "the run was not cut short";
    const std::vector<uint8_t> chip = ReadBytes(image);
    ASSERT_EQ(chip.size(), 4096u) << signal;
    EXPECT_EQ(chip[0], data[0]) << "the image was not written back";
  }
}

// A job-control stop from outside waits for the operation to end: the process stops
// with the run complete and the adapter idle, gives the terminal back while stopped, and
// after SIGCONT shows exactly the screen it would have shown without the stop.
TEST_F(SignalRun, OutsideStopMidRunIsTakenAfterTheOperationAndTheScreenComesBack) {
  Start(60);
  ProgramUntilMidRun();
  ASSERT_TRUE(s->Signal(SIGTSTP));
  ASSERT_TRUE(s->WaitUntil([&] { return ProcessState(s->pid()) == 'T'; }, std::chrono::seconds(30)))
      << s->TextAll();
  // The trace is complete while stopped: every byte was programmed, the adapter is off.
  const LatchReplay replay = ReplayTrace(trace);
  EXPECT_EQ(replay.progPulses, static_cast<int>(data.size()));
  ExpectAdapterSafe(replay);
  EXPECT_TRUE(s->WaitUntil([&] { return s->Query("#{alternate_on}") == "0"; }));
  EXPECT_NE(s->TextAll().find(TmuxSession::kBeforeMarker), std::string::npos) << s->TextAll();

  ASSERT_TRUE(s->Signal(SIGCONT));
  ASSERT_TRUE(s->WaitForText(" Verify Ok")) << s->TextAll();
  ASSERT_TRUE(s->WaitUntil([&] { return s->Query("#{alternate_on}") == "1"; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the whole frame is in
  const std::vector<PaneRow> resumed = s->Cells();
  const std::string resumedCursor = s->Query("#{cursor_x},#{cursor_y},#{cursor_flag}");

  // The same run without a stop, to its same key wait.
  TmuxSession reference(R5x({"--simulate", "--instant"}), {});
  ASSERT_TRUE(reference.started()) << reference.error();
  ASSERT_TRUE(reference.WaitForText("Programmer with adapter R5X"));
  ASSERT_TRUE(LoadThroughFileMenu(reference, dir.File("fw.hex")));
  ASSERT_TRUE(StartProgramming(reference));
  ASSERT_TRUE(reference.WaitForText(" Verify Ok")) << reference.TextAll();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::vector<PaneRow> expected = reference.Cells();
  ASSERT_EQ(resumed.size(), expected.size());
  // A blank cell's foreground is not seen, and a terminal may clear in any foreground.
  int differing = 0;
  std::string first;
  for (size_t row = 0; row < expected.size(); ++row) {
    for (size_t column = 0; column < expected[row].size(); ++column) {
      const PaneCell &got = resumed[row].at(column), &want = expected[row][column];
      const bool seen = want.text != " ";
      const bool same = got.text == want.text && got.bg == want.bg && got.reverse == want.reverse &&
                        (!seen || (got.fg == want.fg && got.bold == want.bold));
      if (!same && differing++ == 0) {
        first = "row " + std::to_string(row + 1) + " column " + std::to_string(column + 1);
      }
    }
  }
  EXPECT_EQ(differing, 0) << "first at " << first << "\n" << s->TextAll();
  EXPECT_EQ(resumedCursor, reference.Query("#{cursor_x},#{cursor_y},#{cursor_flag}"));

  s->SendBytes(term::Enter);  // the program goes on as before
  ASSERT_TRUE(s->WaitUntil([&] { return s->TextAll().find("Verify") == std::string::npos; }));
  ASSERT_TRUE(s->Signal(SIGTERM));
  EXPECT_EQ(s->WaitForExit(), 128 + SIGTERM);
}

// The terminal's other two stop signals, sent from outside mid-run under a job-control
// shell, wait for the operation to end as SIGTSTP does: when the shell sees the job stop,
// every byte is programmed, the adapter is off and the terminal is given back. They start
// at their default action (a shell or a terminal multiplexer may have left them ignored),
// which would stop the process at once.
TEST_F(SignalRun, TerminalStopSignalsFromOutsideWaitForTheOperation) {
  for (int signal : {SIGTTIN, SIGTTOU}) {
    TmuxSession::Options options;
    options.jobControl = true;
    Start(40, {"env", "--default-signal=TTIN,TTOU"}, options);
    ASSERT_TRUE(OwnForegroundGroup(s->pid())) << "no job control";
    ProgramUntilMidRun();
    const int program = s->pid();
    ASSERT_TRUE(s->Signal(signal));
    // The shell goes on once the job has stopped.
    ASSERT_TRUE(s->WaitForExit().has_value()) << s->TextAll();
    EXPECT_EQ(ProcessState(program), 'T');
    const LatchReplay replay = ReplayTrace(trace);
    EXPECT_EQ(replay.progPulses, static_cast<int>(data.size())) << sigabbrev_np(signal);
    ExpectAdapterSafe(replay);
    EXPECT_EQ(s->TerminalModeAfter(), s->TerminalModeBefore()) << sigabbrev_np(signal);
    kill(program, SIGKILL);
  }
}

// Under a job-control shell, Ctrl-Z, Ctrl-C and Ctrl-\ typed during a run stop nothing:
// the run ends as it would, the adapter ends off, and the program goes on to Quit.
TEST_F(SignalRun, SignalKeysMidRunUnderJobControlStopNothing) {
  TmuxSession::Options options;
  options.jobControl = true;
  Start(60, {}, options);
  ASSERT_TRUE(OwnForegroundGroup(s->pid())) << "no job control";
  ProgramUntilMidRun();
  s->SendBytes("\x1a\x03\x1c");
  // The run goes on to its end: the trace stops growing (it is written in blocks, so
  // it stands still for a while only once the run is over), and nothing stopped.
  std::uintmax_t size = 0;
  auto still = std::chrono::steady_clock::now();
  ASSERT_TRUE(s->WaitUntil(
      [&] {
        EXPECT_NE(ProcessState(s->pid()), 'T');
        std::error_code ec;
        const std::uintmax_t now = std::filesystem::file_size(trace, ec);
        if (now != size) {
          size = now;
          still = std::chrono::steady_clock::now();
        }
        return std::chrono::steady_clock::now() - still > std::chrono::seconds(2);
      },
      std::chrono::seconds(30)));
  // The first key closed the result; the other two changed nothing in the dialog.
  EXPECT_EQ(s->TextAll().find("Verify"), std::string::npos) << s->TextAll();
  ASSERT_TRUE(s->WaitForText("PROGRAM")) << s->TextAll();
  s->SendBytes(term::Esc);
  ASSERT_TRUE(s->WaitUntil([&] { return s->TextAll().find("PROGRAM") == std::string::npos; }));
  s->SendBytes(term::Esc);
  ASSERT_TRUE(s->WaitUntil([&] { return s->TextAll().find("  Blank   ") == std::string::npos; }));
  s->SendBytes(term::Left);
  s->SendBytes(term::Enter);
  EXPECT_EQ(s->WaitForExit(), 0) << s->TextAll();
  const LatchReplay replay = ReplayTrace(trace);
  EXPECT_EQ(replay.progPulses, static_cast<int>(data.size())) << "the run was cut short";
  ExpectAdapterSafe(replay);
  EXPECT_EQ(s->TerminalModeAfter(), s->TerminalModeBefore());
}

// A fault mid-run (here sent with kill, as a crash would raise it): the last-resort path
// switches the voltage and the enables off, the trace holds it, the terminal comes back,
// and the process dies of the signal itself.
TEST_F(SignalRun, FaultMidRunSwitchesTheAdapterOffAndDiesOfTheSignal) {
  if (!ToolAvailable("strace")) GTEST_SKIP() << "strace is not installed";
  for (int signal : {SIGSEGV, SIGABRT, SIGBUS}) {
    const std::string log = dir.File("strace.log");
    // strace tells how the program ended; no core file is left behind.
    Start(400,
          {"sh", "-c", "ulimit -c 0; exec \"$@\"", "sh", "strace", "-e", "trace=none", "-o", log});
    ProgramUntilMidRun();
    const int program = ChildPid(s->pid());
    ASSERT_GT(program, 0);
    ASSERT_EQ(kill(program, signal), 0);
    EXPECT_EQ(s->WaitForExit(), 128 + signal) << signal;
    std::ifstream in(log);
    const std::string ending((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    EXPECT_NE(ending.find(std::string("+++ killed by SIG") + sigabbrev_np(signal)),
              std::string::npos)
        << ending.substr(ending.size() > 300 ? ending.size() - 300 : 0);
    const LatchReplay replay = ReplayTrace(trace);
    ExpectAdapterSafe(replay);
    EXPECT_LT(replay.progPulses, static_cast<int>(data.size()));
    EXPECT_EQ(s->TerminalModeAfter(), s->TerminalModeBefore()) << signal;
    EXPECT_EQ(s->Query("#{alternate_on}"), "0");
  }
}

// A file error that ends the program with the run-time error report after a Read (which
// leaves Enable B on) switches the adapter off first.
TEST_F(SignalRun, RuntimeErrorAfterAReadLeavesTheAdapterOff) {
  std::ifstream probe("/proc/self/mem");
  char byte;
  if (!probe || probe.read(&byte, 1)) GTEST_SKIP() << "no file that fails on read";
  Start(16);
  // Program menu, Read, and the range dialog's " Read ".
  s->SendBytes(term::Enter);
  ASSERT_TRUE(s->WaitForText("  Read    ")) << s->TextAll();
  for (int i = 0; i < 3; ++i) s->SendBytes(term::Down);
  s->SendBytes(term::Enter);
  ASSERT_TRUE(s->WaitForText("End Device               0FFF")) << s->TextAll();
  s->SendBytes(term::Enter);
  ASSERT_TRUE(s->WaitForText(" Read Ok...", std::chrono::seconds(60))) << s->TextAll();
  s->SendBytes(term::Enter);
  s->SendBytes(term::Esc);
  ASSERT_TRUE(s->WaitUntil([&] { return s->TextAll().find("READ") == std::string::npos; }));
  s->SendBytes(term::Right);  // to File, which opens by itself
  ASSERT_TRUE(s->WaitForText("   Load   ")) << s->TextAll();
  s->SendBytes(term::Enter);
  ASSERT_TRUE(s->WaitForText("FILE NAME :")) << s->TextAll();
  s->SendBytes("/proc/self/mem");
  s->SendBytes(term::Enter);
  ASSERT_TRUE(s->WaitForText("Offset    :")) << s->TextAll();
  s->SendBytes(term::Enter);
  EXPECT_EQ(s->WaitForExit(), 100) << s->TextAll();
  EXPECT_TRUE(s->WaitForText("Runtime error 100")) << s->TextAll();
  EXPECT_EQ(s->TerminalModeAfter(), s->TerminalModeBefore());
  const LatchReplay replay = ReplayTrace(trace);
  EXPECT_TRUE(replay.latch[0] & 0x40) << "programming voltage on";
  EXPECT_TRUE(replay.latch[2] & 0x20) << "Enable A on";
  EXPECT_TRUE(replay.latch[3] & 0x40) << "Enable B on";
}

// The first frame reaches the terminal in a few writes, not one per row.
TEST_F(SignalRun, FirstFrameNeedsOnlyAFewWrites) {
  if (!ToolAvailable("strace")) GTEST_SKIP() << "strace is not installed";
  const std::string log = dir.File("strace.log");
  Start(16, {"strace", "-y", "-e", "trace=write,poll", "-o", log});
  const int program = ChildPid(s->pid());
  ASSERT_GT(program, 0);
  kill(program, SIGTERM);
  EXPECT_EQ(s->WaitForExit(), 128 + SIGTERM);
  std::ifstream in(log);
  int terminalWrites = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("poll([{fd=0", 0) == 0) break;  // the first key wait
    if (line.rfind("write(", 0) == 0 && line.find("</dev/pts/") != std::string::npos) {
      ++terminalWrites;
    }
  }
  EXPECT_GE(terminalWrites, 1);
  EXPECT_LE(terminalWrites, 3);
}

}  // namespace
