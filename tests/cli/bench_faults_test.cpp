// Bring-up tools on a faulty bench: an erase that did not
// erase, a chip left in the socket for the pin test, quiet and JSON check output, a port
// named with --port that is missing, and a title that shows a chip in an empty socket.

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <string>

#include "cli/pin_test.h"
#include "job_fixture.h"
#include "support/json_value.h"
#include "support/sim_rig.h"

namespace {

class BenchFaults : public JobTest {};

TEST_F(BenchFaults, AnEraseWithoutProgrammingVoltageIsNotToldErased) {
  PutFirmware(0x40);
  ASSERT_EQ(Sim("at89c51", "write " + File("fw.bin")).code, 0);
  const JobRun erase = Sim("at89c51", "--sim-fault=no-vpp erase");
  EXPECT_EQ(erase.code, 1) << erase.out << erase.err;
  EXPECT_NE(erase.err.find("not blank after the erase"), std::string::npos) << erase.err;
  EXPECT_EQ(erase.out.find("chip erased"), std::string::npos) << erase.out;
  EXPECT_EQ(Sim("at89c51", "erase").code, 0);
}

TEST_F(BenchFaults, QuietCheckStillTellsAFailureAndJsonListsEveryStage) {
  const JobRun quiet = Run("--simulate --instant --sim-fault=no-adapter -q check --empty-socket");
  EXPECT_EQ(quiet.code, 1);
  EXPECT_TRUE(quiet.out.empty()) << quiet.out;
  EXPECT_NE(quiet.err.find("adapter  FAIL    no adapter answers"), std::string::npos) << quiet.err;
  EXPECT_TRUE(Run("--simulate --instant -q check --empty-socket").err.empty());

  const JobRun json = Run("--simulate --instant --json check --empty-socket");
  EXPECT_EQ(json.code, 5);  // passed, but the self-test did not run
  const std::optional<JsonValue> parsed = ParseJson(json.out.substr(0, json.out.find('\n')));
  ASSERT_TRUE(parsed) << json.out;
  EXPECT_EQ((*parsed)["exit_code"].number, 5);
  ASSERT_EQ((*parsed)["stages"].items.size(), 4u);  // port, adapter, chip, program
  EXPECT_EQ((*parsed)["stages"].items[2]["stage"].text, "chip");
  EXPECT_EQ((*parsed)["stages"].items[2]["result"].text, "skipped");
}

TEST_F(BenchFaults, APortNamedWithPortThatIsMissingGetsTheDriverStep) {
  const JobRun run = Run("--port=" + File("parport9") + " check");
  EXPECT_EQ(run.code, 4);
  EXPECT_NE(run.out.find("port     FAIL    no " + File("parport9") + " node"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("modprobe ppdev"), std::string::npos) << run.out;
}

// Each kind of wrong --port gets its own next step; only a busy port is told to end the
// other program.
TEST_F(BenchFaults, APortThatIsNoParallelPortSaysWhatItIs) {
  Put(File("plain"), "x");
  std::filesystem::create_directory(File("folder"));
  struct Case {
    std::string port;
    std::string says;
  };
  const Case cases[] = {
      {"/dev/null", "/dev/null is not a parallel-port (ppdev) device"},
      {File("folder"), File("folder") + " is a folder, not a device"},
      {File("plain"), File("plain") + " is a file, not a parallel-port device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    const JobRun run = Run("--port=" + c.port + " check");
    EXPECT_EQ(run.code, 4);
    EXPECT_NE(run.out.find("port     FAIL    " + c.says), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("next: give a parallel-port device with --port"), std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("end the other program"), std::string::npos) << run.out;
  }
}

// A chip left in the socket would drive its data lines against latch 5: the pin test reads
// the signature first and drives nothing.
TEST(PinTestSocket, AChipThatAnswersStopsThePinTestBeforeAnyStep) {
  SimRig rig(DeviceType::AT89C52);  // the chip stays in
  std::string out;
  JobStreams streams;
  streams.out = [&out](const std::string& text) { out += text; };
  streams.err = streams.out;
  std::deque<int> keys{'\n', '\n', '\n'};
  CliRequest request;
  request.command = CliCommand::Pins;
  request.delayMs = 0;
  rig.board.RecordLatchWrites(true);
  const int code = RunPinTest(
      request, {rig.bus, rig.clock, SimRig::kBase, "", "", nullptr, nullptr}, streams, [&keys] {
        if (keys.empty()) return -1;
        const int key = keys.front();
        keys.pop_front();
        return key;
      });
  EXPECT_EQ(code, 1);
  EXPECT_NE(out.find("A chip answers in the socket (signature 1E 52 FF)"), std::string::npos)
      << out;
  EXPECT_EQ(out.find("Step 1 of"), std::string::npos) << out;
  for (const SimBoard::LatchEvent& event : rig.board.LatchLog()) {
    if (event.latch == 4) {
      EXPECT_TRUE(event.value & 0x08) << "data drive switched on";
    }
  }
}

}  // namespace
