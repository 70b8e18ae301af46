// Each device operation, latch value by latch value and wait by wait, against the sequence
// the adapter protocol gives for it: "L3=57" is latch 3 taking 0x57, "w7" a 7 ms wait,
// "in" one status read (a byte read is two) and "T" one progress mark. Every run starts
// from the idle latches after a reset: F7 FF 77 7F FF.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "adapter/device_access.h"
#include "adapter/signals.h"
#include "support/adapter_rig.h"
#include "support/fake_port.h"

using namespace r5x;

namespace {
constexpr unsigned kDelay = 7;

using Events = std::vector<std::string>;

// Latch captures, status reads, waits and ticks, in the order they happen.
struct EventRig {
  struct Port : PortIo {
    Port(FakePort& fake, Events& log) : fake(fake), log(log) {}
    void Out(uint16_t address, uint8_t value) override {
      const size_t before = fake.captures().size();
      fake.Out(address, value);
      for (size_t k = before; k < fake.captures().size(); ++k) {
        char text[8];
        std::snprintf(text, sizeof text, "L%d=%02X", fake.captures()[k].latch,
                      fake.captures()[k].value);
        log.push_back(text);
      }
    }
    uint8_t In(uint16_t address) override {
      log.push_back("in");
      return fake.In(address);
    }
    FakePort& fake;
    Events& log;
  };
  // Moves the fake port's time on too, so that pulse widths can be read from it.
  struct Clock : Delay {
    Clock(FakePort& fake, Events& log) : fake(fake), log(log) {}
    void DelayMs(unsigned ms) override {
      fake.NoteWait(ms);
      log.push_back(std::string("w").append(std::to_string(ms)));
    }
    FakePort& fake;
    Events& log;
  };
  struct Ticks : TickSink {
    explicit Ticks(Events& log) : log(log) {}
    void Tick() override { log.push_back("T"); }
    Events& log;
  };

  EventRig() {
    setup.deviceTop = kDeviceTop52;
    setup.programDelayMs = kDelay;
    adapter.Configure(setup);
    buffer.fill(0xFF);
    ResetAdapter(adapter);
    log.clear();
  }

  Events log;
  FakePort fake;
  Port port{fake, log};
  Clock clock{fake, log};
  Ticks ticks{log};
  SetupChoices setup{};
  DataBuffer buffer{};
  Adapter adapter{port, clock, setup};
};

// Splits a sequence at blanks; "T*16" stands for sixteen "T".
Events Parse(const std::string& text) {
  Events out;
  std::istringstream in(text);
  for (std::string token; in >> token;) {
    const size_t star = token.find('*');
    const int count = star == std::string::npos ? 1 : std::stoi(token.substr(star + 1));
    for (int k = 0; k < count; ++k) out.push_back(token.substr(0, star));
  }
  return out;
}

std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int k = 0; k < times; ++k) out += text + " ";
  return out;
}

// A chip that holds what the data latch holds, except that address 0x0011 takes its byte
// only from a pulse of 2 ms and reads 0x00 after a narrower one; 0x0002 and 0x1013 read
// 0x00 and the rest of the upper half 0xFF.
uint8_t ChipByte(const FakePort& port, unsigned a) {
  if (a == 0x0002 || a == 0x1013) return 0x00;
  if (a >= 0x1000) return 0xFF;
  if (a != 0x0011) return port.latch(5);
  const std::vector<ProgPulse> pulses = ProgPulses({0xF7, 0xFF, 0x77, 0x7F, 0xFF}, port.captures());
  return pulses.empty() || pulses.back().widthMs >= 2 ? port.latch(5) : uint8_t{0x00};
}

struct SequenceCase {
  std::string name;
  std::function<void(EventRig&)> operation;
  std::string expected;
};

void PrintTo(const SequenceCase& c, std::ostream* os) { *os << c.name; }

class SequenceTest : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(SequenceTest, LatchesWaitsReadsAndTicks) {
  const SequenceCase& c = GetParam();
  EventRig rig;
  rig.buffer[0x10] = 0x12;
  rig.buffer[0x11] = 0x34;
  const FakePort& fake = rig.fake;
  rig.fake.SetChip([&fake](unsigned address) { return ChipByte(fake, address); });
  c.operation(rig);
  EXPECT_EQ(rig.log, Parse(c.expected));
}

// One chip read with Enable A on and the high address bits in latch 3 already clear:
// latch 2 the low byte, latch 3 the high nibble (P2.7 low for the read), two status reads,
// P2.7 (latch 3 bit 6) high again.
std::string ReadBelow4K(const std::string& low) {
  return "L2=" + low + " L3=00 L3=00 in in L3=40 ";
}
// The same above 0x0FFF: address line 12 (latch 1 bit 1, inverted) goes low too.
std::string ReadAbove4K(const std::string& low) {
  return "L2=" + low + " L3=00 L1=F5 L3=00 in in L3=40 ";
}
// One programming attempt with the voltage on and the address set: WriteCode mode, the
// byte into latch 5, data driven, the pulse, voltage off, data released, the program
// delay, then the verify reads.
std::string Attempt(const std::string& byte, int widthMs, int verifyReads) {
  return "L1=B7 L3=40 w1 L5=" + byte + " L4=37 L1=37 w" + std::to_string(widthMs) +
         " L1=B7 L1=F7 w1 L4=3F w7 " + Repeat("L3=00 in in L3=40", verifyReads);
}

