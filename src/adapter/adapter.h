#pragma once
// The driver's own state: the port and the clock it works through, the register
// addresses, the latch shadows, and the two settings it works with.

#include <cstdint>

#include "host/delay.h"
#include "port/port_io.h"
#include "records/adapter_ports.h"
#include "records/setup_choices.h"

namespace r5x {

// The settings the driver works with, as values: whoever runs it hands it new ones
// (Configure) when its chip or its delay changes.
struct AdapterSettings {
  unsigned programDelayMs = kStartDelayMs;  // waited after each Enable A switch and each pulse
  uint32_t lastAddress = ChipOf(DeviceType::AT89C51).lastAddress;  // the chip's last address
};

// The Setup menu keeps the last address signed (it is 0FFF or 1FFF); this is the one
// place it turns into the driver's unsigned addresses.
constexpr AdapterSettings AdapterSettingsOf(const SetupChoices& setup) {
  return {setup.programDelayMs, static_cast<uint16_t>(setup.deviceTop)};
}

class Adapter {
 public:
  Adapter(PortIo& port, Delay& delay, AdapterSettings settings)
      : port_(port), delay_(delay), settings_(settings) {}
  Adapter(PortIo& port, Delay& delay, const SetupChoices& setup)
      : Adapter(port, delay, AdapterSettingsOf(setup)) {}
  Adapter(const Adapter&) = delete;
  Adapter& operator=(const Adapter&) = delete;

  // Takes the chip and the delay of `setup` from now on; called wherever they change
  // (the Setup menu's steps, a job's delay, an identified chip).
  void Configure(const SetupChoices& setup) { settings_ = AdapterSettingsOf(setup); }

  PortIo& port() { return port_; }
  Delay& delay() { return delay_; }
  unsigned programDelayMs() const { return settings_.programDelayMs; }
  uint32_t lastAddress() const { return settings_.lastAddress; }

  AdapterPorts ports{};
  LatchShadow shadow = kLatchStartValues;

 private:
  PortIo& port_;
  Delay& delay_;
  AdapterSettings settings_;
};

// Progress marks of the range operations: each call is one mark of the bar. Where and how
// a mark appears is the caller's (a shaded block on the screen, a bar on a terminal line).
class TickSink {
 public:
  virtual ~TickSink() = default;
  virtual void Tick() = 0;
  // The operation has gone through `done` addresses (read, compared, checked or
  // programmed), counted from its first; called after each one. Only a view of progress:
  // nothing the operation does at the port depends on it.
  virtual void Progress(unsigned done) { static_cast<void>(done); }
};

}  // namespace r5x
