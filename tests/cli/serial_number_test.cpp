// Serial numbers: the option's text, where the number may go, and its bytes.

#include "cli/serial_number.h"

#include <gtest/gtest.h>

using namespace r5x;

namespace {

// Follows a serial number from the option's text to the bytes of a chip image: parsing, choosing
// the number for each chip, checking its place and writing it. The tests call these steps
// separately on hand-made values. The parser and the place check both return an error text, and an
// empty one means accepted. The address is read as hexadecimal but the byte count and first number
// as decimal, so "1000,4,4294967295" starts at 0x1000 with the largest number four bytes hold.
TEST(SerialNumber, ParsesAddressInHexBytesAndFirstInDecimal) {
  struct Case {
    const char* text;
    uint32_t address;
    unsigned bytes;
    uint64_t first;
  };
  const Case cases[] = {
      {"1FFC,4,1000", 0x1FFC, 4, 1000},
      {"0,1,0", 0x0000, 1, 0},
      {"7f0,2,65535", 0x07F0, 2, 65535},
      {"0FFD,3,16777215", 0x0FFD, 3, 16777215},
      {"1000,4,4294967295", 0x1000, 4, 4294967295u},
  };
  for (const Case& c : cases) {
    SerialNumber serial;
    EXPECT_EQ(ParseSerialNumber(c.text, serial), "") << c.text;
    EXPECT_EQ(serial.address, c.address) << c.text;
    EXPECT_EQ(serial.bytes, c.bytes) << c.text;
    EXPECT_EQ(serial.first, c.first) << c.text;
  }
}

TEST(SerialNumber, RefusesMalformedTextSayingWhat) {
  struct Case {
    const char* text;
    const char* says;
  };
  // The rows go field by field: the number of fields, the address, the byte count, then the first
  // number. 4294967296 is still a readable number and is refused for its size, while the 23-digit
  // one is beyond 64 bits and gets the "decimal" message instead.
  const Case cases[] = {
      {"", "ADDRESS,BYTES,FIRST"},
      {"1FFC,4", "ADDRESS,BYTES,FIRST"},
      {"1FFC,4,1000,2", "ADDRESS,BYTES,FIRST"},
      {"XYZ,4,1000", "hexadecimal"},
      {"2000,1,1", "hexadecimal"},  // above any chip's last address
      {",4,1000", "hexadecimal"},
      {"-1,4,1000", "hexadecimal"},
      {"1FFC,0,1000", "1 to 4 bytes"},
      {"1FFC,5,1000", "1 to 4 bytes"},
      {"1FFC,x,1000", "1 to 4 bytes"},
      {"1FFC,4,", "decimal"},
      {"1FFC,4,1A", "decimal"},
      {"1FFC,4,-3", "decimal"},
      {"1FFC,4, 7", "decimal"},
      {"1FFC,1,256", "does not fit in 1 byte (at most 255)"},
      {"1FFC,2,65536", "does not fit in 2 bytes (at most 65535)"},
      {"1FFC,4,4294967296", "does not fit in 4 bytes"},
      {"1FFC,4,99999999999999999999999", "decimal"},
  };
  for (const Case& c : cases) {
    SerialNumber serial;
    const std::string error = ParseSerialNumber(c.text, serial);
    // Each refusal must name the option as well as the part that is wrong.
    EXPECT_NE(error.find("--serial"), std::string::npos) << c.text << ": " << error;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.text << ": " << error;
  }
}

TEST(SerialNumber, EachGoodChipTakesTheNextNumberWhileItFits) {
  // SerialFor adds the count of good chips to the first number without limiting it: 254 + 2 gives
  // 256, and SerialFits is what refuses it. Callers need both steps.
  const SerialNumber serial{0x0010, 1, 254};
  EXPECT_EQ(SerialFor(serial, 0), 254u);
  EXPECT_EQ(SerialFor(serial, 1), 255u);
  EXPECT_TRUE(SerialFits(serial, SerialFor(serial, 1)));
  EXPECT_FALSE(SerialFits(serial, SerialFor(serial, 2)));  // 256 needs a second byte
  EXPECT_EQ(LargestSerial(4), 0xFFFFFFFFu);
}

// A number whose chip failed goes to the next chip that takes one, smallest first.
TEST(SerialNumbers, NumbersGivenBackAreTakenAgainBeforeNewOnes) {
  SerialNumbers numbers(1000);
  // LargestOfNext only looks ahead: 1000 + 3 - 1 = 1002, and the first Take still gets 1000.
  EXPECT_EQ(numbers.LargestOfNext(3), 1002u);
  EXPECT_EQ(numbers.Take(), 1000u);
  EXPECT_EQ(numbers.Take(), 1001u);
  EXPECT_EQ(numbers.Take(), 1002u);
  // Given back in descending order, so the ascending order below can't come from the order of
  // return.
  numbers.GiveBack(1002);
  numbers.GiveBack(1000);
  // Waiting are 1000 and 1002, with 1003 the next new number. The largest of the next one, two or
  // three is therefore 1000, 1002 or 1003.
  EXPECT_EQ(numbers.LargestOfNext(1), 1000u);
  EXPECT_EQ(numbers.LargestOfNext(2), 1002u);
  EXPECT_EQ(numbers.LargestOfNext(3), 1003u);
  EXPECT_EQ(numbers.Take(), 1000u);
  EXPECT_EQ(numbers.Take(), 1002u);
  EXPECT_EQ(numbers.Take(), 1003u);
}

TEST(SerialNumber, WrittenBigEndianIntoItsBytesOnly) {
  std::array<uint8_t, 8192> bytes{};
  bytes.fill(0xFF);
  // The number written is the second argument; the `first` of the struct is 0 here and doesn't
  // show up in the bytes.
  PlaceSerial(SerialNumber{0x1FFC, 4, 0}, 1000, bytes);  // 1000 = 0x000003E8
  EXPECT_EQ(bytes[0x1FFB], 0xFF);
  EXPECT_EQ(bytes[0x1FFC], 0x00);
  EXPECT_EQ(bytes[0x1FFD], 0x00);
  EXPECT_EQ(bytes[0x1FFE], 0x03);
  EXPECT_EQ(bytes[0x1FFF], 0xE8);
  // Three bytes take the low 24 bits, highest first, and the FF on either side must survive.
  PlaceSerial(SerialNumber{0x0100, 3, 0}, 0x123456, bytes);
  EXPECT_EQ(bytes[0x00FF], 0xFF);
  EXPECT_EQ(bytes[0x0100], 0x12);
  EXPECT_EQ(bytes[0x0101], 0x34);
  EXPECT_EQ(bytes[0x0102], 0x56);
  EXPECT_EQ(bytes[0x0103], 0xFF);
}

class SerialPlace : public ::testing::Test {
 protected:
  // True at each address the file gives a byte for. Every test gets a new fixture, so it starts
  // all false.
  std::array<bool, 8192> given{};
};

TEST_F(SerialPlace, InsideTheChipAndClearOfTheFileIsAccepted) {
  for (uint32_t a = 0; a < 0x0800; ++a) given[a] = true;
  // The last address is inclusive: 0FFC + 4 - 1 = 0FFF just fits. Below, 0800 directly follows the
  // file's last byte, 07FF.
  EXPECT_EQ(CheckSerialPlace(SerialNumber{0x0FFC, 4, 1}, 0x0FFF, given), "");
  EXPECT_EQ(CheckSerialPlace(SerialNumber{0x0800, 1, 1}, 0x0FFF, given), "");
  EXPECT_EQ(CheckSerialPlace(SerialNumber{0x1FFC, 4, 1}, 0x1FFF, given), "");
}

TEST_F(SerialPlace, PastTheChipsLastAddressIsRefused) {
  // Four bytes from 0FFE end at 1001, two past the chip, and the message shows the whole span.
  const std::string error = CheckSerialPlace(SerialNumber{0x0FFE, 4, 1}, 0x0FFF, given);
  EXPECT_NE(error.find("0FFE-1001 is outside the chip (0000-0FFF)"), std::string::npos) << error;
  EXPECT_NE(CheckSerialPlace(SerialNumber{0x1FFC, 4, 1}, 0x0FFF, given), "");  // AT89C51
}

TEST_F(SerialPlace, OverAByteTheFileGivesIsRefused) {
  given[0x07FF] = true;  // the file's last byte meets the number's first
  const std::string error = CheckSerialPlace(SerialNumber{0x07FF, 2, 1}, 0x1FFF, given);
  EXPECT_NE(error.find("07FF-0800 overlaps the file, which gives 07FF"), std::string::npos)
      << error;
  // Now only the number's last byte collides, so every address of the span has to be checked, not
  // just its first.
  given.fill(false);
  given[0x1FFF] = true;
  EXPECT_NE(CheckSerialPlace(SerialNumber{0x1FFC, 4, 1}, 0x1FFF, given), "");
}

}  // namespace
