#pragma once
// The driver's own state: the port and the clock it works through, the register
// addresses, the latch shadows, and a read-only view of the two settings it reads.

#include <cstdint>

#include "host/delay.h"
#include "port/port_io.h"
#include "records/adapter_ports.h"
#include "records/setup_choices.h"

namespace r5x {

// The settings the driver reads; they stay owned (and changed) by whoever set them up.
struct AdapterSettings {
  const unsigned& programDelayMs;  // waited after each Enable A switch and each pulse
  const int16_t& deviceTop;        // the chip's last address, as the Setup menu keeps it
};

class Adapter {
 public:
  Adapter(PortIo& port, Delay& delay, AdapterSettings settings)
      : port_(port), delay_(delay), settings_(settings) {}
  Adapter(PortIo& port, Delay& delay, const SetupChoices& setup)
      : Adapter(port, delay, AdapterSettings{setup.programDelayMs, setup.deviceTop}) {}
  Adapter(const Adapter&) = delete;
  Adapter& operator=(const Adapter&) = delete;

  PortIo& port() { return port_; }
  Delay& delay() { return delay_; }
  unsigned programDelayMs() const { return settings_.programDelayMs; }
  // The chip's last address. The Setup menu keeps it signed (it is 0FFF or 1FFF); this
  // is the one place it turns into the driver's unsigned addresses.
  uint32_t lastAddress() const { return static_cast<uint16_t>(settings_.deviceTop); }
  const AdapterSettings& settings() const { return settings_; }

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
