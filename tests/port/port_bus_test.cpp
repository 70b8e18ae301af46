#include "port/port_bus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace r5x;

namespace {

// A back end that logs what reaches it and answers status reads with a fixed value.
class LoggingPort : public ParallelPort {
 public:
  explicit LoggingPort(uint8_t status) : status_(status) {}
  void WriteData(uint8_t value) override { log.push_back("data " + std::to_string(value)); }
  void WriteControl(uint8_t value) override { log.push_back("control " + std::to_string(value)); }
  uint8_t ReadStatus() override {
    log.push_back("status");
    return status_;
  }
  std::vector<std::string> log;

 private:
  uint8_t status_;
};

using Log = std::vector<std::string>;

TEST(PortBusTest, StandardLptBases) {
  EXPECT_EQ(kLptBases[0], 0x378);
  EXPECT_EQ(kLptBases[1], 0x278);
  EXPECT_EQ(kLptBases[2], 0x3BC);
}

class PortBusRouting : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bus.Attach(0x378, lpt1));
    ASSERT_TRUE(bus.Attach(0x278, lpt2));
    ASSERT_TRUE(bus.Attach(0x3BC, lpt3));
  }
  LoggingPort lpt1{0x11}, lpt2{0x22}, lpt3{0x33};
  PortBus bus;
};

struct WriteCase {
  uint16_t address;
  int port;  // 1..3, or 0 when nobody may see the write
  const char* line;
};

TEST_F(PortBusRouting, WritesReachTheRightRegister) {
  const WriteCase cases[] = {
      {0x378, 1, "data 90"},    {0x37A, 1, "control 90"}, {0x278, 2, "data 90"},
      {0x27A, 2, "control 90"}, {0x3BC, 3, "data 90"},    {0x3BE, 3, "control 90"},
      {0x379, 0, ""},           {0x279, 0, ""},           {0x3BD, 0, ""},  // status is read-only
      {0x377, 0, ""},           {0x37B, 0, ""},           {0x000, 0, ""},
      {0x3BF, 0, ""},           {0xFFFF, 0, ""}};
  for (const WriteCase& c : cases) {
    lpt1.log.clear();
    lpt2.log.clear();
    lpt3.log.clear();
    bus.Out(c.address, 90);
    Log expected[3];
    if (c.port != 0) expected[c.port - 1] = {c.line};
    EXPECT_EQ(lpt1.log, expected[0]) << std::hex << c.address;
    EXPECT_EQ(lpt2.log, expected[1]) << std::hex << c.address;
    EXPECT_EQ(lpt3.log, expected[2]) << std::hex << c.address;
  }
}

TEST_F(PortBusRouting, StatusReadsComeFromTheRightPort) {
  const struct {
    uint16_t address;
    uint8_t value;
  } cases[] = {{0x379, 0x11}, {0x279, 0x22}, {0x3BD, 0x33}, {0x378, 0xFF}, {0x37A, 0xFF},
               {0x27A, 0xFF}, {0x3BC, 0xFF}, {0x37B, 0xFF}, {0x000, 0xFF}, {0x001, 0xFF}};
  for (const auto& c : cases) EXPECT_EQ(bus.In(c.address), c.value) << std::hex << c.address;
  EXPECT_EQ(lpt1.log, Log{"status"});  // data and control are never read
  EXPECT_EQ(lpt2.log, Log{"status"});
  EXPECT_EQ(lpt3.log, Log{"status"});
}

TEST(PortBusTest, EmptyBusIsOpen) {
  PortBus bus;
  EXPECT_EQ(bus.In(0x379), 0xFF);
  bus.Out(0x378, 1);  // nothing to reach, nothing to crash
}

TEST(PortBusTest, BaseZeroIsNotInstalled) {
  PortBus bus;
  LoggingPort port{0x00};
  EXPECT_FALSE(bus.Attach(0, port));
  bus.Out(0, 1);
  bus.Out(2, 1);
  EXPECT_EQ(bus.In(1), 0xFF);
  EXPECT_TRUE(port.log.empty());
}

TEST(PortBusTest, AttachingAgainAtABaseReplacesTheBackEnd) {
  PortBus bus;
  LoggingPort first{0x01}, second{0x02};
  ASSERT_TRUE(bus.Attach(0x378, first));
  ASSERT_TRUE(bus.Attach(0x378, second));
  EXPECT_EQ(bus.In(0x379), 0x02);
  EXPECT_TRUE(first.log.empty());
}

TEST(PortBusTest, HoldsThreePortsAtMost) {
  PortBus bus;
  LoggingPort a{1}, b{2}, c{3}, d{4};
  EXPECT_TRUE(bus.Attach(0x378, a));
  EXPECT_TRUE(bus.Attach(0x278, b));
  EXPECT_TRUE(bus.Attach(0x3BC, c));
  EXPECT_FALSE(bus.Attach(0x200, d));
  EXPECT_EQ(bus.In(0x201), 0xFF);
}

TEST(PortBusTest, NeighbouringBasesDoNotOverlap) {
  PortBus bus;
  LoggingPort low{0x10}, high{0x20};
  ASSERT_TRUE(bus.Attach(0x100, low));
  ASSERT_TRUE(bus.Attach(0x103, high));
  EXPECT_EQ(bus.In(0x101), 0x10);
  EXPECT_EQ(bus.In(0x104), 0x20);
  bus.Out(0x102, 7);
  bus.Out(0x103, 8);
  EXPECT_EQ(low.log, (Log{"status", "control 7"}));
  EXPECT_EQ(high.log, (Log{"status", "data 8"}));
}

}  // namespace
