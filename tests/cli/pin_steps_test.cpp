// The pin test's steps on a simulated board in the test process: each step drives only
// its own signal away from the base state, the programming voltage only in the last step
// and only when confirmed, and every end leaves the adapter safe.

#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "adapter/socket_pins.h"
#include "cli/pin_test.h"
#include "support/sim_rig.h"

namespace {

struct Bench {
  SimRig rig{DeviceType::AT89C52};
  std::string out;
  JobStreams streams;
  std::deque<int> keys;
  std::vector<BoardSignals> seen;  // the board's signals at each key wait
  Bench() {
    rig.board.faults.noChip = true;
    streams.out = [this](const std::string& text) { out += text; };
    streams.err = streams.out;
  }
  int Run(std::deque<int> script, const std::string& start = "", const PinKeyWithin& within = {}) {
    keys = std::move(script);
    CliRequest request;
    request.command = CliCommand::Pins;
    request.delayMs = 0;
    request.pinsStart = start;
    return RunPinTest(
        request, {rig.bus, rig.clock, SimRig::kBase, "", "", nullptr, nullptr}, streams,
        [this] {
          seen.push_back(rig.board.Signals());
          if (keys.empty()) return -1;
          const int key = keys.front();
          keys.pop_front();
          return key;
        },
        within);
  }
};

void ExpectSafe(const BoardSignals& s) {
  EXPECT_FALSE(s.vppSwitchOn);
  EXPECT_TRUE(s.prog);
  EXPECT_FALSE(s.dataDrive);
  EXPECT_FALSE(s.enableA);
  EXPECT_FALSE(s.enableB);
}

TEST(PinSteps, EachStepDrivesItsSignalAndLeavesTheRestAtTheBase) {
  Bench bench;
  const std::vector<PinStep> steps = PinSteps();
  std::deque<int> script{'\n'};
  for (size_t i = 0; i + 1 < steps.size(); ++i) script.push_back('\n');
  script.push_back('n');  // the voltage step is refused
  EXPECT_EQ(bench.Run(script), 0) << bench.out;
  ASSERT_EQ(bench.seen.size(), steps.size() + 1);  // the start, each step, the voltage question
  for (size_t i = 0; i + 1 < steps.size(); ++i) {
    const PinStep& step = steps[i];
    SCOPED_TRACE(step.signal);
    const BoardSignals& s = bench.seen[i + 1];
    EXPECT_FALSE(s.VppOn()) << "the programming voltage on before its step";
    const LatchBit& bit = LatchBitOf(step.signal);
    EXPECT_EQ(step.pin, step.signal == "Enable B" ? 30 : bit.socketPin);
    if (step.signal.rfind("A", 0) == 0 && step.signal.size() <= 3) {
      EXPECT_EQ(s.address, 1u << std::stoi(step.signal.substr(1)));
      EXPECT_EQ(s.dataOut, 0x00);
    } else if (step.signal.rfind("P0.", 0) == 0) {
      EXPECT_EQ(s.dataOut, 1u << std::stoi(step.signal.substr(3)));
      EXPECT_EQ(s.address, 0u);
      EXPECT_TRUE(s.dataDrive);
    }
    // Only a data line's own step drives P0 from latch 5.
    EXPECT_EQ(s.dataDrive, step.signal.rfind("P0.", 0) == 0);
    EXPECT_EQ(s.prog, step.signal != "ALE/PROG");
    EXPECT_EQ(s.enableA, step.signal != "Enable A");
    EXPECT_EQ(s.enableB, step.signal != "Enable B");
    EXPECT_EQ(s.supply5, step.signal != "supply level");
    EXPECT_EQ(s.p26, step.signal == "P2.6");
    EXPECT_EQ(s.p27, step.signal == "P2.7");
    EXPECT_EQ(s.p36, step.signal == "P3.6");
    EXPECT_EQ(s.p37, step.signal == "P3.7");
  }
  EXPECT_NE(bench.out.find("WARNING"), std::string::npos);
  EXPECT_NE(bench.out.find("stays off"), std::string::npos);
  ExpectSafe(bench.rig.board.Signals());
}

TEST(PinSteps, TheVoltageStepNeedsItsOwnYes) {
  Bench bench;
  const std::vector<PinStep> steps = PinSteps();
  ASSERT_TRUE(steps.back().programmingVoltage);
  for (size_t i = 0; i + 1 < steps.size(); ++i) EXPECT_FALSE(steps[i].programmingVoltage);
  std::deque<int> script{'\n'};
  for (size_t i = 0; i + 1 < steps.size(); ++i) script.push_back('\n');
  script.push_back('y');
  script.push_back('q');
  EXPECT_EQ(bench.Run(script), 0);
  // At the key wait of the voltage step: 12 V on EA/VPP, and nothing else away from base.
  const BoardSignals& on = bench.seen.back();
  EXPECT_TRUE(on.VppOn());
  EXPECT_TRUE(on.prog);
  EXPECT_EQ(on.address, 0u);
  ExpectSafe(bench.rig.board.Signals());
}

TEST(PinSteps, BackspaceGoesBackAndQuitLeavesSafe) {
  Bench bench;
  EXPECT_EQ(bench.Run({'\n', '\n', '\n', '\b', 'q'}), 0);
  // The start, A0, A1, A2, then back to A1.
  ASSERT_EQ(bench.seen.size(), 5u);
  EXPECT_EQ(bench.seen[3].address, 4u);
  EXPECT_EQ(bench.seen[4].address, 2u);
  ExpectSafe(bench.rig.board.Signals());
  EXPECT_NE(bench.out.find("Stopped; the adapter is safe."), std::string::npos);
}

TEST(PinSteps, AStepNamedOnTheCommandLineIsWhereTheTestStarts) {
  const std::vector<PinStep> steps = PinSteps();
  EXPECT_EQ(PinStepNamed("P0.3"), PinStepNamed("36"));  // P0.3 is socket pin 36
  EXPECT_EQ(steps[*PinStepNamed("p0.3")].signal, "P0.3");
  EXPECT_EQ(steps[*PinStepNamed("a5")].pin, 6);
  EXPECT_EQ(steps[*PinStepNamed("ALE/PROG")].pin, 30);
  EXPECT_FALSE(PinStepNamed("P0.9"));
  EXPECT_FALSE(PinStepNamed("41"));
  EXPECT_FALSE(PinStepNamed(""));
  Bench bench;
  EXPECT_EQ(bench.Run({'\n', 'q'}, "P0.3"), 0);
  ASSERT_EQ(bench.seen.size(), 2u);
  EXPECT_TRUE(bench.seen[1].dataDrive);
  EXPECT_EQ(bench.seen[1].dataOut, 0x08);
  EXPECT_NE(bench.out.find("Step 17 of"), std::string::npos) << bench.out;
}

// b toggles the step's line about once a second until a key comes; then it is at the
// step's level again.
TEST(PinSteps, BlinkTogglesTheStepsLineUntilAKey) {
  Bench bench;
  bench.rig.board.RecordLatchWrites(true);
  int waits = 0;
  std::vector<uint16_t> addresses;
  const PinKeyWithin within = [&](int ms) {
    EXPECT_EQ(ms, kBlinkHalfMs);
    addresses.push_back(bench.rig.board.Signals().address);
    return ++waits < 4 ? kPinKeyNone : 'q';
  };
  EXPECT_EQ(bench.Run({'\n', 'b'}, "A3", within), 0);
  EXPECT_EQ(addresses, (std::vector<uint16_t>{0x00, 0x08, 0x00, 0x08}));
  EXPECT_NE(bench.out.find("Blinking A3 about once a second"), std::string::npos);
  ExpectSafe(bench.rig.board.Signals());
}

// A chip put in the socket after the opening check is found before latch 5 drives P0.
TEST(PinSteps, AChipPutInBeforeTheDataStepsStopsTheTestUndriven) {
  Bench bench;
  bench.rig.board.RecordLatchWrites(true);
  std::deque<int> script{'\n'};
  for (int i = 0; i < 13; ++i) script.push_back('\n');  // A0..A12
  int waits = 0;
  const int code = RunPinTest(
      [] {
        CliRequest request;
        request.command = CliCommand::Pins;
        request.delayMs = 40;  // the chip's power-up wait before the signature read
        return request;
      }(),
      {bench.rig.bus, bench.rig.clock, SimRig::kBase, "", "", nullptr, nullptr}, bench.streams,
      [&] {
        if (++waits == 2) {
          bench.rig.board.faults.noChip = false;  // an AT89C52 goes in at step 1
          bench.rig.board.chip().signature = std::array<uint8_t, 3>{0xC0, 0xFF, 0xEE};
        }
        if (script.empty()) return -1;
        const int key = script.front();
        script.pop_front();
        return key;
      });
  EXPECT_EQ(code, 1);
  EXPECT_NE(bench.out.find("A chip answers in the socket (signature C0 FF EE)"), std::string::npos)
      << bench.out;
  for (const SimBoard::LatchEvent& event : bench.rig.board.LatchLog()) {
    if (event.latch == 4) {
      EXPECT_TRUE(event.value & 0x08) << "data drive switched on";
    }
  }
  EXPECT_EQ(bench.rig.board.Contentions(), 0u);
  ExpectSafe(bench.rig.board.Signals());
}

}  // namespace
