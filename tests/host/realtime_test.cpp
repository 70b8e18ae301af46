// The real-time handle: it gives the thread's old policy and priority back when it ends,
// whether or not the system granted real-time scheduling, locks the memory the timed work
// runs on and not the whole process, and the wall clock holds one only for the timed work
// of a device operation.

#include "host/realtime.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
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

// Its own stack is unlocked at its end; the code and heap it locked stay locked (another
// thread's timed work may be in them), and a second handle locks nothing more of them.
// Without real-time scheduling, or without lockMemory, nothing is locked.
TEST(RealtimeScope, UnlocksItsStackAndKeepsTheCodeLocked) {
  OnOwnThread([] {
    const long before = LockedKb();
    bool granted = false;
    {
      const RealtimeScope scope(/*lockMemory=*/true);
      granted = scope.granted();
    }
    const long kept = LockedKb();
    if (!granted) {
      EXPECT_EQ(kept, before);
    }
    {
      const RealtimeScope scope(/*lockMemory=*/true);
      if (granted) {
        EXPECT_GE(LockedKb(), kept + 256) << "the stack is not locked";
      }
    }
    EXPECT_EQ(LockedKb(), kept);
    {
      const RealtimeScope scope(/*lockMemory=*/false);
      EXPECT_EQ(LockedKb(), kept);
    }
  });
}

// What is locked is what the timed work runs on (about 6 MB here), not the whole process:
// a trace's large reserve stays out of it, on the ports of a gang (threads at once) as on
// one port.
TEST(RealtimeScope, LocksTheWorksMemoryNotTheTracesReserve) {
  sched_param low{};
  low.sched_priority = 1;
  bool allowed = false;
  OnOwnThread([&] { allowed = sched_setscheduler(0, SCHED_FIFO, &low) == 0; });
  if (!allowed) GTEST_SKIP() << "no real-time scheduling here (needs root or CAP_SYS_NICE)";
  constexpr size_t kReserve = size_t{256} << 20;
  void* reserve = ::mmap(nullptr, kReserve, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(reserve, MAP_FAILED);
  static_cast<char*>(reserve)[0] = 1;
  const long before = LockedKb();
  long alone = 0;
  OnOwnThread([&] {
    const RealtimeScope scope;
    ASSERT_TRUE(scope.granted());
    alone = LockedKb();
  });
  EXPECT_GT(alone, before + 256) << "nothing locked";
  EXPECT_LT(alone, before + (64 << 10)) << "more than the work needs";
  // Two ports' threads in their timed work at once: each locks its own stack.
  std::atomic<int> inside{0};
  std::atomic<long> both{0};
  const auto port = [&] {
    const RealtimeScope scope;
    ++inside;
    while (inside < 2) std::this_thread::yield();
    both = std::max(both.load(), LockedKb());
    ++inside;
    while (inside < 4) std::this_thread::yield();
  };
  std::thread a(port), b(port);
  a.join();
  b.join();
  EXPECT_GE(both, LockedKb() + 2 * 256) << "a port's thread without its stack locked";
  EXPECT_LT(both, before + (64 << 10));
  ::munmap(reserve, kReserve);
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
