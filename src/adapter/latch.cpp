#include "adapter/latch.h"

namespace r5x {

namespace {
constexpr int kReadLowHalf = 6;
constexpr int kIdle = 7;
constexpr uint8_t kClockBit = 0x04;
// Status bits 4..7 carry four data bits; the port inverts bit 7 (busy) on its own.
constexpr uint8_t kStatusDataBits = 0xF0;
constexpr uint8_t kBusyInverted = 0x80;
// Enough empty iterations for the status lines to follow the half selector.
constexpr int kSettleIterations = 10;

void Control(Adapter& adapter, uint8_t value) { adapter.port().Out(adapter.ports.control, value); }
void Data(Adapter& adapter, uint8_t value) { adapter.port().Out(adapter.ports.data, value); }
uint8_t StatusHalf(Adapter& adapter) {
  return static_cast<uint8_t>((adapter.port().In(adapter.ports.status) & kStatusDataBits) ^
                              kBusyInverted);
}

void SettlePause() {
  volatile int counter = 0;  // volatile: the optimiser must keep every iteration
  for (int i = 0; i < kSettleIterations; ++i) counter = counter + 1;
}
}  // namespace

void SetAdapterBase(Adapter& adapter, uint16_t base) {
  adapter.ports = {base, static_cast<uint16_t>(base + 1), static_cast<uint16_t>(base + 2)};
}

void WriteLatch(Adapter& adapter, int latch, uint8_t value) {
  if (latch < 1 || latch > 5) return;  // no such latch: nothing on the port
  const uint8_t clock = LatchSelectTable[latch];
  const auto select = static_cast<uint8_t>(clock & ~kClockBit);
  const uint8_t idle = LatchSelectTable[kIdle];
  Control(adapter, idle);
  Data(adapter, 0x00);
  Control(adapter, idle);
  Control(adapter, select);
  Data(adapter, value);
  Control(adapter, clock);  // the clock rises: the latch takes the value
  Control(adapter, select);
  Control(adapter, idle);
  Data(adapter, 0x00);
}

uint8_t ReadDataByte(Adapter& adapter) {
  Control(adapter, LatchSelectTable[kIdle]);
  const uint8_t high = StatusHalf(adapter);
  Control(adapter, LatchSelectTable[kReadLowHalf]);
  SettlePause();
  const auto low = static_cast<uint8_t>(StatusHalf(adapter) >> 4);
  Data(adapter, 0xFF);
  Control(adapter, LatchSelectTable[kIdle]);
  return static_cast<uint8_t>(high | low);
}

}  // namespace r5x
