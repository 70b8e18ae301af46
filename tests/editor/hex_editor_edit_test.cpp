// Byte entry: two digits store a byte and move on, Backspace goes back to the first
// digit, Esc half-way leaves the byte alone, wrong keys beep only half-way.

#include <cstdio>

#include "editor_fixture.h"

using namespace r5x;

namespace editor_test {
namespace {

// Bytes stand three columns apart, so byte 0 is at column 8 and byte 1 at 11, where the cursor
// waits after the second digit. The pattern puts 00 at address 0, so the 41 comes from the keys.
TEST_F(EditorTest, TwoDigitsStoreTheByteAndMarkItYellow) {
  Edit("41<Esc>");
  EXPECT_EQ(app.buffer[0], 0x41);
  EXPECT_EQ(PairAt(8, 1), "41");
  EXPECT_EQ(PairAttr(8, 1), kYellowOnBlue);
  EXPECT_EQ(AttrAt(Shown(), ScreenColumn(9), ScreenRow(1)), kYellowOnBlue);  // the blank after it
  EXPECT_EQ(TextAt(Shown(), 62, ScreenRow(1), 1), "A");
  EXPECT_EQ(AttrAt(Shown(), 62, ScreenRow(1)), kYellowOnBlue);
  EXPECT_EQ(PairAttr(11, 1), kCyanOnBlue);  // the next byte is untouched
  EXPECT_EQ(CursorShown(), std::make_pair(11, 1));
  EXPECT_EQ(keys.beeps(), 0);
}

// Right leads to byte 1, which holds 07 and starts at column 11. One digit moves the cursor to
// column 12, and the old 7 has to be blanked, not left showing behind the 5.
TEST_F(EditorTest, FirstDigitShowsWithABlankBehindAndTheCursorOnIt) {
  Edit("<Right>5<Esc>");
  const Screen& s = Shown();  // before the Esc, half-way through the byte
  EXPECT_EQ(TextAt(s, ScreenColumn(11), ScreenRow(1), 2), "5 ");
  EXPECT_TRUE(RunHasAttr(s, ScreenColumn(11), ScreenRow(1), 2, kYellowOnBlue));
  EXPECT_EQ(CursorShown(), std::make_pair(12, 1));
}

struct EditCase {
  const char* name;
  const char* before;  // keys that place the cursor
  const char* typed;
  int address;
  uint8_t value;
  std::pair<int, int> cursorAfter;
  int beeps;
};

class EditByteTest : public EditorTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(EditByteTest, StoresOnlyTheByteUnderTheCursor) {
  const EditCase& c = GetParam();
  // Copied before the keys run and changed in one place, so comparing the whole buffers also
  // catches a write to any other address.
  DataBuffer expected = app.buffer;
  expected[static_cast<size_t>(c.address)] = c.value;
  Edit(std::string(c.before) + c.typed + "<Esc>");
  EXPECT_EQ(app.buffer, expected);
  EXPECT_EQ(CursorShown(), c.cursorAfter);
  EXPECT_EQ(keys.beeps(), c.beeps);
  // Every case's page starts on a multiple of 256: the byte's place follows its address.
  const int column = ByteColumn(c.address & 15);
  // Address 110 has the low byte 10, which gives row 2; 0FFF has FF, which gives row 16.
  const int row = ((c.address & 0xFF) >> 4) + 1;
  char pair[3];
  std::snprintf(pair, sizeof pair, "%02X", c.value);
  EXPECT_EQ(PairAt(column, row), pair);
  EXPECT_EQ(PairAttr(column, row), kYellowOnBlue);
  EXPECT_EQ(PairAt(column - 1, row)[0], ' ');  // nothing spilled to the left
  EXPECT_NE(PairAttr(column - 1, row), kYellowOnBlue);
  const char shown = (c.value >= 32 && c.value <= 127) ? static_cast<char>(c.value) : '.';
  EXPECT_EQ(TextAt(Shown(), 62 + (c.address & 15), ScreenRow(row), 1), std::string(1, shown));
}

// From byte 7 (column 29) the cursor goes to 34, not 32, as two more columns part the halves of a
// row. Byte 00F leads on to row 2, but after the page's last byte the cursor stays. A wrong key
// after the first digit beeps and the digit is kept: 4<Up>1 still stores 41, and two Enters beep
// twice. 1FFF typed at Alt-A lands on 0FFF, the top of the device these cases leave at its
// default.
INSTANTIATE_TEST_SUITE_P(
    Cases, EditByteTest,
    ::testing::Values(
        EditCase{"FirstByte", "", "41", 0x000, 0x41, {11, 1}, 0},
        EditCase{"LowerCaseDigits", "", "ab", 0x000, 0xAB, {11, 1}, 0},
        EditCase{"Byte7GoesOnToByte8",
                 "<Right><Right><Right><Right><Right><Right><Right>",
                 "0a",
                 0x007,
                 0x0A,
                 {34, 1},
                 0},
        EditCase{"Byte8",
                 "<Right><Right><Right><Right><Right><Right><Right><Right>",
                 "99",
                 0x008,
                 0x99,
                 {37, 1},
                 0},
        EditCase{"RowEndGoesToTheNextRow", "<End>", "FF", 0x00F, 0xFF, {8, 2}, 0},
        EditCase{"PageEndStays", "<CtrlEnd>", "12", 0x0FF, 0x12, {55, 16}, 0},
        EditCase{"MiddleOfThePage", "<Down><Down><Down><End><Left>", "3c", 0x03E, 0x3C, {55, 4}, 0},
        EditCase{"BackspaceRetypesTheFirstDigit", "", "4<BS>00", 0x000, 0x00, {11, 1}, 0},
        EditCase{"SecondBackspaceDoesNothing", "", "4<BS><BS>7e", 0x000, 0x7E, {11, 1}, 0},
        EditCase{"ArrowHalfWayBeeps", "", "4<Up>1", 0x000, 0x41, {11, 1}, 1},
        EditCase{"LetterHalfWayBeeps", "", "4G1", 0x000, 0x41, {11, 1}, 1},
        EditCase{"EnterHalfWayBeeps", "", "4<Enter><Enter>2", 0x000, 0x42, {11, 1}, 2},
        EditCase{"OnTheSecondPage", "<PgDn><Down>", "C3", 0x110, 0xC3, {11, 2}, 0},
        EditCase{"OnTheDevicesLastByte", "<AltA>1FFF<Enter>", "5A", 0x0FFF, 0x5A, {55, 16}, 0}),
    [](const ::testing::TestParamInfo<EditCase>& info) { return std::string(info.param.name); });

TEST_F(EditorTest, TwoBytesInARow) {
  Edit("1234<Esc>");
  EXPECT_EQ(app.buffer[0], 0x12);
  EXPECT_EQ(app.buffer[1], 0x34);
  EXPECT_EQ(CursorShown(), std::make_pair(14, 1));
}

// One Esc both drops the half-typed digit and ends the editor, so the X behind it stays unread.
// barStep starts at -1, not 0, so that a reset would show.
TEST_F(EditorTest, EscHalfWayLeavesTheByteAndTheEditor) {
  const DataBuffer before = app.buffer;
  barStep = -1;
  Edit("<Right>4<Esc>X");
  EXPECT_EQ(app.buffer, before);
  EXPECT_EQ(keys.KeysLeft(), 1u);  // the editor ended at the Esc
  EXPECT_EQ(barStep, -1);
}

// None of these keys is a hex digit, which would start a byte. That no key is left shows that they
// were all read, so the silence does not come from an editor that ended early.
TEST_F(EditorTest, OtherKeysDoNothingWhenNoByteIsHalfTyped) {
  const DataBuffer before = app.buffer;
  Edit("Gz!<Enter><BS> <Tab><Esc>");
  EXPECT_EQ(app.buffer, before);
  EXPECT_EQ(keys.beeps(), 0);
  EXPECT_EQ(CursorShown(), std::make_pair(8, 1));
  EXPECT_EQ(keys.KeysLeft(), 0u);
}

struct CharacterCase {
  const char* typed;
  char shown;
};

class EditCharacterTest : public EditorTest, public ::testing::WithParamInterface<CharacterCase> {};

// Down and two Rights lead to address 12. The values lie on both edges of what is shown as itself:
// 1F and 80 become dots, 20 and 7F do not.
TEST_P(EditCharacterTest, CharacterColumnFollowsTheEdit) {
  const CharacterCase c = GetParam();
  Edit(std::string("<Down><Right><Right>") + c.typed + "<Esc>");
  const int column = 62 + 2;  // byte 2's character
  EXPECT_EQ(TextAt(Shown(), column, ScreenRow(2), 1), std::string(1, c.shown));
  EXPECT_EQ(AttrAt(Shown(), column, ScreenRow(2)), kYellowOnBlue);
}

INSTANTIATE_TEST_SUITE_P(Values, EditCharacterTest,
                         ::testing::Values(CharacterCase{"1F", '.'}, CharacterCase{"20", ' '},
                                           CharacterCase{"7F", '\x7f'}, CharacterCase{"80", '.'},
                                           CharacterCase{"00", '.'}, CharacterCase{"7e", '~'}));

TEST_F(EditorTest, EditedBytesStayYellowUntilThePageIsDrawnAgain) {
  Edit("41<Right><Right><Esc>");
  EXPECT_EQ(PairAttr(8, 1), kYellowOnBlue);
  // Both runs share the buffer and the console. Paging away and back draws page 0 from the buffer,
  // which keeps the 41 but not the mark of its edit.
  Edit("<PgDn><PgUp><Esc>");
  EXPECT_EQ(PairAt(8, 1), "41");
  EXPECT_EQ(PairAttr(8, 1), kCyanOnBlue);
  EXPECT_EQ(AttrAt(Shown(), 62, ScreenRow(1)), kYellowOnBlue);  // characters are always yellow
}

TEST_F(EditorTest, TypingRestoresTheStartCursorShape) {
  // This is neither kStartShape nor kBlockShape, so the shape seen at the end must come from the
  // state given to the editor. Alt-A first makes the cursor a block, which the digit undoes.
  app.shell.startCursorShape = {3, 9};
  Edit("<AltA>10<Enter>4<Esc>");
  // The Esc is read inside the byte, after the shape was set back.
  EXPECT_EQ(Shown().shape, (CursorShape{3, 9}));
}

}  // namespace
}  // namespace editor_test
