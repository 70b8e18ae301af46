#pragma once
// The station runner: one command on N >= 1 stations. It builds each station's adapter
// (behind its fence and gate when a thread of its own drives it), the fault path and the
// stop guard once from the stations, runs the operation on every station (on the calling
// thread alone, else one thread each, all or none), takes job-control stops only where
// every adapter is idle, and leaves every adapter shut down. What the operations come to
// is told by a presenter: the job alone's, or the gang's.

#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/job.h"
#include "cli/operations.h"
#include "cli/runner_stations.h"
#include "stack/station.h"

namespace r5x {

class TraceFile;

// Runs the request's command (a row of kCommands with `onStations`) on `stations`
// and returns the exit code. `alone`: the job of the process on its one station, on the
// calling thread, its lines the process's own; else a gang, one thread per station, each
// station's lines under its name, the exit code that of the first failure in port order.
// A stop signal makes every adapter safe and tells where it came; a fault switches every
// adapter off (logged to `trace`, nullptr without one) and the process dies of it.
// `results` (when given) takes each station's typed result, in port order.
int RunOnStations(const CliRequest& request, const std::vector<Station>& stations,
                  const JobStreams& streams, TraceFile* trace, bool alone,
                  std::vector<OperationResult>* results = nullptr);

// The file `read` writes for one port of a gang: the port's name goes before the
// extension, "fw.hex" on lpt2 is "fw-lpt2.hex" (a name without one ends with "-lpt2").
std::string PortFileName(const std::string& file, const std::string& port);

}  // namespace r5x
