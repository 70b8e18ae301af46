#pragma once
// The adapter's part of a fault's last resort: the port writes of the safe stop (voltage
// off, ALE/PROG high, data released, both enables off), worked out in advance from the
// safe stop itself, so that the signal handler only replays them on the plain ports at
// the adapter's current base and logs them to the trace as the recorder would.

#include <array>
#include <cstdint>
#include <string>

#include "adapter/adapter.h"

class TraceFile;

class FaultStop {
 public:
  // Registers the adapter and trace stages of the fault path until destroyed. `plainPort`
  // must not allocate or lock on a write (the port bus below the recorder); `trace` may
  // be nullptr.
  FaultStop(const Adapter& adapter, PortIo& plainPort, TraceFile* trace);
  ~FaultStop();
  FaultStop(const FaultStop&) = delete;
  FaultStop& operator=(const FaultStop&) = delete;

 private:
  struct Write {
    uint16_t offset;  // from the data register
    uint8_t value;
  };
  static void StopAdapter(void* self);
  static void WriteTrace(void* self);

  PortIo& port_;
  const AdapterPorts& ports_;  // read at the fault: Setup may have moved the adapter
  TraceFile* trace_;
  std::array<Write, 64> writes_{};
  size_t count_ = 0;
  std::string lines_;  // the trace lines of the writes
};
