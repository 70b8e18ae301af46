#pragma once
// The PC's I/O space as far as the printer ports go: each attached back end answers at
// its base (data, written), base + 1 (status, read) and base + 2 (control, written).
// Any other access touches nothing: writes are dropped, reads give 0xFF (an open bus).

#include <array>
#include <cstdint>

#include "port/parallel_port.h"
#include "port/port_io.h"

namespace r5x {

// The standard base addresses of LPT1, LPT2 and LPT3 on a PC.
inline constexpr std::array<uint16_t, 3> kLptBases{0x378, 0x278, 0x3BC};

class PortBus : public PortIo {
 public:
  // Attaches `port` (not owned; it must outlive the bus) at `base`, replacing a back end
  // already there. Base 0 means not installed: false, and nothing is attached. At most
  // three back ends; false when full.
  bool Attach(uint16_t base, ParallelPort& port);

  void Out(uint16_t address, uint8_t value) override;
  uint8_t In(uint16_t address) override;

 private:
  struct Slot {
    uint16_t base = 0;
    ParallelPort* port = nullptr;
  };
  // The slot whose three registers hold `address`, with the register's offset.
  Slot* Find(uint16_t address, unsigned& offset);

  std::array<Slot, 3> slots_{};
};

}  // namespace r5x
