// `r5x pins` in a real terminal: the steps with their pin numbers and signals as the latch
// table gives them, back and quit, the safe state after q and after SIGTERM mid-step, the
// voltage step refused without its confirmation.

#include <gtest/gtest.h>

#include <algorithm>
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
  std::unique_ptr<TmuxSession> Start(const std::vector<std::string>& more = {},
                                     TmuxSession::Options options = {},
                                     const std::vector<std::string>& after = {}) {
    std::vector<std::string> command{R5X_BINARY, "--simulate", "--instant",
                                     "--trace=" + File("trace.log")};
    command.insert(command.end(), more.begin(), more.end());
    command.push_back("pins");
    command.insert(command.end(), after.begin(), after.end());
    auto session = std::make_unique<TmuxSession>(command, options);
    EXPECT_TRUE(session->started()) << session->error();
    EXPECT_TRUE(session->WaitForText("EMPTY")) << session->TextAll();
    return session;
  }
  std::string Trace() const { return Slurp(File("trace.log")); }
};

// The pane row that points at the step's pin.
std::string PointedRow(TmuxSession& session) {
  // Takes the first row with an arrow in either direction. With no arrow the result is empty, so a
  // search for a pin in it fails.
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
    // For i = 0 this gives "Step 1 of N: " with the first signal's name and " (", which ties
    // position, total and signal together in one match.
    const std::string head = "Step " + std::to_string(i + 1) + " of " +
                             std::to_string(steps.size()) + ": " + steps[i].signal + " (";
    ASSERT_TRUE(session->WaitForText(head)) << session->TextAll();
    const std::string pin = std::to_string(steps[i].pin);
    EXPECT_NE(session->TextAll().find("Meter between pin " + pin + " and pin 20 (ground): 5 V"),
              std::string::npos)
        << session->TextAll();
    // The leading space keeps a short number from matching the end of a longer one: " 1 |" is not
    // found in " 11 |".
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
  // Enter goes out on steps 1 to count - 1 only, each after its heading shows; the last of them
  // brings up the warning.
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
  // Waiting for step 2 first puts the signal in the middle of a step, not in start-up.
  ASSERT_TRUE(session->Signal(SIGTERM));
  // SIGTERM is 15, so the expected code is 143.
  EXPECT_EQ(session->WaitForExit(), 128 + SIGTERM);
  EXPECT_TRUE(session->WaitForText("pins stopped by SIGTERM; the adapter was made safe"))
      << session->TextAll();
  ExpectAdapterSafe(ReplayTrace(Trace()));
  EXPECT_EQ(session->TerminalModeAfter(), session->TerminalModeBefore());
}

// Walks to the programming voltage's step and switches it on.
void ToTheVoltageStep(TmuxSession& session) {
  session.SendBytes(term::Enter);
  const size_t count = PinSteps().size();
  for (size_t i = 1; i < count; ++i) {
    ASSERT_TRUE(session.WaitForText("Step " + std::to_string(i) + " of")) << session.TextAll();
    session.SendBytes(term::Enter);
  }
  ASSERT_TRUE(session.WaitForText("WARNING")) << session.TextAll();
  session.SendBytes("y");
  ASSERT_TRUE(session.WaitForText("Step " + std::to_string(count) + " of")) << session.TextAll();
}

class PinsFault : public PinsTerminal, public ::testing::WithParamInterface<int> {};

