// The handles of the exit, pause, fault and stop-notice registrations: each removes exactly
// what it registered when it ends, by scope, early return or move, and the stage's action
// is again the one held before it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <utility>

#include "host/process.h"

using namespace r5x;

namespace {

void Say(const char* text) { WriteText(STDERR_FILENO, text); }
void SayContext(void* text) { Say(static_cast<const char*>(text)); }

ActionHandle Exit(ExitStage stage, const char* text) {
  return HoldExitAction(stage, [text] { Say(text); });
}

// Holds an exit action and returns before the end when asked to: either way the action is
// gone after the call.
int HoldAndReturn(bool early) {
  const ActionHandle held = Exit(ExitStage::Adapter, "early\n");
  if (early) return 1;
  return 0;
}

// A stop now: the stages in force run, and the process ends with 128 + SIGTERM.
[[noreturn]] void StopHere() {
  InstallStopSignals();
  std::raise(SIGTERM);
  StopIfRequested();
  std::_Exit(0);
}

using ActionHandleDeathTest = ::testing::Test;

TEST_F(ActionHandleDeathTest, AnExitActionRunsWhileHeldInStageOrder) {
  EXPECT_EXIT(
      {
        const ActionHandle report = Exit(ExitStage::Report, "report\n");
        const ActionHandle adapter = Exit(ExitStage::Adapter, "adapter\n");
        const ActionHandle terminal = Exit(ExitStage::Terminal, "terminal\n");
        StopHere();
      },
      ::testing::ExitedWithCode(128 + SIGTERM), "^adapter\nterminal\nreport\n$");
}

TEST_F(ActionHandleDeathTest, AnExitActionOutOfScopeDoesNotRun) {
  EXPECT_EXIT(
      {
        const ActionHandle kept = Exit(ExitStage::Report, "kept\n");
        HoldAndReturn(/*early=*/true);
        HoldAndReturn(/*early=*/false);
        { const ActionHandle block = Exit(ExitStage::Image, "block\n"); }
        StopHere();
      },
      ::testing::ExitedWithCode(128 + SIGTERM), "^kept\n$");
}

// Nested registrations of one stage: the last held runs; once it ends, the one before it
// does again; ending one that is not the last removes only it.
TEST_F(ActionHandleDeathTest, NestedExitActionsRestoreTheOneBefore) {
  EXPECT_EXIT(
      {
        const ActionHandle outer = Exit(ExitStage::Terminal, "outer\n");
        { const ActionHandle inner = Exit(ExitStage::Terminal, "inner\n"); }
        StopHere();
      },
      ::testing::ExitedWithCode(128 + SIGTERM), "^outer\n$");
  EXPECT_EXIT(
      {
        ActionHandle first = Exit(ExitStage::Terminal, "first\n");
        const ActionHandle second = Exit(ExitStage::Terminal, "second\n");
        first.Release();
        StopHere();
      },
      ::testing::ExitedWithCode(128 + SIGTERM), "^second\n$");
  EXPECT_EXIT(
      {
        ActionHandle first = Exit(ExitStage::Terminal, "first\n");
        ActionHandle second = Exit(ExitStage::Terminal, "second\n");
        first.Release();
        second.Release();
        StopHere();
      },
      ::testing::ExitedWithCode(128 + SIGTERM), "^$");
}

// A moved handle hands its registration on: the moved-from one removes nothing, and a
// handle assigned another gives up its own first.
TEST_F(ActionHandleDeathTest, AMovedHandleHandsItsRegistrationOn) {
  EXPECT_EXIT(
      {
        ActionHandle moved = Exit(ExitStage::Adapter, "adapter\n");
        const ActionHandle taken = std::move(moved);
        moved.Release();  // holds nothing now
        ActionHandle replaced = Exit(ExitStage::Report, "old\n");
        replaced = Exit(ExitStage::Image, "image\n");
        StopHere();
      },
      ::testing::ExitedWithCode(128 + SIGTERM), "^adapter\nimage\n$");
}

TEST_F(ActionHandleDeathTest, AFaultRunsOnlyTheFaultActionsStillHeld) {
  static char kept[] = "kept\n";
  static char gone[] = "gone\n";
  static char inner[] = "inner\n";
  EXPECT_EXIT(
      {
        InstallStopSignals();
        const ActionHandle terminal = HoldFaultAction(FaultStage::Terminal, SayContext, kept);
        { const ActionHandle adapter = HoldFaultAction(FaultStage::Adapter, SayContext, gone); }
        const ActionHandle trace = HoldFaultAction(FaultStage::Trace, SayContext, gone);
        { const ActionHandle nested = HoldFaultAction(FaultStage::Trace, SayContext, inner); }
        std::raise(SIGSEGV);
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGSEGV), "^gone\nkept\n$");
  EXPECT_EXIT(
      {
        InstallStopSignals();
        { const ActionHandle adapter = HoldFaultAction(FaultStage::Adapter, SayContext, gone); }
        std::raise(SIGBUS);
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGBUS), "^$");
}

TEST_F(ActionHandleDeathTest, AStopNoticeSpeaksOnlyWhileHeld) {
  static char notice[] = "notice\n";
  EXPECT_EXIT(
      {
        InstallStopSignals();
        { const ActionHandle gone = HoldStopNotice(SayContext, notice); }
        std::raise(SIGTSTP);  // deferred: the process goes on
        std::_Exit(StopDeferred() ? 3 : 0);
      },
      ::testing::ExitedWithCode(3), "^$");
  EXPECT_EXIT(
      {
        InstallStopSignals();
        const ActionHandle held = HoldStopNotice(SayContext, notice);
        std::raise(SIGTSTP);
        std::_Exit(StopDeferred() ? 3 : 0);
      },
      ::testing::ExitedWithCode(3), "^notice\n$");
}

}  // namespace