INSTANTIATE_TEST_SUITE_P(
    Operations, SequenceTest,
    ::testing::Values(
        // Supply 5 V, Enable A, 12 V level, address 0, Vpp off, ReadCode, PROG high, data
        // released, Enable B; 5 ms; four reads across 0x1000; 15 marks at the end (four
        // addresses are below a step); address line 12 back, Enable A off.
        SequenceCase{
            "ReadRange",
            [](EventRig& r) { ReadRange(r.adapter, r.buffer, r.ticks, 0x0FFE, 0x1001, 0x20); },
            "L4=7F w1 L3=57 w7 L4=7F w10 L2=00 L3=00 L1=F7 w1 L1=F7 L3=00 w1 L1=F7 "
            "L4=7F L4=3F w5 "
            "L2=FE L3=0F L3=0F in in L3=4F L2=FF L3=0F L3=0F in in L3=4F " +
                ReadAbove4K("00") + ReadAbove4K("01") + "T*15 L1=F7 L3=60 w7"},
        // Stops at the mismatch at 0x1013; one mark after the third address (step 1), the
        // other 14 after the adapter is off.
        SequenceCase{"CompareRange",
                     [](EventRig& r) {
                       EXPECT_EQ(
                           AsScreenResult(r.adapter, CompareRange(r.adapter, r.buffer, r.ticks,
                                                                  0x1010, 0x1020, 0x20)),
                           0x1013);
                     },
                     "L2=00 L3=00 L3=00 w7 L4=3F L1=F7 L3=00 w1 L1=F7 " + ReadAbove4K("10") +
                         ReadAbove4K("11") + ReadAbove4K("12") + "T " + ReadAbove4K("13") +
                         "L1=F5 L3=60 w7 L4=7F L1=F7 T*14"},
        // Reads from 0 up to the first byte that is not FF (0x0002), writes all 16 marks,
        // then switches off.
        SequenceCase{"BlankCheck",
                     [](EventRig& r) {
                       const BlankResult result = BlankCheck(r.adapter, r.ticks, 0, kDeviceTop52);
                       EXPECT_FALSE(result.blank);
                       EXPECT_EQ(result.next, 0x0003);
                     },
                     "L4=3F L3=57 w7 L1=F7 L3=07 w1 L1=F7 L2=00 L3=00 L3=00 in in L3=40 " +
                         ReadBelow4K("01") + ReadBelow4K("02") + "T*16 L3=60 w7 L4=7F L1=F7"},
        // Enable A, Enable B, PROG high, ChipErase (P2.6 high, P2.7, P3.6, P3.7 low), Vpp
        // on; PROG low for 500 ms plus 20 delays; Vpp off; 2 delays; enables off; 2 delays.
        SequenceCase{"EraseChip", [](EventRig& r) { EraseChip(r.adapter); },
                     "L3=57 w7 L4=3F L1=F7 L1=F2 L3=17 w1 L1=B2 w1 L1=32 w500 w140 L1=B2 "
                     "L1=F2 w1 w14 L3=37 w7 L4=7F w14"},
        // Lock bit 1 (P2.6, P2.7, P3.6, P3.7 high), then lock bit 2 (P3.6, P3.7 low), a
        // 25 ms pulse each.
        SequenceCase{"ProgramLockBits2", [](EventRig& r) { ProgramLockBits(r.adapter, 2); },
                     "L3=57 w7 L4=3F L1=F7 L1=B7 w1 L1=B7 L3=57 w1 L1=37 w25 L1=B7 "
                     "L1=B2 L3=57 w1 L1=32 w25 L1=B2 L1=F2 w1 L3=77 w7 L4=7F"},
        // 0x10 verifies at once; 0x11 fails its twenty reads after 1 ms and verifies after
        // a 2 ms pulse; 0x12 (FF) only gets the voltage switched on.
        SequenceCase{"ProgramRange",
                     [](EventRig& r) {
                       EXPECT_EQ(
                           AsScreenResult(r.adapter, ProgramRange(r.adapter, r.buffer, r.ticks,
                                                                  0x0010, 0x0012, 0x10)),
                           0x2000);
                     },
                     "w100 L2=00 L3=00 L1=F7 w1 L4=3F L3=00 w7 w1000 L1=F7 L1=F7 L3=40 w1 "
                     "L1=B7 w1 L2=10 L3=00 " +
                         Attempt("12", 1, 1) + "L1=F7 L1=B7 w1 L2=11 L3=00 " +
                         Attempt("34", 1, 20) + "L1=B7 w1 L2=11 L3=00 " + Attempt("34", 2, 1) +
                         "L1=F7 L1=B7 w1 L2=12 L3=00 T*16 L1=B7 L1=F7 w1 L3=20 w7 L4=7F w10 "
                         "L2=00 L3=00"}),
    [](const auto& info) { return info.param.name; });
}  // namespace
