#include "adapter/socket_pins.h"

namespace r5x {

std::string_view DrivenSignalAt(int pin) {
  for (const LatchBit& bit : kLatchBits) {
    if (bit.socketPin == pin && bit.latch != 4 && bit.signal != "Enable A") return bit.signal;
  }
  return "";
}

std::string_view OwnSignalAt(int pin) {
  for (const OwnPin& own : kAdapterOwnPins) {
    if (own.pin == pin) return own.signal;
  }
  return "";
}

}  // namespace r5x
