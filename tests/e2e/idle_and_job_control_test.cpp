// The full-screen program through the real binary in tmux: the adapter is idle (both
// enables off, data drive released) wherever the operator may touch the socket or the
// process stops, and job control needs one `fg`, whatever came while it was stopped.

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include "e2e/r5x_terminal.h"
#include "records/latch_decoder.h"

using namespace r5x;

namespace {

// The last value each latch took, replayed from the port writes of a trace with the
// board's decoder.
std::array<int, 5> LastLatches(const std::string& trace) {
  std::array<int, 5> latch{-1, -1, -1, -1, -1};
  int data = 0, control = 0;
  std::ifstream in(trace);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string dir, reg, value;
    words >> dir >> reg >> value;
    if (dir != "out" || value.empty()) continue;
    const int v = std::stoi(value, nullptr, 16);
    if (reg == "data") data = v;
    if (reg != "control") continue;
    const int k = ClockedLatch(static_cast<uint8_t>(control), static_cast<uint8_t>(v));
    if (k != 0) latch[k - 1] = data;
    control = v;
  }
  return latch;
}

std::string Hex(const std::array<int, 5>& latch) {
  std::string text;
  for (int v : latch) {
    char byte[4];
    std::snprintf(byte, sizeof byte, "%02X ", v & 0xFF);
    text += byte;
  }
  return text;
}

void ExpectIdle(const std::string& trace) {
  const std::array<int, 5> latch = LastLatches(trace);
  ASSERT_GE(latch[0], 0) << "no latch 1 write in the trace";
  EXPECT_TRUE(latch[0] & 0x40) << "programming voltage on: " << Hex(latch);
  EXPECT_TRUE(latch[2] & 0x20) << "Enable A on: " << Hex(latch);
  EXPECT_TRUE(latch[3] & 0x40) << "Enable B on: " << Hex(latch);
  EXPECT_TRUE(latch[3] & 0x08) << "data drive on: " << Hex(latch);
}

std::string Stat(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The state letter of the process ('T' stopped); 0 when it is gone.
char ProcessState(int pid) {
  const std::string stat = Stat(pid);
  const size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : 0;
}

// User and system CPU time of the process, in clock ticks.
long CpuTicks(int pid) {
  const std::string stat = Stat(pid);
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 13; ++i) fields >> field;  // state .. cmajflt
  fields >> utime >> stime;
  return utime + stime;
}

int ChildPid(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  int child = 0;
  in >> child;
  return child;
}

// r5x on the simulated board with a chip image and a trace, on the main screen.
class IdleScreen : public ::testing::Test {
 protected:
  void SetUp() override { SKIP_WITHOUT_TMUX(); }

  void Start(const TmuxSession::Options& options = {}) {
    s = std::make_unique<TmuxSession>(
        R5x({"--simulate", "--instant", "--image=" + image, "--trace=" + trace}), options);
    ASSERT_TRUE(s->started()) << s->error();
    ASSERT_TRUE(s->WaitForText("Programmer with adapter R5X")) << s->TextAll();
  }

  // From a key wait inside the Program menu's dialog: closes it and the menu, then Quit.
  void Quit() {
    const auto gone = [&](std::string_view text) {
      return s->WaitUntil([&] { return s->TextAll().find(text) == std::string::npos; });
    };
    s->SendBytes(term::Esc);
    ASSERT_TRUE(gone("End Device")) << s->TextAll();
    s->SendBytes(term::Esc);
    ASSERT_TRUE(gone("  Blank   ")) << s->TextAll();
    s->SendBytes(term::Left);
    s->SendBytes(term::Enter);
    EXPECT_EQ(s->WaitForExit(), 0) << s->TextAll();
  }

  ScratchDir dir;
  const std::string image = dir.File("chip.bin");
  const std::string trace = dir.File("trace.log");
  std::unique_ptr<TmuxSession> s;
};

