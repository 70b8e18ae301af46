#pragma once
// One station: a port with an R5X adapter on it, as a job drives it. A job runs on a gang
// of one to three stations; the single job is a gang of one.

#include <cstdint>
#include <functional>
#include <string>

#include "host/delay.h"
#include "port/port_io.h"

namespace r5x {

class TraceFile;
class SimBoard;

struct Station {
  PortIo& port;       // through the trace recorder when there is one
  Delay& delay;       // the station's own clock
  uint16_t base = 0;  // the adapter's port base; 0 when no port is installed
  // The port's name in a gang ("lpt2"), for the lines, the JSON and the log; "" for the
  // job alone, whose JSON names no port.
  std::string name;
  std::string where;  // what the job runs on: "/dev/parport0", "the simulated board"
  // A fault switches the adapter off through `plainPort` (below the trace recorder: it
  // must not allocate or lock on a write; nullptr: no fault path) and logs it to `trace`
  // (nullptr without one).
  PortIo* plainPort = nullptr;
  TraceFile* trace = nullptr;
  std::string description = "";  // the device or the simulated board, in plain words
  SimBoard* board = nullptr;     // the simulated board; nullptr on a real port
  // Writes out what the station's run leaves to write (the simulated chip's image back,
  // the trace so far) and returns "" or what could not be written, so that a job's record
  // tells the run's outcome; nullptr when the job's front end does not hand one in. Called
  // where the adapter is idle, on the job's main thread.
  std::function<std::string()> settle = nullptr;
};

}  // namespace r5x
