// The real-time handle: it gives the thread's old policy and priority back when it ends,
// whether or not the system granted real-time scheduling, and the wall clock holds one
// only for the timed work of a device operation.

#include "host/realtime.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <fstream>
#include <string>
#include <thread>

#include "host/precise_delay.h"

using namespace r5x;

namespace {

struct Policy {
  int policy;
  int priority;
  bool operator==(const Policy&) const = default;
};

// The calling thread's policy, without the reset-on-fork flag.
Policy Current() {
  sched_param param{};
  sched_getparam(0, &param);
  return {sched_getscheduler(0) & ~SCHED_RESET_ON_FORK, param.sched_priority};
}

bool Set(Policy p) {
  sched_param param{};
  param.sched_priority = p.priority;
  return sched_setscheduler(0, p.policy, &param) == 0;
}

// The process's locked memory, in kB.
long LockedKb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmLck:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// Runs `body` on a thread of its own, so that the test's thread keeps its policy.
template <typename Body>
void OnOwnThread(Body body) {
  std::thread thread(body);
  thread.join();
}

TEST(RealtimeScope, GivesTheOldPolicyBack) {
  // SCHED_BATCH needs no privilege; SCHED_RR at 5 only where real-time is allowed.
  for (const Policy old : {Policy{SCHED_OTHER, 0}, Policy{SCHED_BATCH, 0}, Policy{SCHED_RR, 5}}) {
    OnOwnThread([old] {
      if (!Set(old)) GTEST_SKIP() << "policy " << old.policy << " not allowed here";
      {
        const RealtimeScope scope;
        EXPECT_EQ(scope.granted(), Current() == (Policy{SCHED_FIFO, 1}));
        if (!scope.granted()) {
          EXPECT_EQ(Current(), old);
        }
      }
      EXPECT_EQ(Current(), old);
    });
  }
}

TEST(RealtimeScope, UnlocksTheMemoryItLocked) {
  OnOwnThread([] {
    const long before = LockedKb();
    { const RealtimeScope scope(/*lockMemory=*/true); }
    EXPECT_EQ(LockedKb(), before);
    {
      const RealtimeScope scope(/*lockMemory=*/false);
      EXPECT_EQ(LockedKb(), before);
    }
  });
}

// Where real-time is allowed (root, CAP_SYS_NICE, RLIMIT_RTPRIO) the handle gets it.
TEST(RealtimeScope, GrantedWhereAllowed) {
  OnOwnThread([] {
    sched_param low{};
    low.sched_priority = 1;
    if (sched_setscheduler(0, SCHED_FIFO, &low) != 0) GTEST_SKIP() << "no real-time here";
    Set({SCHED_OTHER, 0});
    const RealtimeScope scope;
    EXPECT_TRUE(scope.granted());
    EXPECT_EQ(Current(), (Policy{SCHED_FIFO, sched_get_priority_min(SCHED_FIFO)}));
    EXPECT_NE(sched_getscheduler(0) & SCHED_RESET_ON_FORK, 0);  // a child starts normal
  });
}

TEST(PreciseDelayRealtime, OnlyDuringTimedWorkAndOnlyWhenAsked) {
  OnOwnThread([] {
    const Policy old = Current();
    PreciseDelay off;
    off.BeginTimedWork();
    EXPECT_FALSE(off.realtime());
    EXPECT_EQ(Current(), old);
    off.EndTimedWork();

    PreciseDelay on({/*enabled=*/true, /*lockMemory=*/false});
    EXPECT_FALSE(on.realtime());
    on.BeginTimedWork();
    const bool granted = on.realtime();
    on.BeginTimedWork();  // nested: the outer one decides
    on.EndTimedWork();
    EXPECT_EQ(on.realtime(), granted);
    on.DelayMs(2);
    on.EndTimedWork();
    EXPECT_FALSE(on.realtime());
    EXPECT_EQ(Current(), old);
  });
}

}  // namespace
