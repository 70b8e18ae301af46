#pragma once
// What the command line asks of the hardware: which back end drives the ports (a ppdev
// device, the simulated board) and how, the trace, and how the ports are laid out in
// stations.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "port/ppdev_port.h"
#include "records/setup_choices.h"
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

}  // namespace r5x
