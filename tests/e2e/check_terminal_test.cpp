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

}  // namespace
