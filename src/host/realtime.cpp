#include "host/realtime.h"

#include <sys/mman.h>

namespace r5x {

namespace {
// Pages are locked as they are touched, not all brought in at once: the lock costs nothing
// up front, however large the mappings (a sanitizer's shadow memory).
#ifdef MCL_ONFAULT
constexpr int kLockFlags = MCL_CURRENT | MCL_FUTURE | MCL_ONFAULT;
#else
constexpr int kLockFlags = MCL_CURRENT | MCL_FUTURE;
#endif
}  // namespace

RealtimeScope::RealtimeScope(bool lockMemory) {
  // pid 0: the calling thread alone (each port of a gang has its own).
  oldPolicy_ = sched_getscheduler(0);
  if (oldPolicy_ < 0 || sched_getparam(0, &oldParam_) != 0) return;
  sched_param fifo{};
  fifo.sched_priority = sched_get_priority_min(SCHED_FIFO);
  // A shell started from the full-screen program must not inherit it.
  granted_ = sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &fifo) == 0;
  if (granted_ && lockMemory) locked_ = mlockall(kLockFlags) == 0;
}

RealtimeScope::~RealtimeScope() {
  if (locked_) munlockall();
  if (granted_) sched_setscheduler(0, oldPolicy_, &oldParam_);
}

}  // namespace r5x
