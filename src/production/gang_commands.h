#pragma once
// id, blank, erase, read, verify and lock on a gang: the station runner runs the command
// on every port at once, each on its own thread with its own driver object, and each
// port's verdict is told under its name once every port has ended.

#include <vector>

#include "cli/arguments.h"
#include "cli/job.h"
#include "cli/station_runner.h"
#include "stack/station.h"

namespace r5x {

// Runs the request's command on every station at once. Every line a port's job prints goes
// to the same stream with the port's name in front ("lpt2: blank: not blank at 0100 (byte
// 00)"); with --json each port prints its own object, with a "port" member, on a line of
// its own. The exit code is 0 when every port succeeded, else that of the first failure in
// port order. A fault switches every adapter off and is logged to `trace` (nullptr without
// one); a job-control stop is taken once every port has ended.
inline int RunGangJob(const CliRequest& request, const std::vector<Station>& stations,
                      const JobStreams& streams, TraceFile* trace = nullptr) {
  return RunOnStations(request, stations, streams, trace, /*alone=*/false);
}

}  // namespace r5x
