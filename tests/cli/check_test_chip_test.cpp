// `r5x check --test-chip` through the real binary on the simulated board: a healthy board
// passes with both chips and the chip ends blank; each simulated fault, and pairs of them,
// are named with their socket pins in one pass; a script needs --yes; and a check without
// the self-test never exits 0.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "adapter/chip_self_test.h"
#include "job_fixture.h"
#include "support/json_value.h"

namespace {

class CheckTestChip : public JobTest {
 protected:
  JobRun TestChip(const std::string& options) {
    return Run("--instant --trace=" + File("trace.log") + " " + options +
               " check --test-chip --yes");
  }
  // The program stage's lines, up to the next stage.
  static std::string ProgramStage(const std::string& out) {
    const size_t at = out.find("program  ");
    if (at == std::string::npos) return "";
    const size_t end = out.find("\nboard ", at);
    return out.substr(at, end == std::string::npos ? std::string::npos : end - at);
  }
};

TEST_F(CheckTestChip, AHealthyBoardPassesWithEitherChipAndTheChipEndsBlank) {
  for (const char* chip : {"at89c51", "at89c52"}) {
    SCOPED_TRACE(chip);
    const std::string image = File(std::string(chip) + ".img");
    const JobRun run = TestChip(std::string("--simulate=") + chip + " --image=" + image);
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("program  ok"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("board    ok"), std::string::npos) << run.out;
    const std::string bytes = Slurp(image);
    EXPECT_EQ(bytes.size(), std::string(chip) == "at89c51" ? 4096u : 8192u);
    EXPECT_EQ(bytes.find_first_not_of('\xFF'), std::string::npos) << "the chip is not blank";
    ExpectAdapterSafe(ReplayTrace(Slurp(File("trace.log"))));
  }
}

// The test has programmed something at every probe address, and every data bit both ways.
TEST_F(CheckTestChip, ThePatternSeesEveryAddressLineAndDataBitBothWays) {
  for (uint16_t top : {uint16_t{0x0FFF}, uint16_t{0x1FFF}}) {
    const std::vector<uint16_t> probe = SelfTestProbeAddresses(top);
    const unsigned lines = top == 0x0FFF ? 12 : 13;
    ASSERT_EQ(probe.size(), 2u * lines + 2);
    for (unsigned n = 0; n < lines; ++n) {
      bool low = false, high = false;
      for (uint16_t a : probe) (((a >> n) & 1) ? high : low) = true;
      EXPECT_TRUE(low && high) << "A" << n;
    }
    uint8_t seenOne = 0, seenZero = 0;
    for (size_t i = 0; i < probe.size(); ++i) {
      const uint8_t b = SelfTestProbeByte(i);
      seenOne |= b;
      seenZero |= static_cast<uint8_t>(~b);
      for (size_t k = 0; k < i; ++k) EXPECT_NE(SelfTestProbeByte(k), b) << i << " " << k;
    }
    EXPECT_EQ(seenOne, 0xFF);
    EXPECT_EQ(seenZero, 0xFF);
  }
}

struct FaultCase {
  const char* faults;              // --sim-fault=... options
  std::vector<std::string> words;  // in the program stage
};

TEST_F(CheckTestChip, EachFaultIsNamedWithItsPins) {
  const FaultCase cases[] = {
      {"--sim-fault=no-vpp", {"nothing programs", "socket pin 31", "socket pin 30"}},
      {"--sim-fault=stuck:A5=0", {"A5 (socket pin 6) does not reach the chip"}},
      {"--sim-fault=stuck:A12=1", {"A12 (socket pin 25) does not reach the chip"}},
      {"--sim-fault=open:A3", {"A3 (socket pin 4) does not reach the chip", "open"}},
      {"--sim-fault=short:A3,A7", {"A3 (socket pin 4) and A7 (socket pin 8) are shorted"}},
      {"--sim-fault=weak-cell:0123", {"0123", "weak cell", "try another chip"}},
      {"--sim-fault=never-programs:0456", {"0456", "weak cell"}},
      {"--sim-fault=stuck:P0.4=1", {"P0.4 (socket pin 35) is stuck high"}},
      {"--sim-fault=stuck:P0.1=0", {"P0.1 (socket pin 38) is stuck low"}},
      {"--sim-fault=swap:P0.2,P0.5", {"P0.2 (socket pin 37)", "P0.5 (socket pin 34)", "swapped"}},
      {"--sim-fault=swap-nibbles", {"status halves are swapped"}},
      // Every failing line in one pass.
      {"--sim-fault=stuck:A2=0 --sim-fault=stuck:A9=1",
       {"A2 (socket pin 3) does not", "A9 (socket pin 22) does not"}},
      {"--sim-fault=swap:P0.1,P0.2 --sim-fault=swap:P0.5,P0.6",
       {"P0.1 (socket pin 38) holds what latch 5 drives on P0.2",
        "P0.5 (socket pin 34) holds what latch 5 drives on P0.6"}},
      {"--sim-fault=short:A1,A2 --sim-fault=stuck:P0.6=1",
       {"P0.6 (socket pin 33) is stuck high", "A1 (socket pin 2) and A2 (socket pin 3)"}},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.faults);
    // --device: an address or data fault can spoil the signature the chip is named by.
    const JobRun run = TestChip(std::string("--simulate=at89c52 --device=at89c52 ") + c.faults);
    EXPECT_EQ(run.code, 1) << run.out << run.err;
    const std::string stage = ProgramStage(run.out);
    EXPECT_NE(stage.find("FAIL"), std::string::npos) << run.out;
    for (const std::string& word : c.words) {
      EXPECT_NE(stage.find(word), std::string::npos) << word << " in\n" << run.out;
    }
    EXPECT_EQ(run.out.find("board    ok"), std::string::npos) << run.out;
    ExpectAdapterSafe(ReplayTrace(Slurp(File("trace.log"))));
  }
}

