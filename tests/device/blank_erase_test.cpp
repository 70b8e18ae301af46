// The Blank and Erase commands: their box, the bar, the result and the y/n question.

#include "device/blank_erase.h"

#include <optional>
#include <string>

#include "device_fixture.h"

using namespace r5x;

namespace device_test {
namespace {

class BlankEraseTest : public DeviceTest {
 protected:
  void Blank(std::string_view script) {
    keys().Type(script);
    RunBlankCheck(app());
  }
  void Erase(std::string_view script) {
    keys().Type(script);
    RunChipErase(app());
  }

  // The shared box: a white single frame on screen columns 25 to 46, rows 7 to 11.
  void ExpectBox(const Screen& s) {
    EXPECT_EQ(s.at(25, 7).ch, 218);
    EXPECT_EQ(s.at(46, 7).ch, 191);
    EXPECT_EQ(s.at(25, 11).ch, 192);
    EXPECT_EQ(s.at(46, 11).ch, 217);
    EXPECT_EQ(s.at(30, 11).ch, 196);
    EXPECT_EQ(s.at(25, 7).attr, kWhiteOnGrey);
    EXPECT_EQ(s.at(46, 11).attr, kWhiteOnGrey);
    EXPECT_EQ(s.at(30, 8).attr & 0x70, Colour::LightGrey << 4);
    // The shadow: two columns right, one row below; characters kept.
    for (int row = 8; row <= 12; ++row) {
      EXPECT_EQ(s.at(48, row).attr & 0x70, 0) << row;
      EXPECT_EQ(s.at(48, row).ch, Under().at(48, row).ch) << row;
    }
    EXPECT_EQ(s.at(26, 12).attr & 0x70, 0);
    EXPECT_EQ(s.at(25, 12).attr, kUnderAttr);
    EXPECT_EQ(s.at(49, 8).attr, kUnderAttr);
  }
};

TEST_F(BlankEraseTest, BlankCheckCoversTheWholeChipWhateverTheRange) {
  struct Case {
    DeviceType type;
    std::optional<uint16_t> programmed;  // the only byte that is not FF
    std::string shown;
    int beeps;
  };
  const Case cases[] = {
      {DeviceType::AT89C51, std::nullopt, "Blank ok...", 0},
      {DeviceType::AT89C52, std::nullopt, "Blank ok...", 0},
      {DeviceType::AT89C51, 0x0FFF, "Error at 0FFF", 1},
      {DeviceType::AT89C52, 0x1FFF, "Error at 1FFF", 1},
      {DeviceType::AT89C52, 0x0000, "Error at 0000", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    UseChip(c.type);
    SetRange(0x0100, 0x01FF, 0x0100);  // the command ignores the device range
    if (c.programmed) chip().flash()[*c.programmed] = 0x7F;
    Blank("");
    const Screen& s = Shown();
    ExpectBox(s);
    const int length = static_cast<int>(c.shown.size());
    EXPECT_EQ(TextAt(s, 29, 10, length), c.shown);
    EXPECT_TRUE(RunHasAttr(s, 29, 10, length, kBlackOnGrey));
    EXPECT_EQ(TextAt(s, 28, 9, 16), Ticks(16));  // the yellow marks cover the blue bar
    EXPECT_TRUE(RunHasAttr(s, 28, 9, 16, kYellowOnGrey));
    EXPECT_EQ(TextAt(s, 44, 9, 1), " ");
    EXPECT_EQ(beeps(), c.beeps);
    EXPECT_EQ(s.shape, kHidden);
    EXPECT_TRUE(ScreenRestored());
  }
}

TEST_F(BlankEraseTest, EraseAsksInTheBox) {
  Erase("y");
  const Screen& s = Shown();
  ExpectBox(s);
  EXPECT_EQ(TextAt(s, 27, 8, 18), "Erase flash memory");
  EXPECT_TRUE(RunHasAttr(s, 27, 8, 18, kRedOnGrey));
  EXPECT_EQ(TextAt(s, 27, 9, 7), "y/n : y");
  EXPECT_TRUE(RunHasAttr(s, 27, 9, 6, kBlackOnGrey));
  EXPECT_EQ(chip().Erases(), 0u);  // the answer waits for Enter
}

TEST_F(BlankEraseTest, EraseRunsOnYAndOnlyOnY) {
  struct Case {
    std::string keys;
    bool erases;
  };
  const Case cases[] = {
      {"y<Enter>", true},      {"Y<Enter>", true},  {"n<Enter>", false},
      {"<Esc>", false},        {"<Enter>", false},  {"x<Enter>", false},
      {"y<BS><Enter>", false}, {"yy<Enter>", true},  // the second y is refused
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    UseChip(DeviceType::AT89C51);
    FillChipPattern();
    chip().lockBits().lb1 = true;
    Erase(c.keys + "Z");
    if (c.erases) {
      EXPECT_EQ(chip().Erases(), 1u);
      EXPECT_EQ(Flash(), std::vector<uint8_t>(0x1000, 0xFF));
      EXPECT_FALSE(chip().lockBits().lb1);
      // "Already..." waited for the sentinel key.
      EXPECT_EQ(keys().KeysLeft(), 0u);
      EXPECT_EQ(ShownText(27, 10, 10), "Already...");
      EXPECT_TRUE(RunHasAttr(Shown(), 27, 10, 10, kBlackOnGrey));
      EXPECT_EQ(beeps(), c.keys == "yy<Enter>" ? 2 : 1);
    } else {
      EXPECT_EQ(chip().Erases(), 0u);
      EXPECT_TRUE(chip().lockBits().lb1);
      EXPECT_EQ(keys().KeysLeft(), 1u);  // the box closed at once
    }
    EXPECT_TRUE(ScreenRestored());
  }
}

}  // namespace
}  // namespace device_test
