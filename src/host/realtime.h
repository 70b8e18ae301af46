#pragma once
// Real-time scheduling for the calling thread while a handle lives: SCHED_FIFO at the
// lowest real-time priority, so that a programming pulse is not stretched by other work on
// the machine, and the process's memory locked, so that no page fault lands in it. The
// handle gives the old policy back when it ends. Where the system does not allow it (no
// root, no CAP_SYS_NICE, RLIMIT_RTPRIO 0) the thread goes on as it was: never an error.
//
// A thread under SCHED_FIFO keeps its core until it sleeps: hold a handle only around
// work whose waits sleep.

#include <sched.h>

namespace r5x {

class RealtimeScope {
 public:
  // `lockMemory`: also lock the memory, when real-time scheduling was granted. Several
  // threads at once leave it to their owner: the lock is the process's.
  explicit RealtimeScope(bool lockMemory = true);
  ~RealtimeScope();
  RealtimeScope(const RealtimeScope&) = delete;
  RealtimeScope& operator=(const RealtimeScope&) = delete;

  // The thread runs under SCHED_FIFO now.
  bool granted() const { return granted_; }

 private:
  int oldPolicy_ = SCHED_OTHER;
  sched_param oldParam_{};
  bool granted_ = false;
  bool locked_ = false;
};

}  // namespace r5x