// A chip whose bytes are all 00 cannot take 44 (programming only clears bits): the run
// fails at 0000, and Quit then leaves Enable A off, not on from the run's last address.
TEST_F(IdleScreen, QuitAfterAProgrammingErrorLeavesBothEnablesOff) {
  WriteText(image, std::string(4096, '\0'));
  WriteText(dir.File("fw.hex"), IntelHex(std::vector<uint8_t>(16, 0x44)));
  Start();
  ASSERT_TRUE(LoadThroughFileMenu(*s, dir.File("fw.hex")));
  ASSERT_TRUE(StartProgramming(*s));
  ASSERT_TRUE(s->WaitForText(" Programming error 0000")) << s->TextAll();
  s->SendBytes(term::Enter);  // the result's key wait
  ASSERT_TRUE(s->WaitUntil([&] {
    return s->TextAll().find("Programming error") == std::string::npos;
  })) << s->TextAll();
  Quit();
  ExpectIdle(trace);
}

// A Read leaves Enable B on for the next operation; a job-control stop at the result's
// key wait switches it off before the process stops, and the trace written out for the
// stop shows it.
TEST_F(IdleScreen, JobControlStopAfterAReadLeavesBothEnablesOff) {
  Start();
  s->SendBytes(term::Enter);
  ASSERT_TRUE(s->WaitForText("  Blank   ")) << s->TextAll();
  for (int i = 0; i < 3; ++i) s->SendBytes(term::Down);
  s->SendBytes(term::Enter);
  ASSERT_TRUE(s->WaitForText("End Device               0FFF")) << s->TextAll();
  s->SendBytes(term::Enter);
  ASSERT_TRUE(s->WaitForText(" Read Ok...")) << s->TextAll();
  ASSERT_TRUE(s->Signal(SIGTSTP));
  ASSERT_TRUE(s->WaitUntil([&] { return ProcessState(s->pid()) == 'T'; })) << s->TextAll();
  ExpectIdle(trace);
  ASSERT_TRUE(s->Signal(SIGCONT));
  ASSERT_TRUE(s->WaitForText(" Read Ok...")) << s->TextAll();
  s->SendBytes(term::Enter);
  ASSERT_TRUE(s->WaitUntil([&] { return s->TextAll().find("Read Ok") == std::string::npos; }));
  Quit();
  ExpectIdle(trace);
}

// Started as tmux new-session "r5x" starts it, without job control, nothing would
// continue a stopped r5x: a job-control stop at a key wait is refused, said off the full
// screen (it is on the terminal's own screen once r5x has ended), and the program goes on
// with the adapter idle.
TEST_F(IdleScreen, WithoutJobControlAStopIsRefusedAndTheProgramGoesOn) {
  TmuxSession::Options options;
  options.orphaned = true;
  Start(options);
  s->SendBytes(term::Enter);
  ASSERT_TRUE(s->WaitForText("  Blank   ")) << s->TextAll();
  for (int i = 0; i < 3; ++i) s->SendBytes(term::Down);
  s->SendBytes(term::Enter);
  ASSERT_TRUE(s->WaitForText("End Device               0FFF")) << s->TextAll();
  s->SendBytes(term::Enter);
  ASSERT_TRUE(s->WaitForText(" Read Ok...")) << s->TextAll();
  ASSERT_TRUE(s->Signal(SIGTSTP));
  const bool stopped =
      s->WaitUntil([&] { return ProcessState(s->pid()) == 'T'; }, std::chrono::seconds(2));
  if (stopped) ::kill(s->pid(), SIGCONT);  // as nothing else would
  ASSERT_FALSE(stopped) << "stopped with no one to continue it";
  ASSERT_TRUE(s->WaitUntil([&] { return s->Query("#{alternate_on}") == "1"; }));
  ASSERT_TRUE(s->WaitForText(" Read Ok...")) << s->TextAll();
  s->SendBytes(term::Enter);
  ASSERT_TRUE(s->WaitUntil([&] { return s->TextAll().find("Read Ok") == std::string::npos; }));
  Quit();
  ExpectIdle(trace);
  EXPECT_NE(s->TextAll().find("r5x: cannot stop: "), std::string::npos) << s->TextAll();
}