TEST_F(CheckTestChip, AChipThatNeededWidePulsesPassesWithTheWarning) {
  const JobRun run = TestChip("--simulate=at89c52 --sim-fault=wide-pulse:5");
  EXPECT_EQ(run.code, 0) << run.out << run.err;
  EXPECT_NE(ProgramStage(run.out).find("needed 5 ms programming pulses"), std::string::npos)
      << run.out;
}

TEST_F(CheckTestChip, AScriptNeedsYesAndNothingIsTouchedWithoutIt) {
  const JobRun run =
      Run("--instant --simulate --trace=" + File("trace.log") + " check --test-chip");
  EXPECT_EQ(run.code, 2);
  EXPECT_NE(run.err.find("needs --yes"), std::string::npos) << run.err;
  EXPECT_EQ(Slurp(File("trace.log")), "");
  EXPECT_EQ(Run("--simulate check --yes").code, 2);
  EXPECT_EQ(Run("--simulate check --empty-socket --test-chip --yes").code, 2);
}

// Without the self-test no check reads as a good board: exit code 5, a board line that
// lists what was not tested, and the same in the JSON.
TEST_F(CheckTestChip, ACheckWithoutTheSelfTestIsNeverABoardGood) {
  for (const char* args : {"--simulate check", "--simulate check --empty-socket",
                           "--simulate=at89c52 --sim-fault=stuck:P0.4=1 check",
                           "--simulate=at89c52 --sim-fault=no-vpp check"}) {
    SCOPED_TRACE(args);
    const JobRun run = Run(std::string("--instant ") + args);
    EXPECT_EQ(run.code, 5) << run.out << run.err;
    EXPECT_NE(run.out.find("board    UNTESTED"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("check --test-chip"), std::string::npos) << run.out;
    const JobRun json = Run(std::string("--instant --json ") + args);
    EXPECT_EQ(json.code, 5);
    const std::optional<JsonValue> parsed = ParseJson(json.out.substr(0, json.out.find('\n')));
    ASSERT_TRUE(parsed) << json.out;
    EXPECT_EQ((*parsed)["result"].text, "untested");
    EXPECT_EQ((*parsed)["exit_code"].number, 5);
    EXPECT_FALSE((*parsed)["untested"].items.empty());
  }
}

// A stage that ran and failed was tested: a failed check's JSON lists it as failed among
// the stages, not among what was left untested.
TEST_F(CheckTestChip, AFailedStageIsNotListedAsUntested) {
  const JobRun json = Run("--instant --json --simulate --sim-signature=C0FFEE check");
  EXPECT_EQ(json.code, 1) << json.out << json.err;
  const std::optional<JsonValue> parsed = ParseJson(json.out.substr(0, json.out.find('\n')));
  ASSERT_TRUE(parsed) << json.out;
  EXPECT_EQ((*parsed)["result"].text, "failed");
  for (const JsonValue& item : (*parsed)["untested"].items) {
    EXPECT_EQ(item.text.find("signature"), std::string::npos) << json.out;
  }
  EXPECT_NE(json.out.find("check --test-chip"), std::string::npos) << "the self-test still is";
}

// A crash in the middle of the self-test, with the chip being programmed: the fault path
// switches the programming voltage off and writes the trace out, as a job's does.
TEST_F(CheckTestChip, AFaultWhileProgrammingLeavesTheAdapterSafe) {
  const pid_t pid = Spawn({"--simulate=at89c52", "--delay=4", "--trace=" + File("trace.log"),
                           "check", "--test-chip", "--yes"},
                          File("stderr.txt"));
  ASSERT_GT(pid, 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (Slurp(File("stderr.txt")).find("program: erasing") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Past the erase (about a second) and into the probe's pulses.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  ASSERT_EQ(::kill(pid, SIGSEGV), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  const std::string trace = Slurp(File("trace.log"));
  EXPECT_GT(PulsesOf(trace).size(), 1u) << "the fault came before the programming";
  ExpectAdapterSafe(ReplayTrace(trace));
}

// Ctrl-Z in the middle of the self-test is said at once and taken after the phase, with the
// adapter idle and the trace written out; fg goes on.
TEST_F(CheckTestChip, AJobControlStopIsTakenBetweenPhases) {
  const pid_t pid = Spawn(
      {"--simulate", "--delay=0", "--trace=" + File("trace.log"), "check", "--test-chip", "--yes"},
      File("stderr.txt"));
  ASSERT_GT(pid, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(::kill(pid, SIGTSTP), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, WUNTRACED), pid);
  ASSERT_TRUE(WIFSTOPPED(status));
  EXPECT_NE(Slurp(File("stderr.txt")).find("stopping after this phase"), std::string::npos)
      << Slurp(File("stderr.txt"));
  ExpectAdapterSafe(ReplayTrace(Slurp(File("trace.log"))));
  ASSERT_EQ(::kill(pid, SIGCONT), 0);
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM);
  ExpectAdapterSafe(ReplayTrace(Slurp(File("trace.log"))));
}

// The JSON names what the check ran on and says what it found in a line; a stop in the
// middle still prints the one object, result "stopped".
TEST_F(CheckTestChip, TheJsonHasWhereAndMessageAndAStopPrintsAnObject) {
  const JobRun done = Run("--simulate --instant --json check --test-chip --yes");
  const std::optional<JsonValue> parsed = ParseJson(done.out.substr(0, done.out.find('\n')));
  ASSERT_TRUE(parsed) << done.out;
  EXPECT_EQ((*parsed)["where"].text, "the simulated board");
  EXPECT_EQ((*parsed)["message"].text, "the board programs");

  const pid_t pid = fork();
  if (pid == 0) {
    ::dup2(::open(File("out.json").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDOUT_FILENO);
    ::dup2(::open("/dev/null", O_WRONLY), STDERR_FILENO);
    ::dup2(::open("/dev/null", O_RDONLY), STDIN_FILENO);
    ExecR5x({"--simulate", "--delay=4", "--json", "check", "--test-chip", "--yes"});
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
  const std::string out = Slurp(File("out.json"));
  const std::optional<JsonValue> stopped = ParseJson(out.substr(0, out.find('\n')));
  ASSERT_TRUE(stopped) << out;
  EXPECT_EQ((*stopped)["result"].text, "stopped");
  EXPECT_EQ((*stopped)["exit_code"].number, 128 + SIGTERM);
  EXPECT_NE((*stopped)["message"].text.find("SIGTERM"), std::string::npos);
}

}  // namespace
