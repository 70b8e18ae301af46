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

// What a stop signal's line says of `job`, once the adapter is safe: "write stopped by
// SIGINT during program; the adapter was made safe (programming voltage off)". `during`
// says where it came (" during program"; "" for nowhere in particular); `every`: a gang's,
// whose every adapter was made safe.
std::string StoppedSentence(const std::string& job, const std::string& during = "",
                            bool every = false);

// `info FILE`: reads the file only.
int RunInfo(const CliRequest& request, const JobStreams& streams);

}  // namespace r5x
