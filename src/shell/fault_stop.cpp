#include "shell/fault_stop.h"

#include <vector>

#include "adapter/signals.h"
#include "platform/process.h"
#include "platform/recording_port.h"
#include "platform/trace_file.h"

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
}  // namespace

FaultStop::FaultStop(const Adapter& adapter, PortIo& plainPort, TraceFile* trace)
    : port_(plainPort), ports_(adapter.ports), trace_(trace) {
  // The shadows at start: the latch bits that are not switched off stay at their idle
  // values, which is as safe as any.
  CapturePort capture;
  const unsigned noDelay = 0;
  const int16_t top = adapter.deviceTop();
  Adapter scratch(capture, capture, AdapterSettings{noDelay, top});
  scratch.ports = adapter.ports;
  scratch.shadow = adapter.shadow;
  SafeStopAdapter(scratch);
  for (const auto& access : capture.writes) {
    if (count_ == writes_.size()) break;
    const auto offset = static_cast<uint16_t>(access.address - scratch.ports.data);
    writes_[count_++] = {offset, access.value};
    lines_ += PortLine(true, access.address, access.value) + '\n';
  }
  SetFaultAction(FaultStage::Adapter, StopAdapter, this);
  SetFaultAction(FaultStage::Trace, WriteTrace, this);
}

FaultStop::~FaultStop() {
  SetFaultAction(FaultStage::Trace, nullptr, nullptr);
  SetFaultAction(FaultStage::Adapter, nullptr, nullptr);
}

void FaultStop::StopAdapter(void* self) {
  const auto& stop = *static_cast<const FaultStop*>(self);
  const uint16_t base = stop.ports_.data;
  for (size_t i = 0; i < stop.count_; ++i) {
    stop.port_.Out(static_cast<uint16_t>(base + stop.writes_[i].offset), stop.writes_[i].value);
  }
}

void FaultStop::WriteTrace(void* self) {
  auto& stop = *static_cast<FaultStop*>(self);
  if (stop.trace_ == nullptr) return;
  stop.trace_->FlushPlain();
  stop.trace_->WritePlain(stop.lines_);
}
