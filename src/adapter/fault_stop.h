#pragma once
// The adapters' part of a fault's last resort: the port writes of the safe stop (voltage
// off, ALE/PROG high, data released, both enables off), worked out in advance from the
// safe stop itself, so that the signal handler only replays them on the plain ports at
// each adapter's current base and logs them to the trace as the recorder would. Up to
// three adapters (a gang), each on its own port.

#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <string>

#include "adapter/adapter.h"
#include "host/process.h"

namespace r5x {

class TraceFile;

// What a port's own thread reaches the port and its clock through, in a gang: once a
// fault has closed it, that thread never touches the port (or the trace) again, so the
// handler's writes are the last the port sees. The state is lock-free atomics only, which
// the handler may use.
class FaultFence : public PortIo, public Delay {
 public:
  // `port` and `delay` are not owned and must outlive the fence.
  FaultFence(PortIo& port, Delay& delay) : port_(port), delay_(delay) {}
  FaultFence(const FaultFence&) = delete;
  FaultFence& operator=(const FaultFence&) = delete;

  void Out(uint16_t address, uint8_t value) override;
  uint8_t In(uint16_t address) override;
  void DelayMs(unsigned ms) override;
  void BeginTimedWork() override { delay_.BeginTimedWork(); }
  void EndTimedWork() override { delay_.EndTimedWork(); }

  // From the fault handler: keeps every thread out from now on, and lets a port access
  // in progress on another thread end first (a wait only for as long as its trace line
  // takes: the handler does not sit out the wait itself).
  void Close();

 private:
  enum Use : int { kIdle = 0, kAccess = 1, kWait = 2 };
  class Entry;

  PortIo& port_;
  Delay& delay_;
  std::atomic<int> use_{kIdle};
  std::atomic<bool> closed_{false};
};

// One adapter the fault path switches off.
struct FaultStopPort {
  const Adapter& adapter;
  // Below the trace recorder: must not allocate or lock on a write (the port bus).
  PortIo& plainPort;
  // The fence its thread goes through (a gang); nullptr when the handler's thread is the
  // only one that drives it.
  FaultFence* fence = nullptr;
  std::string tracePrefix;  // what each of its trace lines starts with: "lpt2 " in a gang
};

class FaultStop {
 public:
  static constexpr size_t kMaxPorts = 3;

  // Registers the adapter and trace stages of the fault path until destroyed; `trace`
  // may be nullptr. Ports past the third are left out.
  FaultStop(std::span<const FaultStopPort> ports, TraceFile* trace);
  // One adapter alone.
  FaultStop(const Adapter& adapter, PortIo& plainPort, TraceFile* trace);
  ~FaultStop();
  FaultStop(const FaultStop&) = delete;
  FaultStop& operator=(const FaultStop&) = delete;

 private:
  struct Write {
    uint16_t offset;  // from the data register
    uint8_t value;
  };
  struct Stop {
    PortIo* port = nullptr;
    const AdapterPorts* ports = nullptr;  // read at the fault: Setup may have moved the adapter
    FaultFence* fence = nullptr;
    std::array<Write, 64> writes{};
    size_t count = 0;
  };
  void Prepare(const FaultStopPort& port);
  void Register();
  static void StopAdapters(void* self);
  static void WriteTrace(void* self);

  TraceFile* trace_;
  std::array<Stop, kMaxPorts> stops_{};
  size_t used_ = 0;
  std::string lines_;  // the trace lines of every port's writes
  // Last, so that they are given up first: the trace stage, then the adapter stage.
  ActionHandle adapterStage_;
  ActionHandle traceStage_;
};

}  // namespace r5x
