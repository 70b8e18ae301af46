// The Program pull-down: its bar steps, its commands and the frame around them.

#include "device/program_menu.h"

#include <string>

#include "device_fixture.h"

using namespace r5x;

namespace device_test {
namespace {

// Drives the pull-down with typed keys and checks the bar step it hands back, the command it
// starts and the state it leaves behind. A command started from the menu reads from the same
// script, so one string can open a dialog, work in it, close it and go on in the menu. The current
// item and the device range live in the rig, which is why most loops call UseChip to start again
// from the first item.
constexpr uint8_t kWhiteOnRed = Attr(Colour::White, Colour::Red);

class ProgramMenuTest : public DeviceTest {
 protected:
  int16_t Menu(std::string_view script) {
    keys().Type(script);
    // A value no case expects, so a menu that returned without setting the step would fail the
    // comparison.
    int16_t barStep = -99;
    RunProgramMenu(app(), barStep);
    return barStep;
  }
};

TEST_F(ProgramMenuTest, LeavingGivesTheBarStep) {
  struct Case {
    std::string keys;
    int16_t barStep;
  };
  const Case cases[] = {
      {"<Esc>", 0}, {"<Left>", 4}, {"<Right>", 1}, {"<Up><Enter>", 0},  // Exit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    UseChip(DeviceType::AT89C51);
    // The trailing Z must stay unread: one key left means the menu closed on the key before it.
    EXPECT_EQ(Menu(c.keys + "Z"), c.barStep);
    EXPECT_EQ(keys().KeysLeft(), 1u);
    EXPECT_TRUE(ScreenRestored());
  }
}

TEST_F(ProgramMenuTest, EachItemRunsItsCommand) {
  struct Case {
    std::string keys;
    int column, row;  // where the command shows this text
    std::string text;
  };
  const Case cases[] = {
      {"<Enter>", 29, 10, "Blank ok..."},
      {"<Down><Enter>", 27, 8, "Erase flash memory"},
      {"<Down><Down><Enter>", 31, 8, "   COMPARE   "},
      {"<Down><Down><Down><Enter>", 31, 8, " READ DEVICE "},
      {"<Down><Down><Down><Down><Enter>", 31, 8, "   PROGRAM   "},
      {"<Down><Down><Down><Down><Down><Enter>", 23, 10, "Lock 1=Bit or 2=Bit : 3=Bit : "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    UseChip(DeviceType::AT89C51);
    EXPECT_EQ(Menu(c.keys), 0);  // the ended input gives Esc to the command and the menu
    EXPECT_EQ(ShownText(c.column, c.row, static_cast<int>(c.text.size())), c.text);
    EXPECT_TRUE(ScreenRestored());
    EXPECT_EQ(con().WindowLeft(), 2);
    EXPECT_EQ(con().WindowTop(), 5);
    EXPECT_EQ(con().WindowRight(), 79);
    EXPECT_EQ(con().WindowBottom(), 24);
  }
}

TEST_F(ProgramMenuTest, TheMenuOpensAgainOnTheSameItemAfterACommand) {
  Menu("<Down><Down><Down><Enter><Esc>");  // Read, closed with Esc
  const Screen& s = Shown();
  EXPECT_EQ(TextAt(s, 3, 9, 10), "  Read    ");
  EXPECT_TRUE(RunHasAttr(s, 3, 9, 10, kWhiteOnRed));
  EXPECT_EQ(TextAt(s, 31, 8, 13), TextAt(Under(), 31, 8, 13));  // the dialog is gone
}

TEST_F(ProgramMenuTest, LeftAndRightInADialogCloseOnlyTheDialog) {
  for (const std::string key : {"<Left>", "<Right>"}) {
    SCOPED_TRACE(key);
    UseChip(DeviceType::AT89C51);
    // Had the key reached the menu, the step would be 4 or 1. The 0 comes from the Esc given once
    // the input has ended.
    EXPECT_EQ(Menu("<Down><Down><Enter>" + key), 0);
    EXPECT_TRUE(RunHasAttr(Shown(), 3, 8, 10, kWhiteOnRed));  // Compare, in the menu
  }
}

TEST_F(ProgramMenuTest, TheRangeLivesOnBetweenMenuRuns) {
  // The dialog opens on its action, so two Ups reach End Device. The first Esc closes the dialog
  // and the second the menu.
  Menu("<Down><Down><Enter><Up><Up><Enter>0123<Enter><Esc><Esc>");
  EXPECT_EQ(app().range.endDevice, 0x0123);
  Menu("<Down><Down><Enter>");  // reopens on Compare; two down is Program
  EXPECT_EQ(ShownText(31, 8, 13), "   PROGRAM   ");
  EXPECT_EQ(ShownText(22, 10, 31), " End Device               0123 ");
}

}  // namespace
}  // namespace device_test
