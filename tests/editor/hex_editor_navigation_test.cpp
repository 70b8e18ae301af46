// Moving over the page, paging through the buffer and Alt-A.

#include <cstdio>

#include "editor_fixture.h"

using namespace r5x;

namespace editor_test {
namespace {

// Four digits and the closing zero fill the five bytes. The largest value used here is 1FF0, row
// 16 of the last page.
std::string Hex4(int value) {
  char text[5];
  std::snprintf(text, sizeof text, "%04X", value);
  return text;
}

// Repeats whole key names: "<Down>" fifteen times is fifteen key presses.
std::string Repeat(const std::string& keys, int times) {
  std::string script;
  for (int i = 0; i < times; ++i) script += keys;
  return script;
}

struct MoveCase {
  const char* name;
  // Held as a string because Repeat returns a temporary, and a pointer into it would dangle once
  // the case is built.
  std::string keys;
  std::pair<int, int> cursor;  // data-window column and row
  int beeps;
};

class EditorMoveTest : public EditorTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(EditorMoveTest, MovesTheCursorAndBeepsAtTheEdges) {
  const MoveCase& c = GetParam();
  Edit(c.keys + "<Esc>");
  EXPECT_EQ(CursorShown(), c.cursor);
  EXPECT_EQ(keys.beeps(), c.beeps);
  EXPECT_EQ(app.editorStart, 0);  // the page never scrolls by rows
  EXPECT_EQ(RowAddress(1), "0000");
  EXPECT_EQ(Shown().shape, kStartShape);
}

// Three columns a byte put byte 7 at 8 + 7 * 3 = 29; byte 8 follows at 34 and byte 15 is at 55.
// Left and Right stay within their row and beep at its ends, unlike typing, which goes on to the
// next row. In EveryEdgeOnce, Up and Left beep on the first byte, then Down and Right on the last,
// which makes four.
INSTANTIATE_TEST_SUITE_P(
    Keys, EditorMoveTest,
    ::testing::Values(
        MoveCase{"Nothing", "", {8, 1}, 0}, MoveCase{"End", "<Down><End>", {55, 2}, 0},
        MoveCase{"Home", "<Down><End><Home>", {8, 2}, 0},
        MoveCase{"CtrlEnd", "<CtrlEnd>", {55, 16}, 0},
        MoveCase{"CtrlHome", "<CtrlEnd><CtrlHome>", {8, 1}, 0},
        MoveCase{"UpOnRow1Beeps", "<Up>", {8, 1}, 1}, MoveCase{"Down", "<Down>", {8, 2}, 0},
        MoveCase{"UpFromRow16", "<CtrlEnd><Up>", {55, 15}, 0},
        MoveCase{"DownToRow16", Repeat("<Down>", 15), {8, 16}, 0},
        MoveCase{"DownOnRow16Beeps", Repeat("<Down>", 16), {8, 16}, 1},
        MoveCase{"LeftOnTheFirstByteBeeps", "<Down><Left>", {8, 2}, 1},
        MoveCase{"Right", "<Right>", {11, 1}, 0},
        MoveCase{"RightToByte7", Repeat("<Right>", 7), {29, 1}, 0},
        MoveCase{"RightFromByte7JumpsTheDash", Repeat("<Right>", 8), {34, 1}, 0},
        MoveCase{"RightToTheLastByte", Repeat("<Right>", 15), {55, 1}, 0},
        MoveCase{"RightOnTheLastByteBeeps", "<End><Right>", {55, 1}, 1},
        MoveCase{"LeftFromTheLastByte", "<End><Left>", {52, 1}, 0},
        MoveCase{"LeftFromByte8JumpsTheDash", Repeat("<Right>", 8) + "<Left>", {29, 1}, 0},
        MoveCase{"LeftBackToTheFirstByte", "<End>" + Repeat("<Left>", 15), {8, 1}, 0},
        MoveCase{"EveryEdgeOnce", "<Up><Left><CtrlEnd><Down><Right>", {55, 16}, 4},
        MoveCase{"OtherExtendedKeysDoNothing", "<Right><F1><Ins><AltB>", {11, 1}, 0}),
    [](const ::testing::TestParamInfo<MoveCase>& info) { return std::string(info.param.name); });

struct PageCase {
  const char* name;
  int16_t deviceTop;
  // The page shown before the keys. It can start at an address that is no multiple of 256, as
  // Alt-A may put any row at the top.
  int32_t editorStart;
  std::string keys;
  int pageShown;
};

class EditorPageKeyTest : public EditorTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(EditorPageKeyTest, PagesThroughTheBufferWithinItsEnds) {
  const PageCase& c = GetParam();
  app.setup.deviceTop = c.deviceTop;
  app.editorStart = c.editorStart;
  // The cursor is first moved to row 2, byte 1, so that a page key which sent it back to the first
  // byte would be noticed.
  Edit("<Down><Right>" + c.keys + "<Esc>");
  EXPECT_EQ(app.editorStart, c.pageShown);
  EXPECT_EQ(RowAddress(1), Hex4(c.pageShown));
  EXPECT_EQ(RowAddress(16), Hex4(c.pageShown + 0xF0));
  EXPECT_EQ(CursorShown(), std::make_pair(11, 2));  // the cursor keeps its place
  // A page key at either end of the buffer is silent, unlike a cursor key at the edge of the page.
  EXPECT_EQ(keys.beeps(), 0);
}

// A page key moves by 100 hex and is held between 0 and 1F00, so 180 goes to 80 and then to 0, and
// 1E80 goes to 1F00, not 1F80, whose last rows would lie past 1FFF. The end is that of the buffer,
// not of the device: with a top of 0FFF, PgDn still reaches 1F00. From page 0 that takes 31
// presses, and the 40 in other cases run past the end.
INSTANTIATE_TEST_SUITE_P(
    Keys, EditorPageKeyTest,
    ::testing::Values(PageCase{"PgDnFromPage0", 0x1FFF, 0, "<PgDn>", 0x100},
                      PageCase{"PgUpToPage0", 0x1FFF, 0x100, "<PgUp>", 0},
                      PageCase{"PgUpOnPage0", 0x1FFF, 0, "<PgUp>", 0},
                      PageCase{"PgUpFromAnUnevenPage", 0x1FFF, 0x180, "<PgUp>", 0x80},
                      PageCase{"PgUpToPage0FromBelow256", 0x1FFF, 0x180, "<PgUp><PgUp>", 0},
                      PageCase{"PgDnToTheLastPage", 0x1FFF, 0x1E00, "<PgDn>", 0x1F00},
                      PageCase{"PgDnToTheLastPageOn51", 0x0FFF, 0x1E00, "<PgDn>", 0x1F00},
                      PageCase{"PgDnFromAnUnevenPage", 0x1FFF, 0x1E80, "<PgDn>", 0x1F00},
                      PageCase{"PgDnOnTheLastPage", 0x1FFF, 0x1F00, "<PgDn>", 0x1F00},
                      PageCase{"PgDnOnTheLastPageOn51", 0x0FFF, 0x1F00, "<PgDn>", 0x1F00},
                      PageCase{"PgUpFromTheLastPage", 0x1FFF, 0x1F00, "<PgUp>", 0x1E00},
                      PageCase{"PgDnThroughTheBuffer", 0x1FFF, 0, Repeat("<PgDn>", 31), 0x1F00},
                      PageCase{"PgDnPastTheBuffer", 0x0FFF, 0, Repeat("<PgDn>", 40), 0x1F00},
                      PageCase{"PgUpThroughTheBuffer", 0x1FFF, 0x1F00, Repeat("<PgUp>", 31), 0},
                      PageCase{"PgUpPastTheBuffer", 0x0FFF, 0x1F00, Repeat("<PgUp>", 40), 0}),
    [](const ::testing::TestParamInfo<PageCase>& info) { return std::string(info.param.name); });

// The yellow of an edited byte serves as the probe, since drawing the page would lose it. The
// second run starts on the last page with the cursor on its first byte, so its 41 goes to 1F00.
TEST_F(EditorTest, PagingAtAnEndDoesNotDrawThePageAgain) {
  Edit("41<PgUp><Esc>");
  EXPECT_EQ(PairAttr(8, 1), kYellowOnBlue);  // a drawing would show it in cyan
  app.editorStart = 0x1F00;
  Edit("41<PgDn><Esc>");
  EXPECT_EQ(app.buffer[0x1F00], 0x41);
  EXPECT_EQ(PairAttr(8, 1), kYellowOnBlue);
}

TEST_F(EditorTest, LastPageShowsTheBufferUpTo1FFF) {
  app.buffer[0x1FFF] = 'Z';
  app.editorStart = 0x1F00;
  // Byte 15 of row 16 is the buffer's last: its pair is at data column 55 and its character at
  // screen column 62 + 15 = 77.
  Edit("<Esc>");
  EXPECT_EQ(RowAddress(16), "1FF0");
  EXPECT_EQ(PairAt(55, 16), "5A");
  EXPECT_EQ(TextAt(Shown(), 77, ScreenRow(16), 1), "Z");
}

// Alt-A box: screen columns 24 to 46, rows 11 to 13 light grey, frame on 25 to 45,
// shadow on row 14 (columns 25 to 48) and columns 47 to 48 of rows 12 and 13.
TEST_F(EditorTest, AltADrawsTheAddressBox) {
  Edit("<AltA>");
  const Screen& s = ShownAt(FirstAddressPrompt());
  // These are line-drawing codes of code page 437: 218, 191, 192 and 217 are the corners, 179 the
  // sides, and C4 the top and bottom.
  EXPECT_EQ(s.at(25, 11).ch, 218);
  EXPECT_EQ(TextAt(s, 26, 11, 19), std::string(19, '\xc4'));
  EXPECT_EQ(s.at(45, 11).ch, 191);
  EXPECT_EQ(s.at(25, 12).ch, 179);
  EXPECT_EQ(s.at(45, 12).ch, 179);
  EXPECT_EQ(s.at(25, 13).ch, 192);
  EXPECT_EQ(s.at(45, 13).ch, 217);
  EXPECT_EQ(TextAt(s, 26, 13, 19), std::string(19, '\xc4'));
  EXPECT_TRUE(RunHasAttr(s, 25, 11, 21, Attr(Colour::White, Colour::LightGrey)));
  EXPECT_EQ(TextAt(s, 27, 12, 10), "ADDRESS : ");
  EXPECT_TRUE(RunHasAttr(s, 27, 12, 10, kYellowOnGrey));
  EXPECT_EQ(std::make_pair(s.cursorColumn, s.cursorRow), std::make_pair(37, 12));
  for (int row = 11; row <= 13; ++row) {
    EXPECT_EQ(s.at(24, row).ch, ' ');
    // The mask keeps the background bits alone, as a blank looks the same in any foreground
    // colour.
    EXPECT_EQ(s.at(24, row).attr & 0x70, Colour::LightGrey << 4);
    EXPECT_EQ(s.at(46, row).attr & 0x70, Colour::LightGrey << 4);
  }
  // The shadow is black, background 0. It starts one column right of the box and ends two columns
  // beyond it, one row lower.
  for (int column = 25; column <= 48; ++column)
    EXPECT_EQ(s.at(column, 14).attr & 0x70, 0) << column;
  for (int row = 12; row <= 13; ++row)
    for (int column = 47; column <= 48; ++column) EXPECT_EQ(s.at(column, row).attr & 0x70, 0);
  EXPECT_EQ(s.at(24, 14).attr & 0x70, Colour::Blue << 4);  // no shadow left of it
  EXPECT_EQ(s.at(47, 11).attr & 0x70, Colour::Blue << 4);  // nor above it
}

TEST_F(EditorTest, AltAEscPutsTheScreenBack) {
  // The first Esc closes the box and discards the 12; the second ends the editor.
  Edit("<Down><Right><AltA>12<Esc><Esc>");
  const size_t prompt = FirstAddressPrompt();
  // The screen before the prompt is needed next, and with prompt at 0 the unsigned subtraction
  // would wrap round.
  ASSERT_GT(prompt, 0u);
  const Screen& before = ShownAt(prompt - 1);  // when Alt-A was read
  const Screen& after = Shown();
  EXPECT_EQ(after.cells, before.cells);
  EXPECT_EQ(CursorShown(), std::make_pair(11, 2));
  EXPECT_EQ(after.shape, kStartShape);
  EXPECT_EQ(app.editorStart, 0);
}

TEST_F(EditorTest, AltAOnThePageMovesTheCursorWithoutDrawingThePage) {
  Edit("41<AltA>2F<Enter><Esc>");
  // 2F is byte 15 of the row that starts at 20, so column 55 of row 3.
  EXPECT_EQ(CursorShown(), std::make_pair(55, 3));
  EXPECT_EQ(Shown().shape, kBlockShape);
  EXPECT_EQ(PairAttr(8, 1), kYellowOnBlue);  // not drawn again
  const size_t prompt = FirstAddressPrompt();
  ASSERT_GT(prompt, 0u);
  // Columns 24 to 48 and rows 11 to 14 cover the box together with its shadow.
  for (int row = 11; row <= 14; ++row)  // the box is gone
    EXPECT_EQ(TextAt(Shown(), 24, row, 25), TextAt(ShownAt(prompt - 1), 24, row, 25));
  EXPECT_EQ(app.editorStart, 0);
}

TEST_F(EditorTest, BlockCursorLastsUntilTheNextKey) {
  Edit("<AltA>2F<Enter><Left><Esc>");
  EXPECT_EQ(CursorShown(), std::make_pair(52, 3));
  EXPECT_EQ(Shown().shape, kStartShape);
}

struct JumpCase {
  const char* name;
  int16_t deviceTop;
  int32_t editorStart;
  const char* typed;
  int pageShown;
  std::pair<int, int> cursor;
};

class EditorJumpTest : public EditorTest, public ::testing::WithParamInterface<JumpCase> {};

TEST_P(EditorJumpTest, GoesToTheAddressWithTheBlockCursor) {
  const JumpCase& c = GetParam();
  app.setup.deviceTop = c.deviceTop;
  app.editorStart = c.editorStart;
  Edit(std::string("<AltA>") + c.typed + "<Enter><Esc>");
  EXPECT_EQ(app.editorStart, c.pageShown);
  EXPECT_EQ(RowAddress(1), Hex4(c.pageShown));
  EXPECT_EQ(RowAddress(16), Hex4(c.pageShown + 0xF0));
  EXPECT_EQ(CursorShown(), c.cursor);
  EXPECT_EQ(Shown().shape, kBlockShape);
  EXPECT_NE(TextAt(Shown(), 27, 12, 10), "ADDRESS : ");
  EXPECT_EQ(keys.beeps(), 0);
}

// An address on the page shown moves just the cursor: 1035 on page 1000 is row 4, column 23.
// Otherwise its row goes to the top, so 1e89 gives page 1E80 and row 1, unless the page would then
// run past the device: 1f89 gives 1F00 and row 9. An address above the device's top is taken as
// the top, so 1FFF with a top of 0FFF shows 0F00 with the cursor on its last byte. The G in 1A2G
// is dropped, which leaves 1A2, and no digits at all mean 0.
INSTANTIATE_TEST_SUITE_P(
    Addresses, EditorJumpTest,
    ::testing::Values(JumpCase{"NonDigitsAreSkipped", 0x1FFF, 0, "1A2G", 0x1A0, {14, 1}},
                      JumpCase{"NewPageOn51", 0x0FFF, 0, "7FF", 0x7F0, {55, 1}},
                      JumpCase{
                          "AboveTheDeviceShowsItsLastPage", 0x0FFF, 0, "1FFF", 0x0F00, {55, 16}},
                      JumpCase{"TheDevicesLastPage", 0x0FFF, 0, "F0F", 0x0F00, {55, 1}},
                      JumpCase{"BufferEndOn52", 0x1FFF, 0, "1FFF", 0x1F00, {55, 16}},
                      JumpCase{"PageOf16Rows", 0x1FFF, 0, "1e89", 0x1E80, {37, 1}},
                      JumpCase{"NearTheBufferEnd", 0x1FFF, 0, "1f89", 0x1F00, {37, 9}},
                      JumpCase{"OnlyTheLastFourDigitsCount", 0x0FFF, 0, "FFFFF", 0x0F00, {55, 16}},
                      JumpCase{"BackToPage0", 0x1FFF, 0x1000, "0", 0x0000, {8, 1}},
                      JumpCase{"OnThePage", 0x1FFF, 0x1000, "1035", 0x1000, {23, 4}},
                      JumpCase{"EmptyTextIsAddress0", 0x1FFF, 0, "", 0x0000, {8, 1}}),
    [](const ::testing::TestParamInfo<JumpCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace editor_test
