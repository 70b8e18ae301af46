#pragma once
// Real-time scheduling for the calling thread while a handle lives: SCHED_FIFO at the
// lowest real-time priority, so that a programming pulse is not stretched by other work on
// the machine, and the memory the timed work runs on locked, so that no page of it is
// swapped out under it: the calling thread's stack around its frame (while the handle
// lives), and the code of the program and its libraries and the heap (from then on: the
// lock is the process's, and another thread's timed work may be in it). Not the trace's
// reserve, which the timed work only appends to. Pages are locked as they are touched,
// as far as RLIMIT_MEMLOCK allows. The handle gives the old policy back when it ends. Where the
// system does not allow it (no root, no CAP_SYS_NICE, RLIMIT_RTPRIO 0) the thread goes on as it
// was: never an error.
//
// A thread under SCHED_FIFO keeps its core until it sleeps: hold a handle only around
// work whose waits sleep.

#include <sched.h>

#include <cstdint>

namespace r5x {

class RealtimeScope {
 public:
  // `lockMemory`: also lock the memory, when real-time scheduling was granted.
  explicit RealtimeScope(bool lockMemory = true);
  ~RealtimeScope();
  RealtimeScope(const RealtimeScope&) = delete;
  RealtimeScope& operator=(const RealtimeScope&) = delete;

  // The thread runs under SCHED_FIFO now.
  bool granted() const { return granted_; }

 private:
  int oldPolicy_ = SCHED_OTHER;
  sched_param oldParam_{};
  void LockWhatTheWorkNeeds();

  bool granted_ = false;
  uintptr_t stackStart_ = 0;  // the stack locked, to be unlocked at the end
  uintptr_t stackEnd_ = 0;
};

}  // namespace r5x
