// The Setup pull-down through the keyboard: its box, leaving it, stepping items with
// Enter, and the settings the rest of the program reads afterwards.

#include "setup_fixture.h"

using namespace r5x;

namespace setup_test {
namespace {

// The save area: screen columns 48 to 66, rows 5 to 15.
bool SaveAreaEqual(const Screen& a, const Screen& b) {
  for (int row = 5; row <= 15; ++row)
    for (int column = 48; column <= 66; ++column)
      if (!(a.at(column, row) == b.at(column, row))) return false;
  return true;
}

void Paint(TextConsole& con) {
  for (int row = 1; row <= kScreenRows; ++row)
    for (int column = 1; column <= kScreenColumns; ++column)
      con.WriteCell(column, row,
                    {static_cast<uint8_t>('a' + (column * 3 + row) % 26),
                     static_cast<uint8_t>((column + row * 5) & 0x7F)});
}

TEST_F(SetupTest, OpensItsBoxBelowTheBarItem) {
  RunSetup("<Esc>");
  const Screen& s = keys.screens().front();
  // Box (47, 1)-(63, 8) in the handler window: screen columns 48 to 64, rows 5 to 12.
  EXPECT_EQ(s.at(48, 5).ch, 218);
  EXPECT_EQ(s.at(64, 5).ch, 191);
  EXPECT_EQ(s.at(48, 12).ch, 192);
  EXPECT_EQ(s.at(64, 12).ch, 217);
  EXPECT_EQ(LabelOnScreen(s, 1), " Port     LPT1 ");
  EXPECT_TRUE(RunHasAttr(s, kLabelScreenColumn, LabelScreenRow(1), 15, kWhiteOnRed));
  const char* const rest[] = {" Load      All ", " File      Hex ", " Type  AT89C51 ",
                              " Set Delay  09 ", " Exit          "};
  for (int item = 2; item <= 6; ++item) {
    EXPECT_EQ(LabelOnScreen(s, item), rest[item - 2]);
    EXPECT_TRUE(RunHasAttr(s, kLabelScreenColumn, LabelScreenRow(item), 15, kBlackOnGrey));
  }
  EXPECT_EQ(TextAt(s, 3, 24, 60), app.menus.setupHelp[0]);
}

struct LeaveCase {
  const char* name;
  const char* keys;
  int16_t barStep;
};

class SetupLeaveTest : public SetupTest, public ::testing::WithParamInterface<LeaveCase> {};

TEST_P(SetupLeaveTest, GivesTheBarStepAndRestoresTheScreen) {
  const LeaveCase& c = GetParam();
  Paint(con);
  const Screen before = con.screen();
  RunSetup(c.keys);
  EXPECT_EQ(barStep, c.barStep);
  EXPECT_TRUE(SaveAreaEqual(con.screen(), before));
  EXPECT_EQ(keys.KeysLeft(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Keys, SetupLeaveTest,
                         ::testing::Values(LeaveCase{"Esc", "<Esc>", 0},
                                           LeaveCase{"LeftToEdit", "<Left>", -1},
                                           LeaveCase{"RightToQuit", "<Right>", 1},
                                           LeaveCase{"EnterOnExit", "<Up><Enter>", 0},
                                           LeaveCase{"LeftAfterAStep", "<Down><Enter><Left>", -1},
                                           LeaveCase{"RightAfterAStep", "<Down><Enter><Right>", 1}),
                         [](const ::testing::TestParamInfo<LeaveCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(SetupTest, EnterStepsTheItemAndTheMenuShowsItHighlighted) {
  RunSetup("<Down><Enter><Esc>");
  EXPECT_EQ(app.setup.loadMethod, kLoadOdd);
  EXPECT_EQ(Label(SetupItem::LoadMethod), " Load      Odd ");
  const Screen& s = keys.screens().back();  // the menu open again, before the Esc
  EXPECT_EQ(LabelOnScreen(s, SetupItem::LoadMethod), " Load      Odd ");
  EXPECT_TRUE(
      RunHasAttr(s, kLabelScreenColumn, LabelScreenRow(SetupItem::LoadMethod), 15, kWhiteOnRed));
  EXPECT_EQ(barStep, 0);
}

TEST_F(SetupTest, ReopensOnTheLastItemWithItsNewLabel) {
  RunSetup("<Down><Down><Enter><Esc>");
  keys.Type("<Enter><Enter><Esc>");
  HandlerWindow();
  SetupMenu(app, barStep);
  // Three steps of the file type from the start: back at Intel HEX.
  EXPECT_EQ(app.setup.fileType, 'H');
  EXPECT_EQ(Label(SetupItem::FileType), " Intel     Hex ");
  EXPECT_EQ(LabelOnScreen(keys.screens().back(), SetupItem::FileType), " Intel     Hex ");
}

TEST_F(SetupTest, EveryItemStepsFromTheMenu) {
  app.range = {0x0100, 0x0200, 0x0040, 0};
  RunSetup("<Enter><Down><Enter><Down><Enter><Down><Enter><Down><Enter><Esc>");
  // What the driver, the device operations and the loaders read from now on.
  EXPECT_EQ(app.adapter.ports.data, 0x278);
  EXPECT_EQ(app.setup.loadMethod, kLoadOdd);
  EXPECT_EQ(app.setup.fileType, 'S');
  EXPECT_EQ(app.setup.deviceType, DeviceType::AT89C52);
  EXPECT_EQ(app.setup.deviceTop, 0x1FFF);
  EXPECT_EQ(app.range.startDevice, 0);
  EXPECT_EQ(app.range.endDevice, 0x1FFF);
  EXPECT_EQ(app.range.startBuffer, 0x0040);
  EXPECT_EQ(app.setup.delayStep, 10);
  EXPECT_EQ(app.setup.programDelayMs, 40u);
  const char* const labels[] = {" Port     LPT2 ", " Load      Odd ", " Motorola  Hex ",
                                " Type  AT89C52 ", " Set Delay  10 ", " Exit          "};
  const Screen& s = keys.screens().back();
  for (int item = 1; item <= 6; ++item) {
    EXPECT_EQ(Label(item), labels[item - 1]);
    EXPECT_EQ(LabelOnScreen(s, item), labels[item - 1]);
  }
  EXPECT_EQ(ports.at(0x278).latches(), (std::array<uint8_t, 5>{0xF7, 0xFF, 0x77, 0x7F, 0xFF}));
  EXPECT_EQ(barStep, 0);
}

TEST_F(SetupTest, TwentyFourDelayStepsFromTheMenu) {
  std::string script = "<Up><Up>";  // item 5
  for (int i = 0; i < 24; ++i) script += "<Enter>";
  RunSetup(script + "<Esc>");
  EXPECT_EQ(app.setup.delayStep, 9);
  EXPECT_EQ(app.setup.programDelayMs, 35u);
  EXPECT_EQ(Label(SetupItem::Delay), " Set Delay  09 ");
}

TEST_F(SetupTest, PortStepFromTheMenuResetsTheAdapterOnTheNewPort) {
  RunSetup("<Enter><Enter><Esc>");
  EXPECT_EQ(app.adapter.ports.data, 0x3BC);
  EXPECT_EQ(Label(SetupItem::Port), " Port     LPT3 ");
  EXPECT_EQ(ports.at(0x278).latches(), (std::array<uint8_t, 5>{0xF7, 0xFF, 0x77, 0x7F, 0xFF}));
  EXPECT_EQ(ports.at(0x3BC).latches(), (std::array<uint8_t, 5>{0xF7, 0xFF, 0x77, 0x7F, 0xFF}));
  EXPECT_TRUE(ports.at(0x378).accesses().empty());
  EXPECT_EQ(delay.totalMs(), 2u * (11u + 40u));
}

}  // namespace
}  // namespace setup_test
