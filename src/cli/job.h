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
};

// The streams of the process.
JobStreams ProcessStreams();

// `info FILE`: reads the file only.
int RunInfo(const CliRequest& request, const JobStreams& streams);

}  // namespace r5x
