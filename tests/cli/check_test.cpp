// `r5x check` through the real binary on the simulated board with each simulator fault:
// the stage that fails, the words that name the fault, the exit code, and the adapter
// left safe (read from the trace).

#include <sys/stat.h>

#include <sstream>
#include <string>

#include "job_fixture.h"
#include "support/json_value.h"

namespace {

struct CheckCase {
  const char* options;             // simulator options
  const char* args;                // after "check"
  const char* failing;             // the stage that fails; "" when every stage passes
  std::vector<std::string> words;  // in the failing stage's line (or the passing ones)
};

class CheckTest : public JobTest {
 protected:
  JobRun Check(const CheckCase& c) {
    return Run(std::string("--instant --trace=") + File("trace.log") + " " + c.options + " check " +
               c.args);
  }
  // The stage's line: "adapter  FAIL    ..." with its "next:" line after it.
  static std::string StageText(const std::string& out, const std::string& stage) {
    const size_t at = out.find(stage + " ");
    if (at == std::string::npos) return "";
    const size_t next = out.find('\n', out.find('\n', at) + 1);
    return out.substr(at, next == std::string::npos ? std::string::npos : next - at);
  }
};

// A simulated chip's answer stays in the socket when check is told it is empty, so the
// refusal to drive against it can be tried: the data drive never comes on.
TEST_F(CheckTest, ASimulatedAnswerWithEmptySocketIsRefusedUndriven) {
  for (const char* signature : {"C0FFEE", "1E51FF"}) {
    SCOPED_TRACE(signature);
    const JobRun run = Check(
        {(std::string("--sim-signature=") + signature).c_str(), "--empty-socket", "adapter", {}});
    EXPECT_EQ(run.code, 1) << run.out << run.err;
    EXPECT_NE(StageText(run.out, "adapter").find("a chip answers in the socket"), std::string::npos)
        << run.out;
    FakePort replay = ReplayTrace(Slurp(File("trace.log")));
    for (const LatchCapture& capture : replay.captures()) {
      if (capture.latch == 4) {
        EXPECT_TRUE(capture.value & 0x08) << "data drive switched on";
      }
    }
    ExpectAdapterSafe(replay);
  }
}

TEST_F(CheckTest, EachFaultFailsItsStageAndNamesIt) {
  const CheckCase cases[] = {
      {"--simulate", "--empty-socket", "", {"adapter  ok", "read back as written"}},
      {"--simulate=at89c52", "", "", {"chip     ok", "AT89C52", "1E 52 FF"}},
      {"--sim-fault=no-adapter", "--empty-socket", "adapter", {"no adapter answers"}},
      {"--sim-fault=stuck:P0.3=1",
       "--empty-socket",
       "adapter",
       {"P0.3", "socket pin 36", "stuck high", "next:"}},
      {"--sim-fault=stuck:P0.0=0",
       "--empty-socket",
       "adapter",
       {"P0.0", "socket pin 39", "stuck low"}},
      {"--sim-fault=swap:P0.2,P0.5",
       "--empty-socket",
       "adapter",
       {"P0.2 (socket pin 37)", "P0.5 (socket pin 34)", "swapped"}},
      {"--sim-fault=swap-nibbles", "--empty-socket", "adapter", {"status halves are swapped"}},
      {"--sim-fault=empty-socket", "", "chip", {"no chip answers", "FF FF FF", "pin 1"}},
      {"--sim-fault=no-adapter", "", "chip", {"no chip answers"}},
      {"--sim-signature=1E5205", "", "chip", {"5 V programming", "writing is refused"}},
      {"--sim-signature=000000", "", "chip", {"backwards"}},
      {"--sim-signature=1E2103", "", "chip", {"Atmel part", "cannot program"}},
      {"--sim-signature=12C4A7", "", "chip", {"unknown signature 12 C4 A7", "backwards"}},
      {"--sim-fault=stuck:P0.3=1", "", "chip", {"P0.3 (socket pin 36)", "--empty-socket"}},
      {"--sim-fault=swap-nibbles", "", "chip", {"halves of each byte swapped"}},
      {"--sim-fault=stuck:A0=0", "", "chip", {"1E 1E FF", "A0 (socket pin 1) stuck low", "pins"}},
      {"--sim-fault=stuck:A0=1", "", "chip", {"51 51 FF", "A0 (socket pin 1) stuck high"}},
      {"--sim-fault=stuck:A1=0", "", "chip", {"1E 51 1E", "A1 (socket pin 2) stuck low"}},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(std::string(c.options) + " check " + c.args);
    const JobRun run = Check(c);
    const std::string failing = c.failing;
    // Passing stages without the self-test prove no board: exit code 5.
    EXPECT_EQ(run.code, failing.empty() ? 5 : 1) << run.out << run.err;
    EXPECT_NE(run.out.find("port     ok"), std::string::npos) << run.out;
    const std::string text = failing.empty() ? run.out : StageText(run.out, failing);
    if (!failing.empty()) {
      EXPECT_NE(text.find(failing + "  "), std::string::npos) << run.out;
      EXPECT_NE(text.find("FAIL"), std::string::npos) << run.out;
    }
    for (const std::string& word : c.words) {
      EXPECT_NE(text.find(word), std::string::npos) << word << " in\n" << run.out;
    }
    ExpectAdapterSafe(ReplayTrace(Slurp(File("trace.log"))));
  }
}

// Every bad line in one pass; a second fault beside swapped halves invents no swap; an
// empty socket seen through a stuck-low line does not say to take a chip out.
TEST_F(CheckTest, EveryBadLineIsNamedInOnePass) {
  struct OnePass {
    const char* options;
    const char* args;
    std::vector<std::string> words;
    std::vector<std::string> absent;
  };
  const OnePass cases[] = {
      {"--sim-fault=stuck:P0.1=1 --sim-fault=stuck:P0.6=0",
       "--empty-socket",
       {"P0.1 (socket pin 38) is stuck high", "P0.6 (socket pin 33) is stuck low"},
       {}},
      {"--sim-fault=swap-nibbles --sim-fault=stuck:P0.2=1",
       "--empty-socket",
       {"status halves are swapped", "P0.2 (socket pin 37) is stuck high"},
       {"swapped on", "reads what latch 5 drives"}},
      {"--sim-fault=swap:P0.1,P0.3 --sim-fault=swap:P0.4,P0.7",
       "--empty-socket",
       {"P0.1 (socket pin 38) reads what latch 5 drives on P0.3",
        "P0.4 (socket pin 35) reads what latch 5 drives on P0.7"},
       {}},
      {"--sim-fault=empty-socket --sim-fault=stuck:P0.0=0",
       "",
       {"FE FE FE", "P0.0 (socket pin 39) stuck low", "--empty-socket"},
       {"take the chip out"}},
  };
  for (const OnePass& c : cases) {
    SCOPED_TRACE(c.options);
    const JobRun run = Check({c.options, c.args, "", {}});
    EXPECT_EQ(run.code, 1) << run.out;
    for (const std::string& word : c.words) {
      EXPECT_NE(run.out.find(word), std::string::npos) << word << " in\n" << run.out;
    }
    for (const std::string& word : c.absent) {
      EXPECT_EQ(run.out.find(word), std::string::npos) << word << " in\n" << run.out;
    }
  }
}

// Several boards: each is checked and named, its lines and its JSON object; the exit code
// is that of the first board that failed, else 5 while one is not proven, else 0.
TEST_F(CheckTest, EveryBoardGivenIsCheckedAndNamed) {
  const std::string boards =
      "--simulate=at89c52 --image=" + File("a.img") + " --image=" + File("b.img");
  const JobRun run = Run("--instant " + boards + " check");
  EXPECT_EQ(run.code, 5) << run.out << run.err;
  for (const char* line :
       {"lpt1: port     ok", "lpt1: chip     ok      AT89C52", "lpt2: port     ok",
        "lpt2: chip     ok      AT89C52", "lpt2: board    UNTESTED"}) {
    EXPECT_NE(run.out.find(line), std::string::npos) << line << " in\n" << run.out;
  }
  const JobRun proven = Run("--instant --json " + boards + " check --test-chip --yes");
  EXPECT_EQ(proven.code, 0) << proven.out << proven.err;
  std::vector<std::string> ports;
  std::istringstream lines(proven.out);
  for (std::string line; std::getline(lines, line);) {
    const std::optional<JsonValue> parsed = ParseJson(line);
    ASSERT_TRUE(parsed) << line;
    ports.push_back((*parsed)["port"].text);
    EXPECT_EQ((*parsed)["result"].text, "ok");
  }
  EXPECT_EQ(ports, (std::vector<std::string>{"lpt1", "lpt2"}));
  const JobRun failed = Run("--instant " + boards + " --sim-fault=no-vpp check --test-chip --yes");
  EXPECT_EQ(failed.code, 1);
  EXPECT_NE(failed.out.find("lpt2: program  FAIL    nothing programs"), std::string::npos)
      << failed.out;
}

TEST_F(CheckTest, ScriptsRunThePortAndEitherTheChipOrTheAdapterStage) {
  const JobRun chip = Check({"--simulate", "", "", {}});
  EXPECT_NE(chip.out.find("\nchip "), std::string::npos);
  EXPECT_EQ(chip.out.find("\nadapter "), std::string::npos);
  const JobRun adapter = Check({"--simulate", "--empty-socket", "", {}});
  EXPECT_NE(adapter.out.find("\nadapter "), std::string::npos);
  EXPECT_EQ(adapter.out.find("\nchip "), std::string::npos);
  EXPECT_EQ(Run("--simulate check --empty-socket --chip").code, 2);
  EXPECT_EQ(Run("--simulate write --empty-socket x.bin").code, 2);
}

TEST_F(CheckTest, AFailureStopsTheStagesAndLaterOnesAreSkipped) {
  const JobRun run = Run("--simulate --instant --sim-fault=no-adapter --json check");
  EXPECT_EQ(run.code, 1);
  const std::optional<JsonValue> parsed = ParseJson(run.out.substr(0, run.out.find('\n')));
  ASSERT_TRUE(parsed) << run.out;
  const JsonValue& json = *parsed;
  EXPECT_EQ(json["command"].text, "check");
  EXPECT_EQ(json["result"].text, "failed");
  EXPECT_EQ(json["exit_code"].number, 1);
  // Every stage is listed: the one a script run leaves out as skipped.
  ASSERT_EQ(json["stages"].items.size(), 4u);
  EXPECT_EQ(json["stages"].items[0]["stage"].text, "port");
  EXPECT_EQ(json["stages"].items[0]["result"].text, "ok");
  EXPECT_EQ(json["stages"].items[1]["stage"].text, "adapter");
  EXPECT_EQ(json["stages"].items[1]["result"].text, "skipped");
  EXPECT_EQ(json["stages"].items[2]["stage"].text, "chip");
  EXPECT_EQ(json["stages"].items[2]["result"].text, "failed");
  EXPECT_FALSE(json["stages"].items[2]["next"].text.empty());
  EXPECT_EQ(json["stages"].items[3]["stage"].text, "program");
  EXPECT_EQ(json["stages"].items[3]["result"].text, "skipped");
}

TEST_F(CheckTest, WithoutAPortThePortStageFailsWithTheChecklist) {
  struct stat info {};
  if (::stat("/dev/parport0", &info) == 0) GTEST_SKIP() << "this machine has /dev/parport0";
  const JobRun run = Run("check");
  EXPECT_EQ(run.code, 4);
  const std::string port = StageText(run.out, "port");
  for (const char* word : {"FAIL", "/dev/parport*", "modprobe ppdev", "USB-to-parallel", "PCIe"}) {
    EXPECT_NE(port.find(word), std::string::npos) << word << " in\n" << run.out;
  }
  EXPECT_NE(run.out.find("chip     skipped"), std::string::npos) << run.out;
}

// The jobs meet the same faults as their own failures.
TEST_F(CheckTest, JobsFailOnTheSimulatorFaults) {
  PutFirmware(0x40);
  const JobRun never = Sim("at89c51", "--sim-fault=never-programs:0010 write " + File("fw.bin"));
  EXPECT_EQ(never.code, 1);
  EXPECT_NE(never.err.find("byte at 0010"), std::string::npos) << never.err;
  std::filesystem::remove(File("chip.img"));
  const JobRun noVpp = Sim("at89c51", "--sim-fault=no-vpp write " + File("fw.bin"));
  EXPECT_EQ(noVpp.code, 1);
  EXPECT_NE(noVpp.err.find("byte at 0000"), std::string::npos) << noVpp.err;
  // The chip stayed erased, so the failed job keeps no new image of it.
  EXPECT_FALSE(std::filesystem::exists(File("chip.img")));
  std::filesystem::remove(File("chip.img"));
  const JobRun wide = Sim("at89c51", "--sim-fault=wide-pulse:5 write " + File("fw.bin"));
  EXPECT_EQ(wide.code, 0) << wide.err;
  unsigned long widest = 0;
  for (const ProgPulse& pulse : Pulses()) widest = std::max(widest, pulse.widthMs);
  EXPECT_GE(widest, 5u);
  const JobRun empty = Sim("at89c51", "--sim-fault=empty-socket id");
  EXPECT_EQ(empty.code, 1);
}

TEST_F(CheckTest, ABadFaultIsAUsageError) {
  for (const char* fault :
       {"stuck:P0.8=1", "stuck:P0.1=2", "swap:P0.1,P0.1", "wide-pulse:0", "never-programs:2000",
        "bogus", "stuck:A13=0", "stuck:A05=1", "open:P0.1", "open:A", "short:A3,A3", "short:A3",
        "weak-cell:2000", "weak-cell:xyz"}) {
    const JobRun run = Run(std::string("--sim-fault=") + fault + " id");
    EXPECT_EQ(run.code, 2) << fault;
    EXPECT_NE(run.err.find("fault"), std::string::npos) << fault << run.err;
  }
}

}  // namespace
