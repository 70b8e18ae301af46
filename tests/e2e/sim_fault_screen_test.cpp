// The full-screen program on a simulated board told to have a fault: the Program menu's
// Blank check says no chip answers when the socket is empty or the adapter is missing.

#include <gtest/gtest.h>

#include <string>

#include "e2e/r5x_terminal.h"

namespace {

TEST(SimFaultScreen, BlankCheckOnAFaultyBenchSaysNoChipAnswers) {
  SKIP_WITHOUT_TMUX();
  struct Case {
    const char* fault;
    const char* title;  // what the second title line says LPT1 is
  };
  for (const Case& c : {Case{"--sim-fault=empty-socket", "simulated R5X board, socket empty"},
                        Case{"--sim-fault=no-adapter", "simulated port, no adapter on it"}}) {
    const char* fault = c.fault;
    SCOPED_TRACE(fault);
    TmuxSession session(R5x({"--simulate", "--instant", fault}), {});
    ASSERT_TRUE(session.started()) << session.error();
    ASSERT_TRUE(session.WaitForText(" Blank : Compare")) << session.TextAll();
    EXPECT_NE(session.TextAll().find(c.title), std::string::npos) << session.TextAll();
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
