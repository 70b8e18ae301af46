#pragma once
// What stopped the program before it could do its work, and the exit code that tells it.
// The full-screen program and the command-line jobs take their codes from this one table.

#include <string>

#include "cli/exit_codes.h"
#include "stack/open_failure.h"

namespace r5x {

enum class RunMode { FullScreen, Job };

// The full-screen program exits with 2 for a usage error and 1 for any other failure; a
// job tells a file error (3) and a port error (4) apart.
constexpr int ExitCodeFor(FailureKind kind, RunMode mode) {
  if (kind == FailureKind::Usage) return ToInt(ExitCode::Usage);
  if (mode == RunMode::FullScreen) return 1;
  switch (kind) {
    case FailureKind::File:
      return ToInt(ExitCode::FileError);
    case FailureKind::Port:
      return ToInt(ExitCode::PortError);
    default:
      return 1;
  }
}

}  // namespace r5x
