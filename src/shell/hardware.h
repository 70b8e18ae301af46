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

#include "cli/station.h"
#include "host/delay.h"
#include "port/port_io.h"
#include "port/ppdev_port.h"
#include "records/setup_choices.h"
#include "shell/start_failure.h"
#include "sim/sim_faults.h"

namespace r5x {

struct HardwareOptions {
  std::vector<std::string> portDevices;  // --port=DEVICE, up to three, LPT1 first
  bool simulate = false;                 // --simulate[=at89c51|at89c52]
  DeviceType simChip = DeviceType::AT89C51;
  std::string imagePath;  // --image=FILE: the simulated flash (lock bits in FILE.lock)
  // Every --image in order: a gang of simulated boards has one board for each, LPT1
  // first. The single bus uses imagePath.
  std::vector<std::string> imagePaths;
  bool instant = false;  // --instant: simulated waits take no real time
  // --no-realtime: false. On a real port the programming and erase waits run with
  // real-time scheduling where the system allows it.
  bool realtime = true;
  std::string tracePath;  // --trace=FILE: every port access and wait, one line each
  // The job's own files besides the images (its FILE, the --log), each with what it is
  // ("the input file"): the trace may be none of them.
  struct JobFile {
    std::string path;
    std::string role;
  };
  std::vector<JobFile> jobFiles;
  // --sim-signature=XXYYZZ: the simulated chip answers these signature bytes; =none: the
  // socket is empty. For tests of the chip identification.
  std::optional<std::array<uint8_t, 3>> simSignature;
  bool simEmptySocket = false;
  // --sim-fault=...: wiring and chip faults of every simulated board, for tests and for
  // trying the bring-up checks.
  SimFaults simFaults;

  // Where the ppdev nodes are looked for when no --port is given: prefix + "0".."2".
  std::string devicePrefix = "/dev/parport";
  // Without --simulate and without a port: the simulated board (the full-screen
  // program's default), or a port failure with what to check (a job must not claim work
  // on a board that is not there).
  bool boardWhenNoPort = true;
  // The kernel behind the ppdev ports; nullptr is the real one.
  std::shared_ptr<PpdevKernel> kernel;
};

class TraceFile;
class SimBoard;

// How the ports are laid out in stations.
enum class HardwareLayout {
  // One station with LPT1..LPT3 on its bus: the full-screen program and a job on one port.
  // LPT1..LPT3 are the --port devices in order, or else prefix0..prefix2 where those
  // nodes exist (a missing one leaves its entry at 0). With --simulate, or when no node
  // exists at all and boardWhenNoPort is set, LPT1 is the simulated board and LPT2/LPT3
  // are not installed.
  OneBus,
  // A station for each port of a gang, each with its own bus, clock and driver stack: with
  // --simulate a simulated board for each of imagePaths (one without an image when none
  // is given), else a port for each --port device, else the first device found, else one
  // simulated board (only with boardWhenNoPort). The stations are LPT1, LPT2, LPT3 in that
  // order.
  Gang,
};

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
