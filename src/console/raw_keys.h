#pragma once
// Single keys from a terminal without echo, for the interactive bench tools.

#include <termios.h>

#include "host/process.h"

namespace r5x {

class RawKeys {
 public:
  // What Next() returns once a job-control stop was taken at the key wait and the
  // process goes on: the caller puts back what the pause took down and redraws.
  static constexpr int kResumed = -2;

  // False when `fd` is no terminal or its mode cannot be set. From here until Restore(),
  // a fault puts the terminal's mode back, and a job-control stop at the key wait gives
  // the terminal back as it was found while stopped.
  bool Open(int fd);
  ~RawKeys();
  RawKeys() = default;
  RawKeys(const RawKeys&) = delete;
  RawKeys& operator=(const RawKeys&) = delete;

  // The next key: '\n' for Enter, '\b' for Backspace (DEL or BS), the character
  // otherwise, -1 at the end of the input, kResumed after a job-control stop. A stop
  // signal is taken while it waits.
  int Next();
  // The same, or kNone when no key came within `ms`.
  int NextWithin(int ms);
  static constexpr int kNone = -3;
  // Puts the terminal back (also done when destroyed).
  void Restore();

 private:
  // What the fault path reads: plain data, prepared in advance.
  struct FaultRestore {
    int fd = -1;
    termios saved{};
  };
  static void RestoreAfterFault(void* context);
  void DropSequence();
  int Wait(int ms);  // Next with a deadline; ms < 0: none

  int fd_ = -1;
  termios saved_{};
  termios raw_{};
  FaultRestore faultRestore_;
  ActionHandle faultAction_;
  ActionHandle pauseActions_;
};

}  // namespace r5x