INSTANTIATE_TEST_SUITE_P(Faults, PinsFault, ::testing::Values(SIGSEGV, SIGABRT, SIGBUS),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// A crash with 12 V on pin 31: the fault path switches it off, writes the trace out and
// gives the terminal back, and the process dies of the signal.
TEST_P(PinsFault, AtTheVoltageStepLeavesTheAdapterSafeAndTheTerminalRestored) {
  auto session = Start();
  ToTheVoltageStep(*session);
  ASSERT_TRUE(session->Signal(GetParam()));
  EXPECT_EQ(session->WaitForExit(), 128 + GetParam());
  const std::string trace = Trace();
  ASSERT_FALSE(trace.empty()) << "the trace was not written";
  ExpectAdapterSafe(ReplayTrace(trace));
  EXPECT_EQ(session->TerminalModeAfter(), session->TerminalModeBefore());
}

// Ctrl-Z at a step is taken: the voltage is off and the terminal as it was while stopped;
// after fg the step is asked for again, and q then ends the test.
TEST_F(PinsTerminal, CtrlZAtTheVoltageStepIsTakenWithTheVoltageOff) {
  auto session = Start();
  ToTheVoltageStep(*session);
  ASSERT_TRUE(session->Signal(SIGTSTP));
  ASSERT_TRUE(session->WaitUntil([&] {
    const std::string status = Slurp("/proc/" + std::to_string(session->pid()) + "/stat");
    const size_t close = status.rfind(')');
    return close != std::string::npos && status.substr(close + 2, 1) == "T";
  })) << "pins did not stop";
  // The trace is written out for the stop: it shows the voltage switched on at the step
  // and off again before the process stopped (an empty trace would replay as safe).
  const FakePort stopped = ReplayTrace(Trace());
  const auto& latches = stopped.captures();
  EXPECT_TRUE(std::any_of(latches.begin(), latches.end(), [](const LatchCapture& c) {
    return c.latch == 1 && !(c.value & 0x40);
  })) << "the trace written out at the stop does not reach the voltage step";
  ExpectAdapterSafe(stopped);
  ASSERT_TRUE(session->Signal(SIGCONT));
  ASSERT_TRUE(session->WaitForText("WARNING")) << session->TextAll();
  session->SendBytes("q");
  EXPECT_EQ(session->WaitForExit(), 0);
  ExpectAdapterSafe(ReplayTrace(Trace()));
  EXPECT_EQ(session->TerminalModeAfter(), session->TerminalModeBefore());
}

// Anything that answers, not only a signature starting with 1E, is refused before P0 is
// driven.
TEST_F(PinsTerminal, AnAnswerOfAnyKindIsRefusedBeforeTheDataLinesAreDriven) {
  auto session = Start({"--sim-signature=C0FFEE"});
  session->SendBytes(term::Enter);
  EXPECT_EQ(session->WaitForExit(), 1);
  EXPECT_NE(session->TextAll().find("A chip answers in the socket (signature C0 FF EE)"),
            std::string::npos)
      << session->TextAll();
  const FakePort replay = ReplayTrace(Trace());
  for (const LatchCapture& capture : replay.captures()) {
    if (capture.latch == 4) {
      EXPECT_TRUE(capture.value & 0x08) << "the data drive came on";
    }
  }
  ExpectAdapterSafe(ReplayTrace(Trace()));
}

// At 60x20 the step's title and pins 1 to 3 stay in view with the step's pin; below the
// least size it says so.
TEST_F(PinsTerminal, ASmallTerminalKeepsTheTitleAndTheFirstPinsInView) {
  TmuxSession::Options small;
  small.columns = 60;
  small.rows = 20;
  auto session = Start({}, small, {"P0.3"});
  session->SendBytes(term::Enter);
  ASSERT_TRUE(session->WaitForText("Step 17 of")) << session->TextAll();
  const std::vector<std::string> rows = session->Text();
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.front().rfind("Step 17 of", 0), 0u) << session->TextAll();
  for (const char* pin : {" 1 |o", " 2 | ", " 3 | "}) {
    EXPECT_NE(session->TextAll().find(pin), std::string::npos) << pin << session->TextAll();
  }
  EXPECT_NE(PointedRow(*session).find(" 36 "), std::string::npos) << session->TextAll();
  for (const std::string& row : rows) {
    const size_t end = row.find_last_not_of(' ');
    EXPECT_TRUE(end == std::string::npos || end + 1 < 60) << "runs to the last column: " << row;
  }
  session->SendBytes("q");
  EXPECT_EQ(session->WaitForExit(), 0);

  TmuxSession::Options tiny;
  tiny.columns = 40;
  tiny.rows = 10;
  auto cramped = std::make_unique<TmuxSession>(
      std::vector<std::string>{R5X_BINARY, "--simulate", "--instant", "pins"}, tiny);
  ASSERT_TRUE(cramped->WaitForText("press Enter")) << cramped->TextAll();
  cramped->SendBytes(term::Enter);
  EXPECT_TRUE(cramped->WaitForText("this one is 40x10")) << cramped->TextAll();
  cramped->SendBytes("q");
  EXPECT_EQ(cramped->WaitForExit(), 0);
}

TEST_F(PinsTerminal, BlinkIsShownAndTheWarningTakesTheKeyLinesPlace) {
  auto session = Start({}, {}, {"A0"});
  session->SendBytes(term::Enter);
  ASSERT_TRUE(session->WaitForText("b: blink")) << session->TextAll();
  session->SendBytes("b");
  ASSERT_TRUE(session->WaitForText("Blinking A0 about once a second")) << session->TextAll();
  session->SendBytes("b");
  ASSERT_TRUE(session->WaitForText("b: blink")) << session->TextAll();
  session->SendBytes("q");
  EXPECT_EQ(session->WaitForExit(), 0);
  ExpectAdapterSafe(ReplayTrace(Trace()));

  auto voltage = Start({}, {}, {"Enable B"});
  voltage->SendBytes(term::Enter);
  ASSERT_TRUE(voltage->WaitForText("Step 29 of")) << voltage->TextAll();
  voltage->SendBytes(term::Enter);
  ASSERT_TRUE(voltage->WaitForText("WARNING")) << voltage->TextAll();
  EXPECT_EQ(voltage->TextAll().find("Enter: next step"), std::string::npos) << voltage->TextAll();
  voltage->SendBytes(term::Up);  // read as one key: not y, so the voltage stays off
  EXPECT_EQ(voltage->WaitForExit(), 0);
  EXPECT_TRUE(voltage->WaitForText("stays off")) << voltage->TextAll();
}

TEST(PinsScript, IsRefusedWithoutATerminal) {
  // RunR5x gives the program /dev/null as input and a pipe as output. A program that waited
  // instead of refusing would be killed and return 137, not 2. No fixture is used, so this runs
  // without tmux too.
  const RunResult result = RunR5x("--simulate pins");
  EXPECT_EQ(result.code, 2);
}

}  // namespace
