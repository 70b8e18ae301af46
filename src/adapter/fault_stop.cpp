#include "adapter/fault_stop.h"

#include <unistd.h>

#include <ctime>
#include <vector>

#include "adapter/signals.h"
#include "host/process.h"
#include "port/recording_port.h"
#include "port/trace_file.h"

namespace r5x {

namespace {
// Takes the writes of one run of the safe stop, and waits nothing.
class CapturePort : public PortIo, public Delay {
 public:
  void Out(uint16_t address, uint8_t value) override { writes.push_back({address, value}); }
  uint8_t In(uint16_t) override { return 0xFF; }
  void DelayMs(unsigned) override {}

  struct Access {
    uint16_t address;
    uint8_t value;
  };
  std::vector<Access> writes;
};

// The fence the calling thread is inside, if any: a fault on that very thread must not
// wait for its own access to end.
thread_local const FaultFence* insideFence = nullptr;

// How long the handler lets another thread's use of a port end: a port access always
// (bounded, should the port hang), a wait only for its trace line.
constexpr long kPollNs = 20'000;
constexpr long kAccessLimitNs = 1'000'000'000;
constexpr long kWaitLimitNs = 5'000'000;

// A thread that reaches a closed fence goes no further: the process is on its way out.
[[noreturn]] void Park() {
  for (;;) ::pause();
}
}  // namespace

// One use of the port or the clock by the calling thread.
class FaultFence::Entry {
 public:
  Entry(FaultFence& fence, Use use) : fence_(fence), outer_(insideFence) {
    // Announced before the check: the handler closes before it looks, so either this
    // thread sees the fence closed or the handler sees the use and lets it end.
    fence_.use_.store(use);
    if (fence_.closed_.load()) {
      fence_.use_.store(kIdle);
      Park();
    }
    insideFence = &fence_;
  }
  ~Entry() {
    insideFence = outer_;
    fence_.use_.store(kIdle);
  }
  Entry(const Entry&) = delete;
  Entry& operator=(const Entry&) = delete;

 private:
  FaultFence& fence_;
  const FaultFence* outer_;
};

void FaultFence::Out(uint16_t address, uint8_t value) {
  Entry entry(*this, kAccess);
  port_.Out(address, value);
}

uint8_t FaultFence::In(uint16_t address) {
  Entry entry(*this, kAccess);
  return port_.In(address);
}

void FaultFence::DelayMs(unsigned ms) {
  Entry entry(*this, kWait);
  delay_.DelayMs(ms);
}

void FaultFence::Close() {
  closed_.store(true);
  if (insideFence == this) return;
  const timespec poll{0, kPollNs};
  for (long waited = 0; waited < kAccessLimitNs; waited += kPollNs) {
    const int use = use_.load();
    if (use == kIdle || (use == kWait && waited >= kWaitLimitNs)) return;
    ::nanosleep(&poll, nullptr);
  }
}

FaultStop::FaultStop(std::span<const FaultStopPort> ports, TraceFile* trace) : trace_(trace) {
  for (const FaultStopPort& port : ports) {
    if (used_ == stops_.size()) break;
    Prepare(port);
  }
  Register();
}

FaultStop::FaultStop(const Adapter& adapter, PortIo& plainPort, TraceFile* trace) : trace_(trace) {
  Prepare(FaultStopPort{adapter, plainPort, nullptr, ""});
  Register();
}

// The shadows at start: the latch bits that are not switched off stay at their idle
// values, which is as safe as any.
void FaultStop::Prepare(const FaultStopPort& port) {
  CapturePort capture;
  const unsigned noDelay = 0;
  Adapter scratch(capture, capture, AdapterSettings{noDelay, port.adapter.lastAddress()});
  scratch.ports = port.adapter.ports;
  scratch.shadow = port.adapter.shadow;
  SafeStopAdapter(scratch);
  Stop& stop = stops_[used_++];
  stop.port = &port.plainPort;
  stop.ports = &port.adapter.ports;
  stop.fence = port.fence;
  for (const auto& access : capture.writes) {
    if (stop.count == stop.writes.size()) break;
    const auto offset = static_cast<uint16_t>(access.address - scratch.ports.data);
    stop.writes[stop.count++] = {offset, access.value};
    lines_ += port.tracePrefix + PortLine(true, access.address, access.value) + '\n';
  }
}

void FaultStop::Register() {
  adapterStage_ = HoldFaultAction(FaultStage::Adapter, StopAdapters, this);
  traceStage_ = HoldFaultAction(FaultStage::Trace, WriteTrace, this);
}

FaultStop::~FaultStop() = default;

// Each port's own thread is held off before its writes, so nothing it does comes after
// them.
void FaultStop::StopAdapters(void* self) {
  const auto& faultStop = *static_cast<const FaultStop*>(self);
  for (size_t p = 0; p < faultStop.used_; ++p) {
    const Stop& stop = faultStop.stops_[p];
    if (stop.fence != nullptr) stop.fence->Close();
    const uint16_t base = stop.ports->data;
    for (size_t i = 0; i < stop.count; ++i) {
      stop.port->Out(static_cast<uint16_t>(base + stop.writes[i].offset), stop.writes[i].value);
    }
  }
}

void FaultStop::WriteTrace(void* self) {
  auto& faultStop = *static_cast<FaultStop*>(self);
  if (faultStop.trace_ == nullptr) return;
  faultStop.trace_->FlushPlain();
  faultStop.trace_->WritePlain(faultStop.lines_);
}

}  // namespace r5x
