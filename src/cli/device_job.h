#pragma once
// The jobs that drive the adapter: id, blank, erase, read, verify, write and lock, each
// through the same device operations as the Program menu.

#include "cli/arguments.h"
#include "cli/job.h"
#include "platform/delay.h"
#include "platform/port_io.h"

class TraceFile;

// What the job drives: the port and clock the hardware was opened with, and LPT1's base
// (the first port given or found; 0 when none is installed). A fault switches the adapter
// off through `plainPort` (below the trace recorder; nullptr: no fault path) and logs it to
// `trace` (nullptr without one).
struct JobHardware {
  PortIo& port;
  Delay& delay;
  uint16_t base = 0;
  PortIo* plainPort = nullptr;
  TraceFile* trace = nullptr;
};

// Runs the job and returns its exit code. A stop signal during the job makes the adapter
// safe (the registered exit action), tells where the job stopped and ends the process; a
// fault switches it off and the process dies of the fault. A job-control stop is taken
// between two phases, with the progress bar off the line while the job is stopped.
int RunDeviceJob(const CliRequest& request, JobHardware hardware, const JobStreams& streams);
