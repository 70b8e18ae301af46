#pragma once
// id, blank, erase, read, verify and lock on a gang: the job of one port runs on every
// port at once, each on its own thread with its own driver object, and each port's verdict
// is told under its name once every port has ended.

#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/job.h"
#include "production/gang_job.h"

namespace r5x {

// The file `read` writes for one port of a gang: the port's name goes before the
// extension, "fw.hex" on lpt2 is "fw-lpt2.hex" (a name without one ends with "-lpt2").
std::string PortFileName(const std::string& file, const std::string& port);

// Runs the request's command on every station at once. Every line a port's job prints goes
// to the same stream with the port's name in front ("lpt2: blank: not blank at 0100 (byte
// 00)"); with --json each port prints its own object, with a "port" member, on a line of
// its own. The exit code is 0 when every port succeeded, else that of the first failure in
// port order.
// A fault switches every adapter off and is logged to `trace` (nullptr without one); a
// job-control stop is taken once every port has ended.
int RunGangJob(const CliRequest& request, const std::vector<Station>& stations,
               const JobStreams& streams, TraceFile* trace = nullptr);

}  // namespace r5x
