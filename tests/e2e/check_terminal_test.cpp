// `r5x check` on a real terminal: a fault at its questions goes the jobs' fault path
// (adapter off, trace written, the process dies of the signal); q or Ctrl-D at the first
// question is no success, and the result after Ctrl-D starts a line of its own.

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "cli/job_fixture.h"
#include "e2e/r5x_terminal.h"

namespace {

class CheckTerminal : public JobTest {
 protected:
  void SetUp() override {
    JobTest::SetUp();
    if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  }
  std::unique_ptr<TmuxSession> Start(const std::vector<std::string>& more = {}) {
    std::vector<std::string> command{R5X_BINARY, "--simulate", "--instant",
                                     "--trace=" + File("trace.log")};
    command.insert(command.end(), more.begin(), more.end());
    command.push_back("check");
    auto session = std::make_unique<TmuxSession>(command, TmuxSession::Options{});
    EXPECT_TRUE(session->started()) << session->error();
    EXPECT_TRUE(session->WaitForText("Take any chip out")) << session->TextAll();
    return session;
  }
  std::string Trace() const { return Slurp(File("trace.log")); }
};

class CheckFault : public CheckTerminal, public ::testing::WithParamInterface<int> {};

INSTANTIATE_TEST_SUITE_P(Faults, CheckFault, ::testing::Values(SIGSEGV, SIGABRT, SIGBUS),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

TEST_P(CheckFault, AtAQuestionWritesTheTraceWithTheAdapterSafe) {
  auto session = Start();
  ASSERT_TRUE(session->Signal(GetParam()));
  EXPECT_EQ(session->WaitForExit(), 128 + GetParam());
  const std::string trace = Trace();
  ASSERT_FALSE(trace.empty()) << "the trace was not written";
  ExpectAdapterSafe(ReplayTrace(trace));
  EXPECT_EQ(session->TerminalModeAfter(), session->TerminalModeBefore());
}

TEST_F(CheckTerminal, QAtTheFirstQuestionIsNoSuccess) {
  auto session = Start();
  session->SendBytes("q");
  session->SendBytes(term::Enter);
  EXPECT_EQ(session->WaitForExit(), 5);
  EXPECT_TRUE(session->WaitForText("stopped at the question")) << session->TextAll();
  EXPECT_TRUE(session->WaitForText("board    UNTESTED")) << session->TextAll();
}

// After Ctrl-D the terminal has not moved to a new line: the result starts one.
TEST_F(CheckTerminal, CtrlDAtTheFirstQuestionIsNoSuccessAndTheResultStartsALine) {
  auto session = Start();
  session->SendBytes("\x04");
  EXPECT_EQ(session->WaitForExit(), 5);
  ASSERT_TRUE(session->WaitForText("board    UNTESTED")) << session->TextAll();
  bool sawAdapter = false;
  for (const std::string& row : session->Text()) {
    if (row.find("(q to stop)") != std::string::npos) {
      EXPECT_EQ(row.find("adapter"), std::string::npos) << session->TextAll();
    }
    sawAdapter = sawAdapter || row.rfind("adapter  skipped", 0) == 0;
  }
  EXPECT_TRUE(sawAdapter) << session->TextAll();
}

// On the simulated board the walk goes to its end: the board empties its socket when
// asked, puts the chip back, and the self-test runs after its yes.
TEST_F(CheckTerminal, TheSimulatedBoardCanBeWalkedToTheEnd) {
  auto session = Start({"--test-chip"});
  session->SendBytes(term::Enter);
  ASSERT_TRUE(session->WaitForText("Put the chip in the socket")) << session->TextAll();
  EXPECT_TRUE(session->WaitForText("adapter  ok")) << session->TextAll();
  session->SendBytes(term::Enter);
  ASSERT_TRUE(session->WaitForText("Type yes")) << session->TextAll();
  EXPECT_TRUE(session->WaitForText("chip     ok")) << session->TextAll();
  session->SendBytes("yes");
  session->SendBytes(term::Enter);
  EXPECT_EQ(session->WaitForExit(), 0);
  EXPECT_TRUE(session->WaitForText("board    ok")) << session->TextAll();
  ExpectAdapterSafe(ReplayTrace(Trace()));
}

TEST_F(CheckTerminal, TheSelfTestStopsWithoutItsYes) {
  auto session = Start({"--test-chip"});
  session->SendBytes(term::Enter);
  ASSERT_TRUE(session->WaitForText("Put the chip in the socket")) << session->TextAll();
  session->SendBytes(term::Enter);
  ASSERT_TRUE(session->WaitForText("Type yes")) << session->TextAll();
  session->SendBytes("y");
  session->SendBytes(term::Enter);
  EXPECT_EQ(session->WaitForExit(), 5);
  EXPECT_TRUE(session->WaitForText("program  skipped")) << session->TextAll();
  EXPECT_EQ(PulsesOf(Trace()).size(), 0u) << "the chip was erased or programmed";
}

}  // namespace
