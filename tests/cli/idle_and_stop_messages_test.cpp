// Command-line jobs through the real binary: after a byte that did not program the
// adapter is idle (both enables off, data drive released) at the end of the job, in a
// gang and at the --repeat prompt; a stop names its signal; a job-control stop that has
// to wait for the phase says so at once.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <thread>

#include "cli/exit_codes.h"
#include "cli/job_fixture.h"
#include "cli/progress_bar.h"     // kStopAfterPhaseNotice
#include "production/gang_job.h"  // kNextChipPrompt

using namespace r5x;

namespace {

constexpr auto kPatience = std::chrono::seconds(30);
constexpr char kStopAfterPhase[] = "r5x: stopping after this phase\n";

// A chip of 00 bytes: programming only clears bits, so the first byte of the firmware
// (01) cannot go in.
std::vector<uint8_t> ProgrammedChip() { return std::vector<uint8_t>(4096, 0x00); }

class IdleJob : public JobTest {
 protected:
  // The real binary with `args`, standard error into stderr.txt and standard input from
  // a pipe (`input` is its writing end, or -1 for /dev/null). With `ownSession` it starts
  // a session of its own, as setsid(1) does: its process group is orphaned, as under a
  // program that starts it without job control (tmux new-session, ssh -t).
  pid_t Start(const std::vector<std::string>& args, int* input = nullptr,
              bool ownSession = false) const {
    int pipeFds[2] = {-1, -1};
    if (input != nullptr && ::pipe(pipeFds) != 0) return -1;
    const std::string errFile = File("stderr.txt");
    std::filesystem::remove(errFile);  // nothing of a run before is read for this one
    const pid_t pid = fork();
    if (pid == 0) {
      if (ownSession && ::setsid() < 0) ::_exit(127);
      ::dup2(::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDERR_FILENO);
      ::dup2(::open("/dev/null", O_WRONLY), STDOUT_FILENO);
      ::dup2(input != nullptr ? pipeFds[0] : ::open("/dev/null", O_RDONLY), STDIN_FILENO);
      if (input != nullptr) ::close(pipeFds[1]);
      ExecR5x(args);
    }
    if (input != nullptr) {
      ::close(pipeFds[0]);
      *input = pipeFds[1];
    }
    return pid;
  }

  std::string Err() const { return Slurp(File("stderr.txt")); }

  bool WaitFor(const std::function<bool()>& done) const {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }
  bool WaitForErr(const std::string& text) const {
    return WaitFor([&] { return Err().find(text) != std::string::npos; });
  }

  static int Exit(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 256 + WTERMSIG(status);
  }

