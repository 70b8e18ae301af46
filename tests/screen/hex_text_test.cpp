#include "screen/hex_text.h"

#include <gtest/gtest.h>

using namespace r5x;

namespace {

TEST(HexToWord, SkipsForeignCharactersAndKeepsTheLastFourDigits) {
  const std::pair<const char*, uint16_t> cases[] = {
      {"1A2G", 0x1A2},   {"1FFFF", 0xFFFF}, {"", 0},      {"1a", 0x1A},     {"zz", 0},
      {"12000", 0x2000}, {"21000", 0x1000}, {" 0 1 ", 1}, {"ffff", 0xFFFF}, {"g1h2", 0x12}};
  for (auto [text, value] : cases) EXPECT_EQ(HexToWord(text), value) << text;
}

TEST(HexToLong, TakesEveryCharacterAsADigit) {
  const std::pair<const char*, int32_t> cases[] = {
      {"1f", 31},       {"1FFFF", 0x1FFFF},
      {"G", 16},        {"", 0},
      {"100", 0x100},   {"000100", 0x100},
      {"FFFFFFFF", -1}, {"123456789A", 0x23456789}};  // digits beyond the ninth are not held
  for (auto [text, value] : cases) {
    int32_t result = 77;
    HexToLong(text, result);
    EXPECT_EQ(result, value) << text;
  }
}

TEST(HexToLong, ForeignCharactersGiveOutOfRangeDigits) {
  int32_t result = 0;
  HexToLong(" ", result);  // 32 - 55 as an 8-bit value
  EXPECT_EQ(result, 233);
  HexToLong("1 ", result);
  EXPECT_EQ(result, 16 + 233);
}

TEST(HexText, ByteAndWordToHex) {
  EXPECT_EQ(ByteToHex(10), "0A");
  EXPECT_EQ(ByteToHex(0xFF), "FF");
  EXPECT_EQ(WordToHex(0x1FFF), "1FFF");
  EXPECT_EQ(WordToHex(0), "0000");
}

TEST(HexText, UpCaseTextChangesOnlyLetters) {
  std::string text = "az AZ 09 {}\x80";
  UpCaseText(text);
  EXPECT_EQ(text, "AZ AZ 09 {}\x80");
}

}  // namespace
