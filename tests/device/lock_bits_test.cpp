// The Lock command: its box, the question and the lock bits it programs.

#include "device/lock_bits.h"

#include <string>

#include "device_fixture.h"

using namespace r5x;

namespace device_test {
namespace {

// Types a script, runs the lock command to its end, then checks the recorded screen, the lock bits
// on the simulated chip and the pulses it received. Input that has run out gives Esc, so a script
// without an answer shows the box still asking. Tests that loop over answers take a new chip for
// each one, because lock bits and recorded pulses would otherwise carry over.
class LockBitsTest : public DeviceTest {
 protected:
  void Lock(std::string_view script) {
    keys().Type(script);
    RunLockBits(app());
  }
  int PulsesIn(ChipMode mode) {
    int n = 0;
    for (const PulseRecord& p : chip().RecentPulses()) n += p.mode == mode;
    return n;
  }
};

TEST_F(LockBitsTest, AsksInItsBox) {
  Lock("");
  const Screen& s = Shown();
  EXPECT_EQ(TextAt(s, 23, 10, 30), "Lock 1=Bit or 2=Bit : 3=Bit : ");
  EXPECT_EQ(AttrAt(s, 23, 10), kBlackOnGrey);
  // The text starts at column 23, which puts the digits 1, 2 and 3 at columns 28, 37 and 45. It
  // ends at column 52, so the answer is typed at column 53.
  EXPECT_EQ(AttrAt(s, 28, 10), kRedOnGrey);
  EXPECT_EQ(AttrAt(s, 29, 10), kBlackOnGrey);
  EXPECT_EQ(AttrAt(s, 37, 10), kRedOnGrey);
  EXPECT_EQ(AttrAt(s, 45, 10), kRedOnGrey);
  EXPECT_EQ(AttrAt(s, 52, 10), kBlackOnGrey);
  EXPECT_EQ(s.at(21, 9).ch, 218);
  EXPECT_EQ(s.at(56, 13).ch, 217);
  EXPECT_EQ(s.at(21, 9).attr, kYellowOnGrey);
  for (int row = 10; row <= 14; ++row) EXPECT_EQ(s.at(58, row).attr & 0x70, 0) << row;
  EXPECT_EQ(s.at(22, 14).attr & 0x70, 0);
  EXPECT_EQ(s.at(21, 14).attr, kUnderAttr);
  EXPECT_EQ(s.cursorColumn, 53);
  EXPECT_EQ(s.cursorRow, 10);
}

TEST_F(LockBitsTest, EachAnswerProgramsLockBitsUpToIt) {
  struct Case {
    std::string answer;
    LockBits bits;
  };
  const Case cases[] = {
      {"1", {true, false, false}},
      {"2", {true, true, false}},
      {"3", {true, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    UseChip(DeviceType::AT89C51);
    Lock(c.answer + "<Enter>");
    EXPECT_EQ(chip().lockBits(), c.bits);
    // Answer 2 gives one pulse to bit 1 and one to bit 2, and none to bit 3.
    EXPECT_EQ(PulsesIn(ChipMode::WriteLockBit1), 1);
    EXPECT_EQ(PulsesIn(ChipMode::WriteLockBit2), c.bits.lb2 ? 1 : 0);
    EXPECT_EQ(PulsesIn(ChipMode::WriteLockBit3), c.bits.lb3 ? 1 : 0);
    EXPECT_EQ(ShownText(23, 11, 8), "Ready...");
    EXPECT_TRUE(RunHasAttr(Shown(), 23, 11, 8, kWhiteOnGrey));
    EXPECT_EQ(ShownText(53, 10, 1), c.answer);
    EXPECT_EQ(beeps(), 1);
    EXPECT_TRUE(ScreenRestored());
  }
}

TEST_F(LockBitsTest, EscClosesAtOnceWithoutLocking) {
  Lock("<Esc>Z");
  EXPECT_EQ(chip().lockBits(), LockBits{});
  EXPECT_TRUE(chip().RecentPulses().empty());
  EXPECT_EQ(keys().KeysLeft(), 1u);
  EXPECT_TRUE(ScreenRestored());
  // The whole screen stays the window; the menu frame resets it.
  EXPECT_EQ(con().WindowLeft(), 1);
  EXPECT_EQ(con().WindowRight(), 80);
}

TEST_F(LockBitsTest, OtherAnswersAskAgain) {
  const std::string wrong[] = {"4<Enter>", "0<Enter>", "a<Enter>", "<Enter>", "1<BS><Enter>"};
  for (const std::string& answer : wrong) {
    SCOPED_TRACE(answer);
    UseChip(DeviceType::AT89C51);
    Lock(answer);
    const Screen& s = Shown();
    // These 30 characters end just before the answer's column, so the comparison holds even while
    // a refused character is still displayed there.
    EXPECT_EQ(TextAt(s, 23, 10, 30), "Lock 1=Bit or 2=Bit : 3=Bit : ");
    EXPECT_EQ(s.cursorColumn, 53);
    EXPECT_EQ(TextAt(s, 23, 11, 8), std::string(8, ' '));
    EXPECT_EQ(chip().lockBits(), LockBits{});
  }
  // The refused character stays until the next answer is typed over it.
  UseChip(DeviceType::AT89C51);
  Lock("4<Enter>");
  EXPECT_EQ(ShownText(53, 10, 1), "4");
  UseChip(DeviceType::AT89C51);
  Lock("4<Enter>2<Enter>");
  EXPECT_EQ(chip().lockBits(), (LockBits{true, true, false}));
}

TEST_F(LockBitsTest, ASecondCharacterIsRefused) {
  // The field holds one character: 3 is refused with a beep and Enter then takes the 2.
  Lock("23<Enter>");
  EXPECT_EQ(chip().lockBits(), (LockBits{true, true, false}));
  EXPECT_EQ(beeps(), 2);  // the refused 3, then "Ready..."
}

}  // namespace
}  // namespace device_test