  static char State(pid_t pid) {
    const std::string stat = Slurp("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : 0;
  }

  // The simulated board (or boards: one image each), the trace and the options.
  std::vector<std::string> Args(size_t boards, const std::vector<std::string>& rest,
                                bool instant = true) const {
    std::vector<std::string> args{"--simulate"};
    if (instant) args.push_back("--instant");
    for (size_t i = 1; i <= boards; ++i) {
      args.push_back("--image=" +
                     File(boards == 1 ? "chip.img" : "chip" + std::to_string(i) + ".img"));
    }
    args.push_back("--trace=" + File("trace.log"));
    args.insert(args.end(), rest.begin(), rest.end());
    return args;
  }
  void PutChips(size_t boards, const std::vector<uint8_t>& bytes) const {
    for (size_t i = 1; i <= boards; ++i) {
      Put(File(boards == 1 ? "chip.img" : "chip" + std::to_string(i) + ".img"),
          std::string(bytes.begin(), bytes.end()));
    }
  }

  // Every board the trace names (a single board's lines carry no name) as the last
  // latch writes left it.
  void ExpectEveryBoardIdle(size_t boards) const {
    const std::string trace = Slurp(File("trace.log"));
    ASSERT_FALSE(trace.empty());
    if (boards == 1) {
      ExpectAdapterSafe(ReplayTrace(trace));
      return;
    }
    const auto replays = ReplayByPort(trace);
    ASSERT_EQ(replays.size(), boards) << trace.substr(trace.size() - 200);
    for (const auto& [name, replay] : replays) ExpectAdapterSafe(replay, name + ": ");
  }
};

// `write --no-erase` onto a chip that already holds other bytes: the first byte fails
// and the job ends with both enables off, alone and in a gang of two boards.
TEST_F(IdleJob, AFailedProgrammingRunEndsWithBothEnablesOff) {
  for (size_t boards : {1u, 2u}) {
    SCOPED_TRACE(std::to_string(boards) + " board(s)");
    PutFirmware(16);
    PutChips(boards, ProgrammedChip());
    const pid_t pid = Start(Args(boards, {"--delay=0", "write", "--no-erase", File("fw.bin")}));
    ASSERT_EQ(Exit(pid), ToInt(ExitCode::ChipFailed)) << Err();
    EXPECT_NE(Err().find("did not program"), std::string::npos) << Err();
    ExpectEveryBoardIdle(boards);
  }
}

// At the --repeat prompt the operator changes the chip: after a chip that failed the
// trace, written out before the prompt waits, shows the adapter idle.
TEST_F(IdleJob, AtTheRepeatPromptAfterAFailedChipBothEnablesAreOff) {
  PutFirmware(16);
  PutChips(1, ProgrammedChip());
  int input = -1;
  const pid_t pid =
      Start(Args(1, {"--delay=0", "write", "--no-erase", File("fw.bin"), "--repeat"}), &input);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(WaitForErr(kNextChipPrompt)) << Err();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // waiting for the answer
  ExpectEveryBoardIdle(1);
  ASSERT_EQ(::write(input, "q\n", 2), 2);
  ::close(input);
  EXPECT_EQ(Exit(pid), ToInt(ExitCode::ChipFailed)) << Err();
}

// A stop signal is named in the message, alone and in a gang, the real-time ones from
// SIGRTMIN.
TEST_F(IdleJob, StopMessagesNameTheSignal) {
  struct Case {
    int signal;
    std::string name;
  };
  const Case cases[] = {{SIGUSR1, "SIGUSR1"}, {SIGALRM, "SIGALRM"}, {SIGRTMIN + 3, "SIGRTMIN+3"}};
  for (size_t boards : {1u, 2u}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + " on " + std::to_string(boards) + " board(s)");
      PutFirmware(256);
      PutChips(boards, std::vector<uint8_t>(4096, 0xFF));
      // In real time at an 8 ms delay: the erase ends after 0.7 s, the programming lasts
      // seconds more.
      const pid_t pid =
          Start(Args(boards, {"--delay=8", "write", File("fw.bin")}, /*instant=*/false));
      ASSERT_TRUE(WaitForErr("erase:")) << Err();
      ASSERT_EQ(::kill(pid, c.signal), 0);
      EXPECT_EQ(Exit(pid), 128 + c.signal) << Err();
      const std::string err = Err();
      const size_t at = err.find("write stopped by " + c.name);
      ASSERT_NE(at, std::string::npos)
          << err.substr(err.size() - std::min<size_t>(200, err.size()));
      const size_t after = at + std::string("write stopped by ").size() + c.name.size();
      EXPECT_TRUE(err[after] == ' ' || err[after] == ';') << err.substr(at);
      ExpectEveryBoardIdle(boards);
    }
  }
}

// A gang's other commands name the signal too: here during a gang's erase, whose pulse
// lasts 2.5 s at a 100 ms delay.
TEST_F(IdleJob, AGangEraseStopNamesTheSignal) {
  PutChips(2, std::vector<uint8_t>(4096, 0xFF));
  const pid_t pid = Start(Args(2, {"--delay=100", "erase"}, /*instant=*/false));
  // The erase reads the chips first; its pulse, 2.5 s at --delay=100, comes after.
  ASSERT_TRUE(WaitForErr("before the erase")) << Err();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(::kill(pid, SIGUSR2), 0);
  EXPECT_EQ(Exit(pid), 128 + SIGUSR2) << Err();
  EXPECT_NE(
      Err().find(
          "r5x: erase stopped by SIGUSR2 during erase on lpt1, lpt2; every adapter was made safe"),
      std::string::npos)
      << Err();
  ExpectEveryBoardIdle(2);
}

