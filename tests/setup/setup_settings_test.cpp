// Each Setup item steps its setting through its values and shows it in its own label;
// the port step resets the adapter on the new port.

#include <cstdio>
#include <vector>

#include "setup_fixture.h"

using namespace r5x;

namespace setup_test {
namespace {

// Steps one item directly, as the menu does on Enter, and checks that the label went
// into the table and onto the screen at its place, in black on light grey.
class SetupStepTest : public SetupTest {
 protected:
  void Step(int item) {
    HandlerWindow();
    RunSetupCommand(app, item);
    EXPECT_EQ(LabelOnScreen(con.screen(), item), Label(item));
    EXPECT_TRUE(
        RunHasAttr(con.screen(), kLabelScreenColumn, LabelScreenRow(item), 15, kBlackOnGrey));
    EXPECT_EQ(Label(item).size(), 15u);
  }
};

TEST_F(SetupStepTest, StartLabelsAreTheMenusStartContents) {
  EXPECT_EQ(Label(SetupItem::Port), " Port     LPT1 ");
  EXPECT_EQ(Label(SetupItem::LoadMethod), " Load      All ");
  EXPECT_EQ(Label(SetupItem::FileType), " File      Hex ");
  EXPECT_EQ(Label(SetupItem::DeviceType), " Type  AT89C51 ");
  EXPECT_EQ(Label(SetupItem::Delay), " Set Delay  09 ");
  EXPECT_EQ(app.setup.delayStep, 9);
  EXPECT_EQ(app.setup.programDelayMs, 40u);
}

TEST_F(SetupStepTest, LoadMethodCyclesOddEvenAll) {
  const std::vector<std::pair<uint8_t, std::string>> expected{{kLoadOdd, " Load      Odd "},
                                                              {kLoadEven, " Load     Even "},
                                                              {kLoadAll, " Load      All "},
                                                              {kLoadOdd, " Load      Odd "}};
  for (const auto& [method, label] : expected) {
    Step(SetupItem::LoadMethod);
    EXPECT_EQ(app.setup.loadMethod, method);
    EXPECT_EQ(Label(SetupItem::LoadMethod), label);
  }
}

TEST_F(SetupStepTest, FileTypeCyclesAndHexIsLabelledIntelOnceStepped) {
  const std::vector<std::pair<char, std::string>> expected{{'S', " Motorola  Hex "},
                                                           {'B', " File      Bin "},
                                                           {'H', " Intel     Hex "},
                                                           {'S', " Motorola  Hex "}};
  for (const auto& [type, label] : expected) {
    Step(SetupItem::FileType);
    EXPECT_EQ(app.setup.fileType, type);
    EXPECT_EQ(Label(SetupItem::FileType), label);
  }
}

TEST_F(SetupStepTest, DeviceTypeAlternatesAndResetsTheDeviceRange) {
  app.range = {0x0100, 0x0200, 0x0345, 0x1234};  // a range the user narrowed
  Step(SetupItem::DeviceType);
  EXPECT_EQ(app.setup.deviceType, DeviceType::AT89C52);
  EXPECT_EQ(app.setup.deviceTop, 0x1FFF);
  EXPECT_EQ(Label(SetupItem::DeviceType), " Type  AT89C52 ");
  EXPECT_EQ(app.range.startDevice, 0);
  EXPECT_EQ(app.range.endDevice, 0x1FFF);
  EXPECT_EQ(app.range.startBuffer, 0x0345);

  app.range.startDevice = 0x0010;
  app.range.endDevice = 0x0020;
  Step(SetupItem::DeviceType);
  EXPECT_EQ(app.setup.deviceType, DeviceType::AT89C51);
  EXPECT_EQ(app.setup.deviceTop, 0x0FFF);
  EXPECT_EQ(Label(SetupItem::DeviceType), " Type  AT89C51 ");
  EXPECT_EQ(app.range.startDevice, 0);
  EXPECT_EQ(app.range.endDevice, 0x0FFF);
  EXPECT_EQ(app.range.startBuffer, 0x0345);
}

// The driver works on the chip and with the delay the menu shows, from the step on: the
// AT89C52's 8 KB end at 1FFF, the AT89C51's 4 KB at 0FFF; step 10 is 40 ms, 11 is 60 ms.
TEST_F(SetupStepTest, TheDriverTakesTheSteppedChipAndDelay) {
  EXPECT_EQ(app.adapter.lastAddress(), 0x0FFFu);
  Step(SetupItem::DeviceType);
  EXPECT_EQ(app.adapter.lastAddress(), 0x1FFFu);
  Step(SetupItem::DeviceType);
  EXPECT_EQ(app.adapter.lastAddress(), 0x0FFFu);

  Step(SetupItem::Delay);
  Step(SetupItem::Delay);
  EXPECT_EQ(app.adapter.programDelayMs(), 60u);
  EXPECT_EQ(app.adapter.lastAddress(), 0x0FFFu);  // the delay's step keeps the chip
}

// Step 01..24 and its delay in ms.
constexpr unsigned kDelayTable[25] = {0,  0,  0,   4,   8,   15,  20,  25,  30,  35,  40,  60, 70,
                                      80, 90, 100, 120, 150, 180, 200, 220, 250, 300, 400, 500};

TEST_F(SetupStepTest, DelayStepsThroughTheTableAndWraps) {
  // From the start pair 09 / 40 ms: 10 .. 24, then 01 .. 09.
  int step = 9;
  for (int i = 0; i < 24; ++i) {
    step = step == 24 ? 1 : step + 1;
    SCOPED_TRACE(step);
    Step(SetupItem::Delay);
    EXPECT_EQ(app.setup.delayStep, step);
    EXPECT_EQ(app.setup.programDelayMs, kDelayTable[step]);
    const std::string digits = std::string(step < 10 ? "0" : "") + std::to_string(step);
    EXPECT_EQ(Label(SetupItem::Delay), " Set Delay  " + digits + " ");
  }
  // Back at step 09, now with the table's 35 ms rather than the start's 40 ms.
  EXPECT_EQ(app.setup.delayStep, 9);
  EXPECT_EQ(app.setup.programDelayMs, 35u);
}

TEST_F(SetupStepTest, FirstDelayStepKeeps40Ms) {
  Step(SetupItem::Delay);
  EXPECT_EQ(app.setup.delayStep, 10);
  EXPECT_EQ(app.setup.programDelayMs, 40u);
  EXPECT_EQ(Label(SetupItem::Delay), " Set Delay  10 ");
}

TEST_F(SetupStepTest, DelayWrapsFrom24To01) {
  app.setup.delayStep = 24;
  app.setup.programDelayMs = 500;
  Step(SetupItem::Delay);
  EXPECT_EQ(app.setup.delayStep, 1);
  EXPECT_EQ(app.setup.programDelayMs, 0u);
  EXPECT_EQ(Label(SetupItem::Delay), " Set Delay  01 ");
}

TEST_F(SetupStepTest, DelayOutsideTheTableStartsAgainAt01) {
  for (int bad : {0, -3, 25, 1000}) {
    app.setup.delayStep = bad;
    Step(SetupItem::Delay);
    EXPECT_EQ(app.setup.delayStep, 1) << bad;
    EXPECT_EQ(app.setup.programDelayMs, 0u) << bad;
  }
}

TEST(DelayTable, EveryStepHasItsDelay) {
  for (int step = 1; step <= 24; ++step) EXPECT_EQ(DelayMsForStep(step), kDelayTable[step]) << step;
  EXPECT_EQ(DelayMsForStep(0), 0u);
  EXPECT_EQ(DelayMsForStep(25), 0u);
}

// The adapter's idle latches after a reset, and the five writes that start it.
constexpr std::array<uint8_t, 5> kIdleLatches{0xF7, 0xFF, 0x77, 0x7F, 0xFF};
constexpr std::array<uint8_t, 5> kResetWrites{0xF7, 0xFF, 0x77, 0xFF, 0xFF};

struct PortCase {
  const char* name;
  std::array<uint16_t, 3> bases;
  std::vector<int> lptAfterEachStep;  // 1..3
};

class PortStepTest : public SetupStepTest, public ::testing::WithParamInterface<PortCase> {
 protected:
  // The step reset the adapter on `base` and touched no other port.
  void ExpectResetOn(uint16_t base) {
    const FakePort& port = ports.at(base);
    ASSERT_GE(port.captures().size(), 5u);
    for (int k = 1; k <= 5; ++k) {
      EXPECT_EQ(port.captures()[k - 1].latch, k);
      EXPECT_EQ(port.captures()[k - 1].value, kResetWrites[k - 1]);
    }
    EXPECT_EQ(port.latches(), kIdleLatches);
    EXPECT_EQ(app.adapter.shadow, kIdleLatches);
    for (uint16_t other : app.bios.base)
      if (other != base) {
        EXPECT_TRUE(ports.at(other).accesses().empty()) << other;
      }
    EXPECT_EQ(ports.strayAccesses(), 0);
    // The reset waits 11 ms and the program delay.
    EXPECT_EQ(delay.totalMs(), 11u + app.setup.programDelayMs);
  }
};

TEST_P(PortStepTest, StepsOverTheInstalledPortsAndResetsTheAdapterEachTime) {
  const PortCase& c = GetParam();
  InstallPorts(c.bases);
  for (int lpt : c.lptAfterEachStep) {
    SCOPED_TRACE(lpt);
    ports.ClearLogs();
    delay.Clear();
    app.adapter.shadow = {0, 0, 0, 0, 0};  // whatever the old port's adapter held
    Step(SetupItem::Port);
    const uint16_t base = c.bases[static_cast<size_t>(lpt - 1)];
    EXPECT_EQ(Label(SetupItem::Port), " Port     LPT" + std::to_string(lpt) + " ");
    EXPECT_EQ(app.adapter.ports.data, base);
    EXPECT_EQ(app.adapter.ports.status, base + 1);
    EXPECT_EQ(app.adapter.ports.control, base + 2);
    ExpectResetOn(base);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Tables, PortStepTest,
    ::testing::Values(PortCase{"ThreePorts", {0x378, 0x278, 0x3BC}, {2, 3, 1, 2}},
                      PortCase{"TwoPorts", {0x378, 0x278, 0}, {2, 1, 2, 1}},
                      PortCase{"OnePort", {0x378, 0, 0}, {1, 1, 1}},
                      // Entries of 0 are skipped, wherever they are.
                      PortCase{"Lpt1AndLpt3", {0x378, 0, 0x3BC}, {3, 1, 3}},
                      PortCase{"Lpt2AndLpt3", {0, 0x278, 0x3BC}, {2, 3, 2, 3}},
                      PortCase{"OnlyLpt3", {0, 0, 0x3BC}, {3, 3}},
                      // Nothing installed: LPT1's entry is taken as it is.
                      PortCase{"NoPort", {0, 0, 0}, {1, 1}}),
    [](const ::testing::TestParamInfo<PortCase>& info) { return std::string(info.param.name); });

TEST_F(SetupStepTest, PortResetWaitsTheNewProgramDelay) {
  app.setup.delayStep = 23;
  Step(SetupItem::Delay);  // step 24, 500 ms
  delay.Clear();
  Step(SetupItem::Port);
  EXPECT_EQ(delay.totalMs(), 511u);
}

TEST_F(SetupStepTest, ExitAndUnknownItemsChangeNothing) {
  const SetupChoices before = app.setup;
  const Menus menusBefore = app.menus;
  for (int item : {0, SetupItem::Exit, 7}) RunSetupCommand(app, item);
  EXPECT_EQ(app.setup.delayStep, before.delayStep);
  EXPECT_EQ(app.setup.fileType, before.fileType);
  EXPECT_EQ(app.setup.loadMethod, before.loadMethod);
  EXPECT_EQ(app.adapter.ports.data, 0x378);
  for (int i = 1; i <= 6; ++i) EXPECT_EQ(Label(i), menusBefore.setup.item(i).label);
  EXPECT_TRUE(ports.at(0x378).accesses().empty());
}

}  // namespace
}  // namespace setup_test
