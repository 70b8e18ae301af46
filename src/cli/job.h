#pragma once
// Runs one command-line job and gives its exit code.

#include <functional>
#include <string>

#include "cli/arguments.h"

namespace r5x {

// Where a job writes: its result (standard output) and its progress and errors (standard
// error), and whether the latter is a terminal (then the progress is a bar).
struct JobStreams {
  std::function<void(const std::string&)> out;
  std::function<void(const std::string&)> err;
  bool errIsTerminal = false;
  // "" while everything given to `out` was written, else what went wrong first ("standard
  // output: Broken pipe"); nullptr: `out` cannot fail.
  std::function<std::string()> outError;
  // Standard output was closed when the process started: what goes there is lost.
  bool outClosed = false;
};

// Told when standard output was closed at the start, as a failed write is.
inline constexpr const char* kOutputClosed = "standard output is closed";

// The streams of the process; `outClosed`: standard output was closed at the start (the
// process put /dev/null there), so anything given to `out` is a write that failed.
JobStreams ProcessStreams(bool outClosed = false);

// `info FILE`: reads the file only.
int RunInfo(const CliRequest& request, const JobStreams& streams);

}  // namespace r5x