// SIGTSTP in the middle of the programming phase: the job says at once that it stops
// when the phase ends, stops there, and goes on to its end when continued.
TEST_F(IdleJob, AJobControlStopIsAcknowledgedAtOnce) {
  for (size_t boards : {1u, 2u}) {
    SCOPED_TRACE(std::to_string(boards) + " board(s)");
    PutFirmware(256);
    PutChips(boards, std::vector<uint8_t>(4096, 0xFF));
    const pid_t pid =
        Start(Args(boards, {"--delay=8", "write", File("fw.bin")}, /*instant=*/false));
    ASSERT_TRUE(WaitForErr("blank:")) << Err();  // the programming phase, seconds long, began
    ASSERT_EQ(::kill(pid, SIGTSTP), 0);
    ASSERT_TRUE(WaitForErr(kStopAfterPhase)) << Err();
    EXPECT_EQ(Err().find("program:"), std::string::npos) << "the notice waited for the phase";
    EXPECT_NE(State(pid), 'T') << "stopped in the middle of the phase";
    ASSERT_TRUE(WaitFor([&] { return State(pid) == 'T'; })) << Err();
    EXPECT_NE(Err().find("program:"), std::string::npos) << "stopped before the phase ended";
    ASSERT_EQ(::kill(pid, SIGCONT), 0);
    EXPECT_EQ(Exit(pid), 0) << Err();
    EXPECT_NE(Err().find(kStopAfterPhase), std::string::npos);
  }
}

// Started without job control, nothing would ever continue a stopped r5x: SIGTSTP in the
// middle of the programming phase is answered at once and once on standard error, and the job goes
// on to its end by itself, with the adapter idle, alone and in a gang.
TEST_F(IdleJob, WithoutJobControlAStopIsRefusedAndTheJobGoesOn) {
  constexpr char kCannotStop[] = "r5x: cannot stop: ";
  for (size_t boards : {1u, 2u}) {
    SCOPED_TRACE(std::to_string(boards) + " board(s)");
    const std::vector<uint8_t> firmware = PutFirmware(256);
    PutChips(boards, std::vector<uint8_t>(4096, 0xFF));
    const pid_t pid = Start(Args(boards, {"--delay=8", "write", File("fw.bin")}, false), nullptr,
                            /*ownSession=*/true);
    ASSERT_TRUE(WaitForErr("blank:")) << Err();  // the programming phase, seconds long, began
    ASSERT_EQ(::kill(pid, SIGTSTP), 0);
    int status = 0;
    bool stopped = false;
    ASSERT_TRUE(WaitFor([&] {
      stopped = State(pid) == 'T';
      return stopped || ::waitpid(pid, &status, WNOHANG) == pid;
    })) << Err();
    if (stopped) {  // as it would stay: nothing continues it
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      FAIL() << "stopped with no one to continue it\n" << Err();
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << Err();
    const std::string err = Err();
    const size_t told = err.find(kCannotStop);
    ASSERT_NE(told, std::string::npos) << err;
    EXPECT_EQ(err.find(kCannotStop, told + 1), std::string::npos) << "said more than once\n" << err;
    // The notice at the key says so at once; it never promises a stop that is not taken.
    EXPECT_EQ(err.find(kStopAfterPhaseNotice), std::string::npos) << err;
    for (size_t i = 1; i <= boards; ++i) {
      const std::string chip =
          Slurp(File(boards == 1 ? "chip.img" : "chip" + std::to_string(i) + ".img"));
      EXPECT_EQ(chip.substr(0, firmware.size()), std::string(firmware.begin(), firmware.end()))
          << "board " << i;
    }
    ExpectEveryBoardIdle(boards);
  }
}

}  // namespace
