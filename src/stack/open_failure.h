#pragma once
// What kept the hardware (or the rest of the start) from opening: its kind and what went
// wrong. The exit codes of each kind are the shell's (shell/start_failure.h).

#include <string>

namespace r5x {

enum class FailureKind {
  Usage,     // the command line is wrong
  File,      // the chip image or the trace file cannot be used
  Port,      // the parallel port cannot be opened or claimed
  Terminal,  // the terminal cannot be taken over
  Busy,      // another r5x has the chip image: 1 in both modes
};

struct StartFailure {
  FailureKind kind = FailureKind::Usage;
  std::string message;  // in plain words, naming the path
};

}  // namespace r5x
