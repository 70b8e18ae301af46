// Blank check and Auto Program with nothing answering in the socket: every byte reads FF
// there, which must not pass for a blank chip.

#include <string>

#include "device/blank_erase.h"
#include "device_fixture.h"

using namespace r5x;

namespace device_test {
namespace {

// Runs the commands on a simulated board whose faults keep any chip from answering, with an erased
// chip as the contrast. The faults belong to the board, and UseChip builds a new board, so a test
// sets them after UseChip and before the command. Outcomes are read from the last recorded screen
// and the beep count.
class EmptySocketTest : public DeviceTest {
 protected:
  BoardFaults& faults() { return board().faults; }
  std::string Row(int row, int length) const { return ShownText(22, row, length); }
};

TEST_F(EmptySocketTest, BlankCheckSaysNoChipAnswersInsteadOfBlank) {
  struct Case {
    const char* what;
    bool noChip, unplugged;
  };
  for (const Case& c : {Case{"empty socket", true, false}, Case{"no adapter", false, true}}) {
    SCOPED_TRACE(c.what);
    UseChip(DeviceType::AT89C52);
    faults().noChip = c.noChip;
    faults().unplugged = c.unplugged;
    keys().Type("");
    RunBlankCheck(app());
    const Screen& s = Shown();
    EXPECT_EQ(TextAt(s, 29, 10, 15), "No chip answers");
    EXPECT_TRUE(RunHasAttr(s, 29, 10, 15, kBlackOnGrey));
    EXPECT_EQ(beeps(), 1);
    EXPECT_TRUE(ScreenRestored());
  }
}

TEST_F(EmptySocketTest, AnErasedChipIsStillBlank) {
  UseChip(DeviceType::AT89C51);
  keys().Type("");
  RunBlankCheck(app());
  EXPECT_EQ(TextAt(Shown(), 29, 10, 11), "Blank ok...");
  EXPECT_EQ(beeps(), 0);
}

TEST_F(EmptySocketTest, AutoProgramStopsAfterTheBlankStep) {
  faults().noChip = true;
  // These values are not FF, so programming would have work to do. Rows 18 to 20 staying blank
  // then shows that no step after the blank check reported anything.
  for (int b = 0x10; b <= 0x2F; ++b) app().buffer[b] = static_cast<uint8_t>(b);
  SetRange(0x0010, 0x002F, 0x0010);
  Dialog(RangeKind::Program, "<Up><Enter>");
  EXPECT_EQ(Row(17, 31), " Erase Blank no chip answers   ");
  for (int row = 18; row <= 20; ++row) EXPECT_EQ(Row(row, 31), Blanks(31)) << row;
  EXPECT_EQ(beeps(), 1);
}

}  // namespace
}  // namespace device_test
