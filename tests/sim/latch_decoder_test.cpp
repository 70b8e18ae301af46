// The board's latch-address decoder, from the adapter's wiring: control bits 0, 1 and 3
// address the latch, a rising bit 2 with the address held clocks it.

#include "records/latch_decoder.h"

#include <gtest/gtest.h>

using namespace r5x;

namespace {

TEST(LatchDecoder, ControlBitsZeroOneAndThreeAddressTheLatches) {
  struct Case {
    uint8_t control;
    int latch;
  };
  const Case cases[] = {
      {0x01, 1},
      {0x09, 2},
      {0x0B, 3},
      {0x02, 4},
      {0x0A, 5},
      // the clock bit and the upper bits do not change the address
      {0x05, 1},
      {0xF9, 2},
      {0x2F, 3},
      // addresses no latch answers to
      {0x00, 0},
      {0x03, 0},
      {0x08, 0},
      {0x04, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(AddressedLatch(c.control), c.latch) << int{c.control};
}

TEST(LatchDecoder, OnlyARisingClockWithTheAddressHeldClocksALatch) {
  struct Case {
    const char* what;
    uint8_t before, after;
    int latch;
  };
  const Case cases[] = {
      {"latch 3 clocked", 0x0B, 0x0F, 3},
      {"latch 1 clocked", 0x01, 0x05, 1},
      {"latch 5 clocked", 0x0A, 0x0E, 5},
      {"clock falls", 0x0F, 0x0B, 0},
      {"clock stays high", 0x0F, 0x0F, 0},
      {"address changes with the rising clock", 0x09, 0x0F, 0},
      {"rising clock with no latch addressed", 0x00, 0x04, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ClockedLatch(c.before, c.after), c.latch) << c.what;
}

}  // namespace
