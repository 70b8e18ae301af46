// `r5x pins` in a real terminal: the steps with their pin numbers and signals as the latch
// table gives them, back and quit, the safe state after q and after SIGTERM mid-step, the
// voltage step refused without its confirmation.

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "adapter/socket_pins.h"
#include "cli/job_fixture.h"
#include "cli/pin_test.h"
#include "e2e/r5x_terminal.h"

namespace {

class PinsTerminal : public JobTest {
 protected:
  void SetUp() override {
    JobTest::SetUp();
    SKIP_WITHOUT_TMUX();
  }
  std::unique_ptr<TmuxSession> Start() {
    auto session = std::make_unique<TmuxSession>(
        std::vector<std::string>{R5X_BINARY, "--simulate", "--instant",
                                 "--trace=" + File("trace.log"), "pins"},
        TmuxSession::Options{});
    EXPECT_TRUE(session->started()) << session->error();
    EXPECT_TRUE(session->WaitForText("socket EMPTY")) << session->TextAll();
    return session;
  }
  std::string Trace() const { return Slurp(File("trace.log")); }
};

// The pane row that points at the step's pin.
std::string PointedRow(TmuxSession& session) {
  for (const std::string& row : session.Text()) {
    if (row.find("-->") != std::string::npos || row.find("<--") != std::string::npos) return row;
  }
  return "";
}

TEST_F(PinsTerminal, StepsShowTheirPinAndSignalAndGoBackAndQuit) {
  auto session = Start();
  const std::vector<PinStep> steps = PinSteps();
  session->SendBytes(term::Enter);
  for (size_t i = 0; i < 3; ++i) {
    const std::string head = "Step " + std::to_string(i + 1) + " of " +
                             std::to_string(steps.size()) + ": " + steps[i].signal + " (";
    ASSERT_TRUE(session->WaitForText(head)) << session->TextAll();
    const std::string pin = std::to_string(steps[i].pin);
    EXPECT_NE(session->TextAll().find("Meter between pin " + pin + " and pin 20 (ground): 5 V"),
              std::string::npos)
        << session->TextAll();
    EXPECT_NE(PointedRow(*session).find(" " + pin + " |"), std::string::npos)
        << PointedRow(*session);
    session->SendBytes(term::Enter);
  }
  ASSERT_TRUE(session->WaitForText("Step 4 of")) << session->TextAll();
  session->SendBytes("\x7f");  // Backspace
  ASSERT_TRUE(session->WaitForText("Step 3 of")) << session->TextAll();
  session->SendBytes("q");
  EXPECT_EQ(session->WaitForExit(), 0);
  ExpectAdapterSafe(ReplayTrace(Trace()));
  EXPECT_EQ(session->TerminalModeAfter(), session->TerminalModeBefore());
}

TEST_F(PinsTerminal, TheVoltageStepIsRefusedWithoutItsYes) {
  auto session = Start();
  session->SendBytes(term::Enter);
  const size_t count = PinSteps().size();
  for (size_t i = 1; i < count; ++i) {
    ASSERT_TRUE(session->WaitForText("Step " + std::to_string(i) + " of")) << session->TextAll();
    session->SendBytes(term::Enter);
  }
  ASSERT_TRUE(session->WaitForText("WARNING")) << session->TextAll();
  session->SendBytes(term::Enter);  // not y
  EXPECT_EQ(session->WaitForExit(), 0);
  EXPECT_NE(session->TextAll().find("The programming voltage stays off."), std::string::npos);
  // Never a latch 1 write with the switch bit (bit 6) low.
  const FakePort replay = ReplayTrace(Trace());
  ExpectAdapterSafe(replay);
  for (const ProgPulse& pulse : PulsesOf(Trace())) {
    EXPECT_TRUE(pulse.latches[0] & 0x40) << "programming voltage came on";
  }
}

TEST_F(PinsTerminal, SigtermMidStepLeavesTheAdapterSafe) {
  auto session = Start();
  session->SendBytes(term::Enter);
  ASSERT_TRUE(session->WaitForText("Step 1 of")) << session->TextAll();
  session->SendBytes(term::Enter);
  ASSERT_TRUE(session->WaitForText("Step 2 of")) << session->TextAll();
  ASSERT_TRUE(session->Signal(SIGTERM));
  EXPECT_EQ(session->WaitForExit(), 128 + SIGTERM);
  EXPECT_TRUE(session->WaitForText("pins stopped by SIGTERM; the adapter was made safe"))
      << session->TextAll();
  ExpectAdapterSafe(ReplayTrace(Trace()));
  EXPECT_EQ(session->TerminalModeAfter(), session->TerminalModeBefore());
}

TEST(PinsScript, IsRefusedWithoutATerminal) {
  const RunResult result = RunR5x("--simulate pins");
  EXPECT_EQ(result.code, 2);
}

}  // namespace
