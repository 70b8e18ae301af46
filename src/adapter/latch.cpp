#include "adapter/latch.h"

namespace {
constexpr int kReadLowHalf = 6;
constexpr int kIdle = 7;
constexpr uint8_t kClockBit = 0x04;
// Status bits 4..7 carry four data bits; the port inverts bit 7 (busy) on its own.
constexpr uint8_t kStatusDataBits = 0xF0;
constexpr uint8_t kBusyInverted = 0x80;
// Enough empty iterations for the status lines to follow the half selector.
constexpr int kSettleIterations = 10;

void Control(App& app, uint8_t value) { app.port.Out(app.adapter.ports.control, value); }
void Data(App& app, uint8_t value) { app.port.Out(app.adapter.ports.data, value); }
uint8_t StatusHalf(App& app) {
  return static_cast<uint8_t>((app.port.In(app.adapter.ports.status) & kStatusDataBits) ^
                              kBusyInverted);
}

void SettlePause() {
  volatile int counter = 0;  // volatile: the optimiser must keep every iteration
  for (int i = 0; i < kSettleIterations; ++i) counter = counter + 1;
}
}  // namespace

void SetAdapterBase(App& app, uint16_t base) {
  app.adapter.ports = {base, static_cast<uint16_t>(base + 1), static_cast<uint16_t>(base + 2)};
}

void WriteLatch(App& app, int latch, uint8_t value) {
  if (latch < 1 || latch > 5) return;  // no such latch: nothing on the port
  const uint8_t clock = LatchSelectTable[latch];
  const auto select = static_cast<uint8_t>(clock & ~kClockBit);
  const uint8_t idle = LatchSelectTable[kIdle];
  Control(app, idle);
  Data(app, 0x00);
  Control(app, idle);
  Control(app, select);
  Data(app, value);
  Control(app, clock);  // the clock rises: the latch takes the value
  Control(app, select);
  Control(app, idle);
  Data(app, 0x00);
}

uint8_t ReadDataByte(App& app) {
  Control(app, LatchSelectTable[kIdle]);
  const uint8_t high = StatusHalf(app);
  Control(app, LatchSelectTable[kReadLowHalf]);
  SettlePause();
  const auto low = static_cast<uint8_t>(StatusHalf(app) >> 4);
  Data(app, 0xFF);
  Control(app, LatchSelectTable[kIdle]);
  return static_cast<uint8_t>(high | low);
}
