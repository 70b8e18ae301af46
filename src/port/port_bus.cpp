#include "port/port_bus.h"

namespace r5x {

namespace {
constexpr unsigned kData = 0, kStatus = 1, kControl = 2;
constexpr uint8_t kOpenBus = 0xFF;
}  // namespace

bool PortBus::Attach(uint16_t base, ParallelPort& port) {
  if (base == 0) return false;
  Slot* free = nullptr;
  for (Slot& slot : slots_) {
    if (slot.base == base) {
      slot.port = &port;
      return true;
    }
    if (slot.port == nullptr && free == nullptr) free = &slot;
  }
  if (free == nullptr) return false;
  *free = Slot{base, &port};
  return true;
}

PortBus::Slot* PortBus::Find(uint16_t address, unsigned& offset) {
  for (Slot& slot : slots_) {
    // Unsigned wrap makes addresses below the base huge, so one test covers both ends.
    const unsigned distance = static_cast<uint16_t>(address - slot.base);
    if (slot.port != nullptr && distance <= kControl) {
      offset = distance;
      return &slot;
    }
  }
  return nullptr;
}

void PortBus::Out(uint16_t address, uint8_t value) {
  unsigned offset = 0;
  Slot* slot = Find(address, offset);
  if (slot == nullptr) return;
  if (offset == kData) slot->port->WriteData(value);
  if (offset == kControl) slot->port->WriteControl(value);
}

uint8_t PortBus::In(uint16_t address) {
  unsigned offset = 0;
  Slot* slot = Find(address, offset);
  if (slot == nullptr || offset != kStatus) return kOpenBus;
  return slot->port->ReadStatus();
}

}  // namespace r5x
