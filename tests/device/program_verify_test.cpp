// The actions of the Program dialog: Program with verify, and Auto Program.

#include <string>

#include "device_fixture.h"

using namespace r5x;

namespace device_test {
namespace {

// Runs the two actions of the Program dialog and compares the result rows on the screen with what
// really happened to the simulated chip. A test fills the buffer, sets the range and plants any
// chip fault first, then calls Program or Auto. Without more keys, Shown() is the screen with the
// result still displayed; an added Esc dismisses the result and Shown() is the dialog after it.
// The screen, the beeps, the flash, the pulses and the lock bits are checked separately, so a
// correct message cannot hide a wrong chip.
constexpr int kAutoRow = 14;     // dialog row 6
constexpr int kProgramRow = 15;  // dialog row 7
constexpr int kFirstResultRow = 17;

class ProgramVerifyTest : public DeviceTest {
 protected:
  // Buffer bytes first..last get values that are never FF.
  void FillBufferPattern(int first, int last) {
    // The remainder is at most EF, so no byte equals FF, which programming skips. For example, b =
    // 0x10 gives 16 * 7 + 3 = 115, or 73 hex.
    for (int b = first; b <= last; ++b) app().buffer[b] = static_cast<uint8_t>((b * 7 + 3) % 0xF0);
  }
  // Chip address a and buffer index b advance together but may start apart, as a range's device
  // and buffer starts do.
  bool ChipMatchesBuffer(int a, int b, int count) {
    for (int k = 0; k < count; ++k)
      if (chip().flash()[a + k] != app().buffer[b + k]) return false;
    return true;
  }
  bool ChipIsFF(int first, int last) {
    for (int a = first; a <= last; ++a)
      if (chip().flash()[a] != 0xFF) return false;
    return true;
  }
  int PulsesIn(ChipMode mode) {
    int n = 0;
    for (const PulseRecord& p : chip().RecentPulses()) n += p.mode == mode;
    return n;
  }
  void Program(std::string_view more = "") {
    // The dialog opens on Program, so Enter alone starts it.
    Dialog(RangeKind::Program, "<Enter>" + std::string(more));
  }
  void Auto(std::string_view more = "") {
    // Auto Program is the item above Program, one Up from where the dialog opens.
    Dialog(RangeKind::Program, "<Up><Enter>" + std::string(more));
  }
  std::string Row(int row, int length) const { return ShownText(22, row, length); }
};

TEST_F(ProgramVerifyTest, ProgramWritesTheRangeThenVerifiesIt) {
  FillBufferPattern(0, 0xFF);
  SetRange(0x0000, 0x00FF, 0x0000);
  Program();
  const Screen& s = Shown();
  EXPECT_TRUE(ChipMatchesBuffer(0, 0, 0x100));
  EXPECT_TRUE(ChipIsFF(0x100, 0xFFF));
  EXPECT_EQ(Row(kFirstResultRow, 18), " Programming Ok...");
  EXPECT_TRUE(RunHasAttr(s, 22, kFirstResultRow, 18, kWhiteOnGrey));
  EXPECT_EQ(Row(kFirstResultRow + 1, 31), " Verify Ok" + Blanks(21));
  // " Verify " fills columns 22 to 29, so the white run starts at the O of "Ok" and goes on to
  // column 52, the last one inside the frame.
  EXPECT_TRUE(RunHasAttr(s, 30, kFirstResultRow + 1, 23, kWhiteOnGrey));
  EXPECT_EQ(TextAt(s, 36, kProgramRow, 16), Ticks(16));
  EXPECT_TRUE(RunHasAttr(s, 36, kProgramRow, 16, kYellowOnGrey));
  EXPECT_EQ(beeps(), 1);
}

TEST_F(ProgramVerifyTest, DismissingTheResultClearsItAndKeepsTheDialog) {
  FillBufferPattern(0, 0x0F);
  SetRange(0x0000, 0x000F, 0x0000);
  // The result takes this Esc, not the dialog, so the next key wait finds the dialog still open.
  Program("<Esc>");
  const Screen& s = Shown();
  EXPECT_EQ(Row(kFirstResultRow, 23), Blanks(23));
  EXPECT_EQ(Row(kFirstResultRow + 1, 23), Blanks(23));
  EXPECT_EQ(Row(kProgramRow, 31), " Program                       ");
  EXPECT_EQ(HighlightedRow(s), kProgramRow);
  EXPECT_EQ(s.shape, kHidden);
  EXPECT_EQ(keys().KeysLeft(), 0u);
}

TEST_F(ProgramVerifyTest, AByteThatNeverVerifiesStopsTheRunWithoutVerify) {
  FillBufferPattern(0, 0xFF);
  // The target differs from the erased FF in every bit, and the slow byte stays at FF through all
  // its pulses.
  app().buffer[0x40] = 0x00;
  chip().faults.slowBytes.push_back({0x0040, 200});
  SetRange(0x0000, 0x00FF, 0x0000);
  Program();
  const Screen& s = Shown();
  EXPECT_EQ(Row(kFirstResultRow, 24), " Programming error 0040 ");
  EXPECT_TRUE(RunHasAttr(s, 22, kFirstResultRow, 24, kRedOnGrey));
  EXPECT_EQ(Row(kFirstResultRow + 1, 23), Blanks(23));  // no verify
  EXPECT_EQ(beeps(), 2);
  EXPECT_EQ(s.shape, kShown);
  // Bytes below the failing address keep what was written, and nothing from that address on is
  // programmed.
  EXPECT_TRUE(ChipMatchesBuffer(0, 0, 0x40));
  EXPECT_TRUE(ChipIsFF(0x40, 0xFFF));
  EXPECT_EQ(chip().WritePulses(0x40), 70u);  // 1 ms up to 70 ms
}

TEST_F(ProgramVerifyTest, DismissingAProgrammingErrorClearsItAndHidesTheCursor) {
  FillBufferPattern(0, 0x0F);
  chip().faults.slowBytes.push_back({0x0004, 200});
  SetRange(0x0000, 0x000F, 0x0000);
  Program("<Esc>");
  const Screen& s = Shown();
  EXPECT_EQ(Row(kFirstResultRow, 24), Blanks(24));
  EXPECT_EQ(Row(kFirstResultRow + 1, 23), Blanks(23));
  EXPECT_EQ(Row(kProgramRow, 31), " Program                       ");
  EXPECT_EQ(HighlightedRow(s), kProgramRow);
  // The error had made the cursor visible, so dismissing it has to hide the cursor again.
  EXPECT_EQ(s.shape, kHidden);
  EXPECT_EQ(keys().KeysLeft(), 0u);
}

TEST_F(ProgramVerifyTest, AVerifyFailureShowsTheAddressWithoutABeep) {
  FillBufferPattern(0, 0xFF);
  app().buffer[0x80] = 0xFF;  // skipped by programming
  // Programming leaves this byte alone because its buffer value is FF, so only the compare that
  // follows can find the 00 on the chip.
  chip().flash()[0x80] = 0x00;
  SetRange(0x0000, 0x00FF, 0x0000);
  Program();
  EXPECT_EQ(Row(kFirstResultRow, 18), " Programming Ok...");
  EXPECT_EQ(Row(kFirstResultRow + 1, 28), " Verify  error at 0080      ");
  EXPECT_TRUE(RunHasAttr(Shown(), 30, kFirstResultRow + 1, 20, kWhiteOnGrey));
  EXPECT_EQ(beeps(), 1);  // the one of " Programming Ok..."
}

TEST_F(ProgramVerifyTest, ARangeOfFFProgramsNothingAndVerifies) {
  SetRange(0x0000, 0x0FFF, 0x0000);
  Program();
  // The new rig's buffer is all FF, so not one write pulse is due, yet both result lines still
  // appear.
  EXPECT_EQ(PulsesIn(ChipMode::WriteCode), 0);
  EXPECT_EQ(Row(kFirstResultRow, 18), " Programming Ok...");
  EXPECT_EQ(Row(kFirstResultRow + 1, 10), " Verify Ok");
}

// A range that starts inside the buffer but runs past its end would program and verify
// only the part the buffer reaches and then say Ok: Program and Auto Program refuse it
// with the range error, and touch nothing.
TEST_F(ProgramVerifyTest, ARangeRunningPastTheBufferIsARangeError) {
  for (const bool autoProgram : {false, true}) {
    SCOPED_TRACE(autoProgram ? "auto" : "program");
    UseChip(DeviceType::AT89C52);
    FillBufferPattern(0x1000, 0x1FFF);
    SetRange(0x0000, 0x1FFF, 0x1000);
    chip().ClearCounters();
    autoProgram ? Auto() : Program();
    EXPECT_EQ(ShownText(36, autoProgram ? kAutoRow : kProgramRow, 13), " Range error ");
    EXPECT_EQ(chip().Pulses(ChipMode::WriteCode), 0u);
    EXPECT_EQ(chip().Pulses(ChipMode::ChipErase), 0u);
    EXPECT_TRUE(ChipIsFF(0, 0x1FFF));
  }
}

// The ranges that fit keep their results: one ending at the buffer's last index, and one
// whose end above the chip is clipped at DeviceTop before the buffer's end.
TEST_F(ProgramVerifyTest, RangesThatFitTheBufferStillProgram) {
  UseChip(DeviceType::AT89C52);
  FillBufferPattern(0x1000, 0x1FFF);
  SetRange(0x0000, 0x0FFF, 0x1000);
  Program();
  EXPECT_TRUE(ChipMatchesBuffer(0, 0x1000, 0x1000));
  EXPECT_EQ(Row(kFirstResultRow + 1, 10), " Verify Ok");
  UseChip(DeviceType::AT89C51);
  FillBufferPattern(0x1000, 0x1FFF);
  SetRange(0x0000, 0x1FFF, 0x1000);
  Program();
  EXPECT_TRUE(ChipMatchesBuffer(0, 0x1000, 0x1000));
  EXPECT_EQ(Row(kFirstResultRow + 1, 10), " Verify Ok");
}

// With Device Type AT89C51, bytes that would not reach the chip are warned of on the help
// line's row before programming: a socket that answers the AT89C52, or a buffer with data
// past End Device. The actions themselves run as before.
TEST_F(ProgramVerifyTest, TheSmallerTypeWarnsOfBytesThatWouldNotReachTheChip) {
  struct Case {
    const char* what;
    DeviceType socket;
    int dataEnd;  // the buffer's data, from 0000
    bool autoProgram;
    std::string warning;
  };
  const Case cases[] = {
      {"AT89C52 in the socket", DeviceType::AT89C52, 0x0FFF, false,
       " Warning: the chip answers AT89C52; Type AT89C51 programs 0000-0FFF only"},
      {"7 KB firmware", DeviceType::AT89C51, 0x1BFF, false,
       " Warning: the buffer holds data past End Device, from 1000: not programmed"},
      {"7 KB firmware, Auto Program", DeviceType::AT89C51, 0x1BFF, true,
       " Warning: the buffer holds data past End Device, from 1000: not programmed"},
      {"4 KB firmware", DeviceType::AT89C51, 0x0FFF, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UseChip(c.socket);
    app().setup.deviceType = DeviceType::AT89C51;
    app().setup.deviceTop = 0x0FFF;
    app().adapter.Configure(app().setup);
    const std::string before = TextAt(Now(), 3, 24, 76);
    FillBufferPattern(0, c.dataEnd);
    SetRange(0x0000, 0x0FFF, 0x0000);
    c.autoProgram ? Auto() : Program();
    const std::string shown = ShownText(3, 24, 76);
    if (c.warning.empty()) {
      EXPECT_EQ(shown, before);
    } else {
      EXPECT_EQ(shown, c.warning + std::string(76 - c.warning.size(), ' '));
      EXPECT_TRUE(RunHasAttr(Shown(), 3, 24, 76, kRedOnGrey));
    }
    EXPECT_TRUE(ChipMatchesBuffer(0, 0, 0x1000));
  }
}

TEST_F(ProgramVerifyTest, ProgramStopsAtTheChipsLastAddress) {
  // On an AT89C51 the addresses from 1000 on would program 0000 on again.
  FillBuffer(0x00, 0x0F, 0x11);
  FillBuffer(0x10, 0x1F, 0x22);
  // The range spans 32 bytes and only 16 fit, at 0FF0 to 0FFF. The second 16 have their own value,
  // 22, and would show up at 0000 to 000F if the addresses wrapped.
  SetRange(0x0FF0, 0x100F, 0x0000);
  Program();
  EXPECT_TRUE(ChipMatchesBuffer(0x0FF0, 0, 0x10));
  EXPECT_TRUE(ChipIsFF(0x0000, 0x0FEF));
  EXPECT_EQ(Row(kFirstResultRow + 1, 10), " Verify Ok");
}

TEST_F(ProgramVerifyTest, AutoProgramErasesProgramsVerifiesAndLocks) {
  // The old contents make the erase necessary: without it the blank check would fail.
  FillChipPattern();
  FillBufferPattern(0x10, 0x2F);
  SetRange(0x0010, 0x002F, 0x0010);
  Auto();
  const Screen& s = Shown();
  EXPECT_EQ(Row(17, 16), " Erase Blank Ok ");
  EXPECT_EQ(Row(18, 30), " Programming Ok...            ");
  EXPECT_EQ(Row(19, 23), " Verify Ok...          ");
  EXPECT_EQ(Row(20, 13), " Locked Ok...");
  // " Ok " covers only the start of the blank check's bar (window columns 15 to 30).
  EXPECT_EQ(TextAt(s, 38, 17, 14), Ticks(14));
  EXPECT_TRUE(RunHasAttr(s, 38, 17, 14, kYellowOnGrey));
  for (int row = 17; row <= 20; ++row) EXPECT_TRUE(RunHasAttr(s, 22, row, 12, kWhiteOnGrey)) << row;
  // Unlike Program, which beeps once for " Programming Ok...", a successful Auto run is silent.
  EXPECT_EQ(beeps(), 0);
  EXPECT_EQ(chip().Erases(), 1u);
  EXPECT_TRUE(ChipMatchesBuffer(0x10, 0x10, 0x20));
  EXPECT_TRUE(ChipIsFF(0x00, 0x0F));
  EXPECT_TRUE(ChipIsFF(0x30, 0xFFF));
  EXPECT_EQ(chip().lockBits(), (LockBits{true, true, true}));
  // The counts match the Lock command's answers 1, 2 and 3 given in turn, each pulsing the bits up
  // to it: bit 1 three times, bit 2 twice, bit 3 once.
  EXPECT_EQ(PulsesIn(ChipMode::WriteLockBit1), 3);
  EXPECT_EQ(PulsesIn(ChipMode::WriteLockBit2), 2);
  EXPECT_EQ(PulsesIn(ChipMode::WriteLockBit3), 1);
}

TEST_F(ProgramVerifyTest, AutoProgramClearsItsRowsAfterAKey) {
  SetRange(0x0000, 0x000F, 0x0000);
  Auto("<Esc>");
  const Screen& s = Shown();
  for (int row = 17; row <= 20; ++row) EXPECT_EQ(Row(row, 31), Blanks(31)) << row;
  EXPECT_EQ(HighlightedRow(s), kAutoRow);
  EXPECT_EQ(Row(kAutoRow, 30), " Auto Program (Erase,Pro,Lock)");
  EXPECT_EQ(s.shape, kHidden);
}

TEST_F(ProgramVerifyTest, AutoProgramStopsWhenTheChipStaysNonBlank) {
  // The faulty byte lies outside the range 0010 to 002F, so the run stops only if the blank step
  // looks at the whole chip.
  chip().faults.stuckBits.push_back({0x0800, 3, false});
  FillBufferPattern(0x10, 0x2F);
  SetRange(0x0010, 0x002F, 0x0010);
  Auto();
  EXPECT_EQ(Row(17, 31), " Erase Blank error...          ");
  for (int row = 18; row <= 20; ++row) EXPECT_EQ(Row(row, 31), Blanks(31)) << row;
  EXPECT_EQ(beeps(), 1);
  EXPECT_EQ(chip().Erases(), 1u);
  EXPECT_EQ(PulsesIn(ChipMode::WriteCode), 0);
  EXPECT_TRUE(ChipIsFF(0x10, 0x2F));
  EXPECT_EQ(chip().lockBits(), LockBits{});
}

TEST_F(ProgramVerifyTest, AutoProgramStopsAtAProgrammingError) {
  FillBufferPattern(0x10, 0x2F);
  app().buffer[0x15] = 0x00;
  chip().faults.slowBytes.push_back({0x0015, 200});
  SetRange(0x0010, 0x002F, 0x0010);
  Auto();
  EXPECT_EQ(Row(17, 16), " Erase Blank Ok ");
  EXPECT_EQ(Row(18, 31), " Programming error at 0015     ");
  EXPECT_EQ(Row(19, 31), Blanks(31));
  // One beep here, against two for the same failure under Program; the message also differs by its
  // "at".
  EXPECT_EQ(beeps(), 1);
  EXPECT_EQ(chip().lockBits(), LockBits{});
}

TEST_F(ProgramVerifyTest, AutoProgramStopsAtAVerifyError) {
  // A weak cell holds its byte long enough for the verify after its pulse, then loses it
  // before the range is compared.
  FillBufferPattern(0x10, 0x2F);
  app().buffer[0x15] = 0x00;
  chip().faults.fadingBytes.push_back({0x0015, 60});
  SetRange(0x0010, 0x002F, 0x0010);
  Auto();
  EXPECT_EQ(Row(17, 16), " Erase Blank Ok ");
  EXPECT_EQ(Row(18, 30), " Programming Ok...            ");
  EXPECT_EQ(Row(19, 25), " Verify error at 0015    ");
  EXPECT_EQ(Row(20, 31), Blanks(31));  // no " Locked Ok..."
  // A verify failure beeps in an Auto run, whereas under Program it is silent.
  EXPECT_EQ(beeps(), 1);
  // Locking comes last and depends on the verify, so a chip with a wrong byte stays unlocked.
  EXPECT_EQ(chip().lockBits(), LockBits{});
}

}  // namespace
}  // namespace device_test
