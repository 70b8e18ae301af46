#pragma once
// The jobs that drive the adapter: id, blank, erase, read, verify, write and lock, each
// through the same device operations as the Program menu.

#include <memory>
#include <string>

#include "cli/arguments.h"
#include "cli/chip_file.h"
#include "cli/job.h"
#include "cli/progress_bar.h"
#include "host/delay.h"
#include "port/port_io.h"
#include "stack/station.h"

namespace r5x {

class TraceFile;
class Adapter;

// Runs the job on `station` (LPT1: the first port given or found) and returns its exit
// code. Its fault path (plainPort, trace) is used alone only: in a gang the gang switches
// every port off. A stop signal during the job makes the adapter
// safe (the registered exit action), tells where the job stopped and ends the process; a
// fault switches it off and the process dies of the fault. A job-control stop is taken
// between two phases, with the progress bar off the line while the job is stopped.
int RunDeviceJob(const CliRequest& request, const Station& hardware, const JobStreams& streams);

class DeviceJob;

// The waits of a write, in ms, at a program delay of `delayMs`: `programmed` bytes that
// take at the first pulse, `skipped` 0xFF bytes, the erase and blank check unless
// --no-erase, the verify, then lock bits 1..lockLevel (0: none). The port accesses come on
// top: on a real port well under a second for a whole chip.
unsigned WriteWaitMs(unsigned delayMs, unsigned programmed, unsigned skipped, bool erase,
                     int lockLevel);
// A duration to plan with: "8.5 s", "34 s", "6 min 3 s".
std::string AboutText(unsigned ms);
// The line a write starts with, for `range` of `image` at the request's --delay: the bytes
// the file gives there and the range, "write: 8192 bytes to program in 0000-1FFF, about
// 6 min 3 s at --delay 40". `serialBytes`: a serial number programmed
// in a run of its own after the file.
std::string WriteTimeLine(const ChipImage& image, AddressRange range, const CliRequest& request,
                          unsigned serialBytes = 0);

// Before a write of a range that is not the whole chip of `top` + 1 bytes, with the erase:
// "write: the whole chip is erased: 0000-01FF and 0400-1FFF are lost (--erase-all)"; ""
// otherwise.
std::string EraseAllLine(AddressRange range, const CliRequest& request, uint32_t top);

struct JobReport;

// A job's verdict as its presenter gets it: the message, its first line already naming
// what the job ran on, and the lines under it (the differences of a verify).
struct JobVerdict {
  bool failed = false;  // an error's verdict ("r5x: " in front when alone)
  bool toErr = false;   // on standard error (an error, or `read -`'s verdict)
  std::string message;
  std::string details;  // whole lines, or ""
};

// Renders what a job tells of its run: alone as the process's own lines, in a gang under
// the port's name.
class JobPresenter {
 public:
  virtual ~JobPresenter() = default;
  // The file's format line (a verify's), before the verdict.
  virtual void FormatLine(const std::string& line) = 0;
  virtual void Verdict(const JobVerdict& verdict) = 0;
  // The --json object, once the run is written out.
  virtual void Record(const JobReport& report) = 0;
};

// The job on one port of a gang. The gang owns the progress line and the stop, so the job
// registers no exit action and takes no job-control stop of its own; `presenter` renders
// what it tells. `request`, `streams`, `presenter` and `progress` must outlive it.
class PortJob {
 public:
  PortJob(const CliRequest& request, const Station& hardware, const JobStreams& streams,
          JobPresenter& presenter, JobProgress& progress);
  ~PortJob();
  PortJob(const PortJob&) = delete;
  PortJob& operator=(const PortJob&) = delete;

  // Runs the job on `station` up to its verdict and returns its exit code; its record
  // waits for Conclude. Its fault path (plainPort, trace) is used alone only: in a gang
  // the gang switches every port off.
  int Run();
  // The job's record, once every port is idle, on the gang's main thread: the station's
  // run written out (Station::settle; what could not be written fails the job, exit 3,
  // and its record says why), then with --json its object. Returns the job's exit code
  // from `code`, the one Run returned.
  int Conclude(int code);
  // Makes the adapter safe: the gang's exit action, once no other thread can reach the port.
  void SafeStop();
  // The driver object, for the gang's fault path.
  const Adapter& adapter() const;

 private:
  std::unique_ptr<DeviceJob> job_;
};

}  // namespace r5x
