// The latch table the driver, the pin test and the socket picture share agrees with the
// board's own decoder: flipping each table bit changes exactly the signal it names.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "adapter/latch.h"
#include "adapter/socket_pins.h"
#include "records/latch_decoder.h"
#include "sim/sim_board.h"
#include "sim/sim_clock.h"

using namespace r5x;

namespace {

// Clocks `value` into latch 1..5 through the registers, as the driver's WriteLatch does.
void Clock(SimBoard& board, int latch, uint8_t value) {
  const uint8_t* kSelect = LatchSelectTable;
  board.WriteControl(0x00);
  board.WriteData(value);
  board.WriteControl(static_cast<uint8_t>(kSelect[latch] & ~0x04));
  board.WriteControl(kSelect[latch]);
  board.WriteControl(static_cast<uint8_t>(kSelect[latch] & ~0x04));
  board.WriteControl(0x00);
}

std::map<std::string, bool> Decoded(const SimBoard& board) {
  const BoardSignals s = board.Signals();
  std::map<std::string, bool> out;
  for (int line = 0; line <= 12; ++line)
    out[std::string("A").append(std::to_string(line))] = (s.address >> line) & 1;
  for (int line = 0; line < 8; ++line)
    out[std::string("P0.").append(std::to_string(line))] = (s.dataOut >> line) & 1;
  out["P2.6"] = s.p26;
  out["P2.7"] = s.p27;
  out["P3.6"] = s.p36;
  out["P3.7"] = s.p37;
  out["ALE/PROG"] = s.prog;
  out["VPP switch"] = s.vppSwitchOn;
  out["VPP level"] = s.vpp12Selected;
  out["data drive"] = s.dataDrive;
  out["Enable A"] = s.enableA;
  out["Enable B"] = s.enableB;
  out["supply level"] = s.supply5;
  return out;
}

TEST(SocketTable, EveryLatchBitDrivesTheSignalItNames) {
  for (const LatchBit& bit : kLatchBits) {
    const std::string name(bit.signal);
    if (name.front() == '(') continue;  // the bits that drive nothing
    SCOPED_TRACE(name);
    SimClock clock(SimClock::Pace::Instant);
    SimBoard board(clock, DeviceType::AT89C52);
    for (int latch = 1; latch <= 5; ++latch) Clock(board, latch, 0x00);
    const auto before = Decoded(board);
    Clock(board, bit.latch, bit.mask);
    const auto after = Decoded(board);
    ASSERT_TRUE(after.count(name)) << "the decoder has no such signal";
    // Setting the bits turns an active-low signal off, an active-high one on.
    EXPECT_EQ(after.at(name), !bit.activeLow);
    EXPECT_EQ(before.at(name), bit.activeLow);
    for (const auto& [other, level] : after) {
      if (other == name) continue;
      EXPECT_EQ(level, before.at(other)) << other << " changed too";
    }
  }
}

TEST(SocketTable, EveryPinOfTheSocketIsDescribedOnce) {
  for (int pin = 1; pin <= 40; ++pin) {
    const bool driven = !DrivenSignalAt(pin).empty();
    const bool own = !OwnSignalAt(pin).empty();
    EXPECT_TRUE(driven || own) << "pin " << pin;
  }
  // P0.N on pin 39 - N, as the data sheet's pin-out has it.
  for (int line = 0; line < 8; ++line) {
    EXPECT_EQ(LatchBitOf("P0." + std::to_string(line)).socketPin, 39 - line);
  }
}

}  // namespace
