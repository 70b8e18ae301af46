#include "screen/text_input.h"

#include <gtest/gtest.h>

#include "console/headless_console.h"
#include "screen/file_errors.h"

using namespace r5x;

namespace {

class InputTest : public ::testing::Test {
 protected:
  InputTest() {
    con.Start();
    con.Window(11, 6, 40, 10);
  }
  std::string Echo(int length) { return TextAt(con.screen(), 11, 6, length); }

  HeadlessConsole device;
  TextConsole con{device};
};

struct ReadLineCase {
  const char* keys;
  int maxLength;
  const char* text;
  const char* echo;
  int beeps;
  int cursorX;
};

class ReadLineCases : public InputTest, public ::testing::WithParamInterface<ReadLineCase> {};

TEST_P(ReadLineCases, TypedTextEchoAndBeeps) {
  const ReadLineCase& c = GetParam();
  device.Type(c.keys);
  std::string text = "old";
  ReadLine(con, text, c.maxLength);
  EXPECT_EQ(text, c.text);
  EXPECT_EQ(Echo(8), c.echo);
  EXPECT_EQ(device.beeps(), c.beeps);
  EXPECT_EQ(con.WhereX(), c.cursorX);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, ReadLineCases,
    ::testing::Values(ReadLineCase{"abcdef<Enter>", 5, "abcde", "abcde   ", 1, 6},  // sixth refused
                      ReadLineCase{"<BS><Enter>", 5, "", "        ", 1, 1},  // nothing to delete
                      ReadLineCase{"<Enter>", 5, "", "        ", 0, 1},      // empty field
                      ReadLineCase{"ab<Esc>", 5, "\x1b", "ab      ", 0, 3},  // typed text stays
                      ReadLineCase{"a<Up>b<Enter>", 5, "ab", "ab      ", 1, 3},  // arrow beeps once
                      ReadLineCase{"ab<BS>c<Enter>", 5, "ac", "ac      ", 0, 3},
                      ReadLineCase{"a\x7F\x80\x1f<Enter>", 5, "a\x7F", "a\x7F      ", 2, 3},
                      ReadLineCase{"1<BS><Enter>", 1, "", "        ", 0, 1}));

TEST_F(InputTest, ReadLineStartsEmptyEveryTime) {
  device.Type("ab<Enter><Enter>");
  std::string text;
  ReadLine(con, text, 5);
  ReadLine(con, text, 5);
  EXPECT_EQ(text, "");
}

TEST_F(InputTest, AskChoiceAcceptsLowerCaseAndEchoesRefusedKeys) {
  const CharSet yn = MakeCharSet("YN");
  uint8_t result = 0;
  device.Type("x<Enter><Up><Esc>y");
  EXPECT_EQ(AskChoice(con, result, yn, 5, 2), 'Y');
  EXPECT_EQ(result, 'Y');
  EXPECT_EQ(device.beeps(), 3);  // x, the arrow, Esc
  EXPECT_EQ(con.ReadCell(15, 7).ch, 'Y');
  EXPECT_EQ(con.WhereX(), 5);
}

TEST_F(InputTest, AskChoiceLeavesARefusedCharacterVisible) {
  device.Type("x");
  uint8_t result = 0;
  AskChoice(con, result, MakeCharSet("YN"), 5, 2);  // the script runs dry after x
  EXPECT_EQ(con.ReadCell(15, 7).ch, 'X');
  EXPECT_EQ(device.beeps(), 1);
}

TEST_F(InputTest, AskChoiceTakesEscWhenAllowedAndEndsWhenTheInputDoes) {
  CharSet set = MakeCharSet("YN");
  set.set(27);
  uint8_t result = 0;
  device.Type("<Esc>");
  EXPECT_EQ(AskChoice(con, result, set, 1, 1), 27);
  EXPECT_EQ(AskChoice(con, result, MakeCharSet("YN"), 1, 1), 27);  // nothing more to read
}

TEST_F(InputTest, ShowFileErrorWritesKnownCodesWithALineBreak) {
  ShowFileError(con, 2);
  EXPECT_EQ(Echo(15), " File Not Found");
  EXPECT_EQ(con.WhereX(), 1);
  EXPECT_EQ(con.WhereY(), 2);
  for (uint16_t code : {0, 18, 107, 163}) {
    ShowFileError(con, code);
    EXPECT_EQ(con.WhereX(), 1);
    EXPECT_EQ(con.WhereY(), 2);
  }
}

TEST_F(InputTest, LongFileErrorTextWrapsAtTheWindowEdge) {
  con.Window(11, 6, 40, 10);  // 30 columns
  ShowFileError(con, 155);
  EXPECT_EQ(TextAt(con.screen(), 11, 6, 30), " Bad Drive Request Structure L");
  EXPECT_EQ(TextAt(con.screen(), 11, 7, 5), "ength");
  EXPECT_EQ(con.WhereY(), 3);
}

TEST(FileErrorTexts, EveryCodeHasItsText) {
  const std::pair<uint16_t, const char*> some[] = {{1, " Invalid Function Number"},
                                                   {12, " Invalid Acces Code"},
                                                   {150, " Disk Is Write Protected"},
                                                   {152, " Drive Not Read"},
                                                   {162, " Hardware Failure"}};
  for (auto [code, text] : some) EXPECT_EQ(FileErrorMessage(code), text);
  int known = 0;
  for (int code = 0; code < 256; ++code)
    known += FileErrorMessage(static_cast<uint16_t>(code)).empty() ? 0 : 1;
  EXPECT_EQ(known, 30);
}

}  // namespace