// An interactive shell in tmux with r5x started from it; the fixture ends both.
class JobControl : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_TMUX();
    TmuxSession::Options options;
    options.env = {{"PS1", "shell> "}};
    s = std::make_unique<TmuxSession>(std::vector<std::string>{"sh", "-i"}, options);
    ASSERT_TRUE(s->started()) << s->error();
    ASSERT_TRUE(s->WaitForText("shell> ")) << s->TextAll();
  }
  void TearDown() override {
    if (program != 0 && ProcessState(program) != 0) ::kill(program, SIGKILL);
  }

  // Types the command line of r5x, `suffix` after it (" &" for the background).
  void Launch(const std::string& suffix) {
    s->SendBytes(std::string(R5X_BINARY) + " --simulate --instant" + suffix + "\r");
    ASSERT_TRUE(s->WaitUntil([&] { return (program = ChildPid(s->pid())) != 0; }));
  }

  // CPU time the program uses in 2 s: a stopped or waiting one uses next to none.
  void ExpectNoSpin() {
    const long before = CpuTicks(program);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const long used = CpuTicks(program) - before;
    const long perSecond = ::sysconf(_SC_CLK_TCK);
    EXPECT_LT(used, perSecond / 5) << "CPU ticks in 2 s (" << perSecond << " a second)";
  }

  // One `fg` brings the screen back for good, and the program answers keys: Left to Quit,
  // Enter, and it ends.
  void ExpectOneFgResumes() {
    s->SendBytes("fg\r");
    ASSERT_TRUE(s->WaitUntil([&] { return s->Query("#{alternate_on}") == "1"; })) << s->TextAll();
    ASSERT_TRUE(s->WaitForText("Programmer with adapter R5X")) << s->TextAll();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_NE(ProcessState(program), 'T') << "stopped again after one fg";
    EXPECT_EQ(s->Query("#{alternate_on}"), "1") << s->TextAll();
    s->SendBytes(term::Left);
    s->SendBytes(term::Enter);
    EXPECT_TRUE(s->WaitUntil([&] {
      const char state = ProcessState(program);
      return state == 0 || state == 'Z';
    })) << s->TextAll();
  }

  std::unique_ptr<TmuxSession> s;
  int program = 0;
};

// Stopped from outside at a key wait, then continued in the background (SIGCONT with the
// shell's prompt in the foreground): the program cannot take the terminal there, so it
// stops again without burning the processor, and the one `fg` that follows resumes it.
TEST_F(JobControl, ContinuedInTheBackgroundItWaitsStoppedAndOneFgResumes) {
  Launch("");
  ASSERT_TRUE(s->WaitForText("Programmer with adapter R5X")) << s->TextAll();
  ASSERT_EQ(::kill(program, SIGTSTP), 0);
  ASSERT_TRUE(s->WaitUntil([&] { return ProcessState(program) == 'T'; })) << s->TextAll();
  ASSERT_TRUE(s->WaitUntil([&] { return s->Query("#{alternate_on}") == "0"; })) << s->TextAll();
  ASSERT_EQ(::kill(program, SIGCONT), 0);
  ExpectNoSpin();
  EXPECT_EQ(ProcessState(program), 'T') << "running in the background";
  ExpectOneFgResumes();
}

// Started in the background, the program waits stopped for the terminal, and `fg` starts
// it.
TEST_F(JobControl, StartedInTheBackgroundItWaitsStoppedForFg) {
  Launch(" &");
  ASSERT_TRUE(s->WaitUntil([&] { return ProcessState(program) == 'T'; })) << s->TextAll();
  ExpectNoSpin();
  EXPECT_EQ(ProcessState(program), 'T') << "running in the background";
  ExpectOneFgResumes();
}

}  // namespace
