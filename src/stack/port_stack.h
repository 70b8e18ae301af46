#pragma once
// The port stack of a station, built in one place, bottom up:
//
//   back end (a row of back_ends.h: ppdev, the simulated board) and its clock
//   -> bus (PortBus: the slots at their LPT bases)
//   -> recorder (RecordingPort, with --trace)
//   -> fault fence, then gate (a gang's thread only: ThreadPorts)
//   -> the driver (Adapter)
//
// Two layouts: one station whose bus holds LPT1..LPT3 (the full-screen program and a job
// on one port), or a station for each port of a gang, each with its own bus, clock and
// recorder.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "adapter/fault_stop.h"
#include "port/port_bus.h"
#include "port/recording_port.h"
#include "stack/back_ends.h"
#include "stack/station.h"

namespace r5x {

class TraceFile;

// What drives one station: its clock, its slots (one for a gang's station, LPT1..LPT3 on
// the one bus), the bus and the recorder.
struct StationStack {
  std::string name;   // "lpt1".."lpt3"
  uint16_t base = 0;  // the adapter's base: its slot's; 0 when LPT1 is not installed
  StationClock clock;
  std::array<OpenedSlot, 3> slots;  // by their place on the bus; slots[0] is the station's
  PortBus bus;
  std::unique_ptr<RecordingPort> recorder;

  PortIo& port() { return recorder ? static_cast<PortIo&>(*recorder) : bus; }
  Delay& delay() { return recorder ? static_cast<Delay&>(*recorder) : DelayOf(clock); }
  SimBoard* board() const { return slots[0].board; }
  const std::string& where() const { return slots[0].where; }
  const std::string& description() const { return slots[0].description; }
  // What the job drives: the port and clock through the recorder, the bus below it for
  // the fault path, `trace` (nullptr: none) for the fault path's lines.
  Station Drives(TraceFile* trace);
};

// Opens the stations the options ask for in `layout` through the back end the table
// chooses (LPT1 first): false, and `failure` as the back end tells it (NoPortFailure
// when none is chosen).
bool BuildStations(const HardwareOptions& options, HardwareLayout layout,
                   std::vector<std::unique_ptr<StationStack>>& stations, StartFailure& failure);

// Puts a recorder on every station: one station traces into `trace` alone; several into
// `shared` (made here), each line starting with the station's name.
void RecordStations(std::vector<std::unique_ptr<StationStack>>& stations, std::ostream& trace,
                    std::unique_ptr<SharedTrace>& shared);

// The port as a worker thread reaches it. The stop path closes the gate: the worker's
// next access waits for the end of the process, and the stopping thread alone goes on
// to make the adapter safe.
class GatedPort : public PortIo {
 public:
  explicit GatedPort(PortIo& inner) : inner_(inner) {}
  void Out(uint16_t address, uint8_t value) override {
    if (Mine()) return inner_.Out(address, value);
    std::lock_guard lock(mutex_);
    inner_.Out(address, value);
  }
  uint8_t In(uint16_t address) override {
    if (Mine()) return inner_.In(address);
    std::lock_guard lock(mutex_);
    return inner_.In(address);
  }
  // Waits for the access in progress, then keeps every other thread out for good.
  void Close() {
    mutex_.lock();
    closer_ = std::this_thread::get_id();
  }

 private:
  bool Mine() const { return closer_.load() == std::this_thread::get_id(); }
  PortIo& inner_;
  std::mutex mutex_;
  std::atomic<std::thread::id> closer_{};
};

// The top of a gang's station, for the thread that drives it: the fault fence over the
// station's port and clock (a fault closes it), then the gate (the stop path closes it).
class ThreadPorts {
 public:
  explicit ThreadPorts(const Station& station)
      : station_(station), fence_(station.port, station.delay), gate_(fence_) {}
  ThreadPorts(const ThreadPorts&) = delete;
  ThreadPorts& operator=(const ThreadPorts&) = delete;

  PortIo& port() { return gate_; }
  Delay& delay() { return fence_; }
  FaultFence& fence() { return fence_; }
  void CloseGate() { gate_.Close(); }
  // The station as its thread drives it: through the gate and the fence, without a fault
  // path of its own (the gang's switches every adapter off); its run is written out by
  // the station's own settle.
  Station Drives() {
    Station drives{gate_, fence_, station_.base, station_.name, station_.where};
    drives.settle = station_.settle;
    return drives;
  }

 private:
  const Station& station_;
  FaultFence fence_;
  GatedPort gate_;
};

}  // namespace r5x
