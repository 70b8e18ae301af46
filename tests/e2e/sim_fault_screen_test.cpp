// The full-screen program on a simulated board told to have a fault: the Program menu's
// Blank check says no chip answers when the socket is empty or the adapter is missing.

#include <gtest/gtest.h>

#include <string>

#include "e2e/r5x_terminal.h"

namespace {

TEST(SimFaultScreen, BlankCheckOnAFaultyBenchSaysNoChipAnswers) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  for (const char* fault : {"--sim-fault=empty-socket", "--sim-fault=no-adapter"}) {
    SCOPED_TRACE(fault);
    TmuxSession session(R5x({"--simulate", "--instant", fault}), {});
    ASSERT_TRUE(session.started()) << session.error();
    ASSERT_TRUE(session.WaitForText(" Blank : Compare")) << session.TextAll();
    session.SendBytes(term::Enter);  // the Program pull-down, on Blank
    ASSERT_TRUE(session.WaitForText("  Blank   ")) << session.TextAll();
    session.SendBytes(term::Enter);  // Blank check
    EXPECT_TRUE(session.WaitForText("No chip answers")) << session.TextAll();
    EXPECT_EQ(session.TextAll().find("Blank ok"), std::string::npos);
    session.SendBytes(term::Enter);  // the key that closes the box
    session.SendBytes(term::Esc);
  }
}

}  // namespace
