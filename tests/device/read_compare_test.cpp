// The actions of the Read and Compare dialogs.

#include <numeric>
#include <string>

#include "device_fixture.h"
#include "screen/hex_text.h"

using namespace r5x;

namespace device_test {
namespace {

constexpr int kActionRow = 14;  // dialog row 6
constexpr int kBarColumn = 37;  // dialog column 16
constexpr int kCompareResultRow = 16;
constexpr int kReadResultRow = 17;

class ReadCompareTest : public DeviceTest {
 protected:
  ReadCompareTest() { FillChipPattern(); }

  // Buffer index b + k gets chip byte a + k, for `count` bytes.
  void CopyChipToBuffer(int a, int b, int count) {
    for (int k = 0; k < count; ++k) app().buffer[b + k] = chip().flash()[a + k];
  }
  bool BufferMatchesChip(int b, int a, int count) {
    for (int k = 0; k < count; ++k)
      if (app().buffer[b + k] != chip().flash()[a + k]) return false;
    return true;
  }
  std::string CheckSumOfBuffer(int first, int last) {
    const int sum =
        std::accumulate(app().buffer.begin() + first, app().buffer.begin() + last + 1, 0);
    return WordToHex(static_cast<uint16_t>(sum));
  }
};

TEST_F(ReadCompareTest, ReadCopiesTheRangeAndShowsTheNewChecksum) {
  Dialog(RangeKind::Read, "<Enter>");
  const Screen& s = Shown();
  EXPECT_TRUE(BufferMatchesChip(0, 0, 0x1000));
  EXPECT_EQ(TextAt(s, 22, kReadResultRow, 11), " Read Ok...");
  EXPECT_TRUE(RunHasAttr(s, 22, kReadResultRow, 11, kWhiteOnGrey));
  EXPECT_EQ(TextAt(s, kBarColumn, kActionRow, 16), Ticks(15) + " ");
  EXPECT_TRUE(RunHasAttr(s, kBarColumn, kActionRow, 15, kYellowOnGrey));
  EXPECT_EQ(TextAt(s, 22, 12, 30), " Check Sum                " + CheckSumOfBuffer(0, 0x0FFF));
  EXPECT_TRUE(RunHasAttr(s, 22, 12, 30, kBlackOnGrey));
  EXPECT_EQ(beeps(), 1);
}

TEST_F(ReadCompareTest, EscOnTheReadResultKeepsTheDialogOpen) {
  Dialog(RangeKind::Read, "<Enter><Esc>");
  const Screen& s = Shown();
  EXPECT_EQ(TextAt(s, 22, kReadResultRow, 11), Blanks(11));
  EXPECT_EQ(TextAt(s, 22, kActionRow, 31), " Start reading                 ");  // covers the bar
  EXPECT_EQ(HighlightedRow(s), kActionRow);
  EXPECT_EQ(keys().KeysLeft(), 0u);
}

TEST_F(ReadCompareTest, ReadStopsAfterTheLastBufferIndex) {
  FillBuffer(0, 0x1FFF, 0x55);
  SetRange(0x0000, 0x0FFF, 0x1F00);
  Dialog(RangeKind::Read, "<Enter>");
  EXPECT_TRUE(BufferMatchesChip(0x1F00, 0, 0x100));
  EXPECT_EQ(std::count(app().buffer.begin(), app().buffer.begin() + 0x1F00, 0x55), 0x1F00);
  EXPECT_EQ(ShownText(22, kReadResultRow, 11), " Read Ok...");
  // The checksum still adds the bytes at the chip addresses, which the read left alone.
  EXPECT_EQ(ShownText(22, 12, 30), " Check Sum                5000");
}

TEST_F(ReadCompareTest, ReadStopsAtTheChipsLastAddress) {
  // On an AT89C51, 1000 and above would read 0000 and above again.
  FillBuffer(0, 0x1FFF, 0x55);
  SetRange(0x0FF0, 0x100F, 0x0000);
  Dialog(RangeKind::Read, "<Enter>");
  EXPECT_TRUE(BufferMatchesChip(0, 0x0FF0, 0x10));
  EXPECT_EQ(std::count(app().buffer.begin() + 0x10, app().buffer.end(), 0x55), 0x1FF0);
  EXPECT_EQ(ShownText(22, kReadResultRow, 11), " Read Ok...");
}

TEST_F(ReadCompareTest, CompareOfEqualBytesIsOk) {
  CopyChipToBuffer(0, 0, 0x1000);
  Dialog(RangeKind::Compare, "<Enter>");
  const Screen& s = Shown();
  EXPECT_EQ(TextAt(s, 22, kCompareResultRow, 14), " Compare ok...");
  EXPECT_TRUE(RunHasAttr(s, 22, kCompareResultRow, 14, kWhiteOnGrey));
  EXPECT_EQ(TextAt(s, kBarColumn, kActionRow, 16), Ticks(15) + " ");
  EXPECT_EQ(beeps(), 0);
}

TEST_F(ReadCompareTest, CompareReportsTheFirstDifference) {
  struct Case {
    int startDevice, endDevice, startBuffer, changed;  // changed: a buffer index
    std::string shown;
  };
  const Case cases[] = {
      {0x0123, 0x0200, 0x1000, 0x1000, " Error at 0123"},  // at StartDevice itself
      {0x0123, 0x0200, 0x1000, 0x1005, " Error at 0128"},
      {0x0050, 0x0050, 0x0050, 0x0050, " Error at 0050"},  // one byte
      {0x0050, 0x0050, 0x0050, 0x0051, " Compare ok..."},  // its neighbour is not compared
      {0x0000, 0x0FFF, 0x0000, 0x0FFF, " Error at 0FFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    UseChip(DeviceType::AT89C51);
    FillChipPattern();
    CopyChipToBuffer(0, 0, 0x1000);
    CopyChipToBuffer(c.startDevice, c.startBuffer, c.endDevice - c.startDevice + 1);
    app().buffer[c.changed] ^= 0x01;
    SetRange(c.startDevice, c.endDevice, c.startBuffer);
    Dialog(RangeKind::Compare, "<Enter>");
    EXPECT_EQ(ShownText(22, kCompareResultRow, 14), c.shown);
    EXPECT_TRUE(RunHasAttr(Shown(), 22, kCompareResultRow, 14, kWhiteOnGrey));
    EXPECT_EQ(beeps(), c.shown == " Compare ok..." ? 0 : 1);
  }
}

// A compare that ran out of buffer after 256 of 4096 bytes would say " Compare ok...":
// the range is refused with the range error instead. Read keeps its range: it tells no
// result about the bytes it could not store.
TEST_F(ReadCompareTest, ARangeRunningPastTheBufferIsARangeErrorForCompare) {
  FillBuffer(0, 0x1FFF, 0x00);
  CopyChipToBuffer(0, 0x1F00, 0x100);
  SetRange(0x0000, 0x0FFF, 0x1F00);
  Dialog(RangeKind::Compare, "<Enter>");
  EXPECT_EQ(ShownText(37, 14, 13), " Range error ");
  EXPECT_EQ(beeps(), 2);
  EXPECT_NE(ShownText(22, kCompareResultRow, 14), " Compare ok...");
  Dialog(RangeKind::Read, "<Enter>");
  EXPECT_TRUE(BufferMatchesChip(0x1F00, 0, 0x100));
}

TEST_F(ReadCompareTest, EscOnTheCompareResultKeepsTheDialogOpen) {
  Dialog(RangeKind::Compare, "<Enter><Esc>");
  const Screen& s = Shown();
  EXPECT_EQ(TextAt(s, 22, kCompareResultRow, 16), Blanks(16));
  EXPECT_EQ(HighlightedRow(s), kActionRow);
  EXPECT_EQ(TextAt(s, 22, kActionRow, 31), " Start compare                 ");
  EXPECT_EQ(keys().KeysLeft(), 0u);
  EXPECT_TRUE(ScreenRestored());  // the Esc that the ended input gives closes it
}

}  // namespace
}  // namespace device_test
