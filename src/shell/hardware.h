#pragma once
// What the program drives: the printer ports (real ppdev ports, or the simulated R5X
// board with its chip), the clock that times the adapter, and an optional trace of both.
// main() opens it once from the command-line options and hands port() and delay() to
// the App. A job runs on one to three stations (a gang), each with its own driver stack.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/delay.h"
#include "port/port_io.h"
#include "shell/start_failure.h"
#include "stack/hardware_options.h"
#include "stack/station.h"

namespace r5x {

class TraceFile;
class SimBoard;

class Hardware {
 public:
  ~Hardware();  // Finish(), then the ports are released
  Hardware(const Hardware&) = delete;
  Hardware& operator=(const Hardware&) = delete;

  PortIo& port();
  Delay& delay();
  // LPT1..LPT3: base addresses (0 = not installed) and what each one is, in plain words.
  const BiosPrinterPorts& bios() const;
  bool simulated() const;
  // What LPT1 is, for a job's verdict: its device ("/dev/parport0") or "the simulated
  // board".
  std::string where() const;
  // The stations, LPT1 first: one on the single bus (its base that of LPT1, 0 when LPT1 is
  // not installed), one for each port of a gang. Each has its own port back end, its own
  // clock (and so its own wait precision) and its own simulated board: nothing in one is
  // shared with the others, so each can run on its own thread.
  size_t gangSize() const;
  Station gangPort(size_t index);
  // The image file follows the simulated chip as it changes; this writes the chip's flash
  // and lock bits to it once more (when one was given) and flushes the trace. Only the
  // first call writes; every call returns its result: "" or the error text in plain
  // words, a line for the image and one for the trace.
  std::string Finish();
  // Before a chip's record: writes station `index`'s image back (as Finish does, and again
  // at every call) and the trace out so far, and returns "" or what could not be written
  // (the image's line, the trace's line). Where the adapter is idle, on the job's thread.
  std::string Settle(size_t index);
  // Writes the trace out now, where the adapter is idle (between operations, before the
  // process stops), waiting for a slow reader; nothing without a trace. A stop signal
  // while it waits is taken at once: the adapter is made safe and the trace given up.
  void FlushTrace();
  // Writes out what the trace file takes at once, never waiting for its reader: where the
  // adapter is idle but the program waits for the operator (a key wait).
  void WriteOutTraceNow();
  // Leaves the trace file as it was (a refused job): nothing is written to it, and it is
  // not created or emptied unless the trace had already been written out.
  void DropTrace();
  // After a job that failed: the chip images this run made and never changed are removed.
  void DiscardNewImages();
  // The ports below the trace recorder, for the last-resort writes of a fault, and the
  // trace file (nullptr without one) that those writes are logged to.
  PortIo& plainPort();
  TraceFile* traceFile();

  struct Parts;  // the back ends, the clocks and the recorder

 private:
  friend std::unique_ptr<Hardware> OpenHardware(const HardwareOptions&, StartFailure&,
                                                HardwareLayout);
  explicit Hardware(std::unique_ptr<Parts> parts);
  std::unique_ptr<Parts> parts_;
};

// Opens what the options ask for, in `layout`. With more than one station each trace line
// starts with the port's name ("lpt2 out data 5A"). On failure (no port and no board, a
// ppdev port that cannot be opened, an image that is refused or cannot be read, two
// boards given one image, a trace file that cannot be opened, a trace that names an
// image, its lock file or one of the job's files, links included): nullptr, and `failure`
// says which kind of failure it was and what went wrong, naming the path; without a port,
// what to check.
std::unique_ptr<Hardware> OpenHardware(const HardwareOptions& options, StartFailure& failure,
                                       HardwareLayout layout = HardwareLayout::OneBus);

}  // namespace r5x
