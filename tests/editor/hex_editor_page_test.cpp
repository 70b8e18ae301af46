// The page the editor shows: header, help line, data rows with their colours, the
// character column, where it opens and what it leaves behind.

#include <cstdio>
#include <limits>

#include "editor_fixture.h"

using namespace r5x;

namespace editor_test {
namespace {

// A data row as the layout defines it, built independently of the editor's helpers.
std::string ExpectedRow(const DataBuffer& buffer, int rowStart) {
  char text[8];
  std::string row = "  ";
  std::snprintf(text, sizeof text, "%04X", rowStart);
  row += text;
  row += ' ';
  std::string characters;
  for (int n = 0; n < 16; ++n) {
    if (n == 8) row += "- ";
    const uint8_t byte = buffer[static_cast<size_t>(rowStart + n)];
    std::snprintf(text, sizeof text, "%02X ", byte);
    row += text;
    characters += (byte >= 32 && byte <= 127) ? static_cast<char>(byte) : '.';
  }
  return row + "   " + characters;
}

TEST_F(EditorTest, HeaderLinesAndHelpLine) {
  Edit("<Esc>");
  const Screen& s = Shown();
  EXPECT_EQ(TextAt(s, 2, 5, 70),
            "       0  1  2  3  4  5  6  7  - 8  9  A  B  C  D  E  F         ASCII ");
  EXPECT_EQ(TextAt(s, 2, 6, 78), std::string(78, '-'));
  // Yellow; the page drawing turns rows 4 to 23 blue, the header rows included.
  EXPECT_TRUE(RunHasAttr(s, 2, 5, 70, kYellowOnBlue));
  EXPECT_TRUE(RunHasAttr(s, 2, 6, 78, kYellowOnBlue));
  EXPECT_EQ(TextAt(s, 3, 24, 76),
            " Alt-A : Go to address  PgUp  PgDn  Home  End  ^Home  ^End   Esc   "
            "\x1b\x18\x19\x1a     ");
  EXPECT_TRUE(RunHasAttr(s, 3, 24, 76, kYellowOnGrey));
}

TEST_F(EditorTest, SixteenDataRowsWithAddressPairsAndCharacters) {
  Edit("<Esc>");
  const Screen& s = Shown();
  for (int r = 1; r <= 16; ++r) {
    SCOPED_TRACE(r);
    const int row = ScreenRow(r);
    EXPECT_EQ(TextAt(s, 2, row, 76), ExpectedRow(app.buffer, (r - 1) * 16));
    EXPECT_TRUE(RunHasAttr(s, 2, row, 7, kLightGreyOnBlue));  // address
    EXPECT_TRUE(RunHasAttr(s, 9, row, 50, kCyanOnBlue));      // pairs and "- "
    EXPECT_TRUE(RunHasAttr(s, 59, row, 19, kYellowOnBlue));   // gap and characters
  }
  // Nothing below the last row: the window did not scroll.
  EXPECT_EQ(TextAt(s, 2, 7, 7), "  0000 ");
  EXPECT_EQ(TextAt(s, 2, 22, 7), "  00F0 ");
}

TEST_F(EditorTest, CharacterColumnShowsOnly32To127AsThemselves) {
  const uint8_t bytes[] = {31, 32, 65, 126, 127, 128, 0, 255};
  for (size_t i = 0; i < sizeof bytes; ++i) app.buffer[0x10 + i] = bytes[i];
  Edit("<Esc>");
  EXPECT_EQ(TextAt(Shown(), 62, ScreenRow(2), 8), ". A~\x7f...");
}

TEST_F(EditorTest, CursorOpensOnTheFirstByte) {
  Edit("<Esc>");
  EXPECT_EQ(CursorShown(), std::make_pair(8, 1));
}

TEST_F(EditorTest, LeavingClearsTheWorkAreaAndKeepsBarStep) {
  barStep = 1;
  for (int row = 1; row <= kScreenRows; ++row)  // what the editor must clear
    for (int column = 1; column <= kScreenColumns; ++column)
      con.WriteCell(column, row, {'x', 0x4E});
  Edit("<PgDn><Esc>");
  EXPECT_EQ(barStep, 1);
  EXPECT_EQ(app.editorStart, 0x100);
  const Screen& s = con.screen();
  for (int row = 5; row <= 23; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(TextAt(s, 2, row, 78), std::string(78, ' '));
    for (int column = 2; column <= 79; ++column)
      EXPECT_EQ(AttrAt(s, column, row) & 0x70, Colour::Blue << 4);
  }
  EXPECT_EQ(TextAt(s, 1, 23, 1), "x");  // the window is columns 2 to 79, rows 5 to 23
  EXPECT_EQ(TextAt(s, 80, 23, 1), "x");
  EXPECT_EQ(TextAt(s, 3, 24, 6), " Alt-A");
}

struct OpenCase {
  int32_t editorStart;
  int pageStart;
};

class EditorOpenTest : public EditorTest, public ::testing::WithParamInterface<OpenCase> {};

// 0..255 (and anything negative) open page 0; otherwise the page starts at the low 16
// bits, moved down to a multiple of 16 and at most to 0x1F00, so every page has 16 full
// rows inside the buffer.
TEST_P(EditorOpenTest, OpensOnASoundPageAndEditsWithinTheBuffer) {
  const OpenCase c = GetParam();
  app.editorStart = c.editorStart;
  const DataBuffer before = app.buffer;
  Edit("AB<Esc>");
  char first[5], last[5];
  std::snprintf(first, sizeof first, "%04X", c.pageStart);
  std::snprintf(last, sizeof last, "%04X", c.pageStart + 0xF0);
  EXPECT_EQ(RowAddress(1), first);
  EXPECT_EQ(RowAddress(16), last);
  EXPECT_EQ(TextAt(Shown(), 2, ScreenRow(16), 76), ExpectedRow(app.buffer, c.pageStart + 0xF0));
  EXPECT_EQ(app.editorStart, c.pageStart);
  // The cursor opened on the page's first byte, so that is the byte typed over.
  DataBuffer expected = before;
  expected[static_cast<size_t>(c.pageStart)] = 0xAB;
  EXPECT_EQ(app.buffer, expected);
}

INSTANTIATE_TEST_SUITE_P(Starts, EditorOpenTest,
                         ::testing::Values(OpenCase{0, 0}, OpenCase{200, 0}, OpenCase{255, 0},
                                           OpenCase{256, 0x100}, OpenCase{0x1000, 0x1000},
                                           OpenCase{0x1234, 0x1230}, OpenCase{0x1F00, 0x1F00},
                                           OpenCase{0x1F80, 0x1F00}, OpenCase{0x1FFF, 0x1F00},
                                           OpenCase{0x2000, 0x1F00}, OpenCase{0x12345, 0x1F00},
                                           // Above 0xFFFF only the low 16 bits count.
                                           OpenCase{0x10100, 0x100}, OpenCase{0x10080, 0x80},
                                           OpenCase{0x11234, 0x1230}, OpenCase{0x1F0F0, 0x1F00},
                                           OpenCase{-1, 0}, OpenCase{-0x1000, 0},
                                           OpenCase{std::numeric_limits<int32_t>::min(), 0},
                                           OpenCase{std::numeric_limits<int32_t>::max(), 0x1F00}));

TEST_F(EditorTest, DrawEditorPageReturnsThePageEnd) {
  con.Window(2, 7, 79, 23);
  uint16_t page = 0;
  DrawEditorPage(app, page);
  EXPECT_EQ(page, 0x100);
  EXPECT_EQ(con.screen().cursorRow, ScreenRow(16));  // no line break after the last row
  EXPECT_EQ(TextAt(con.screen(), 2, ScreenRow(16), 76), ExpectedRow(app.buffer, 0xF0));
}

TEST_F(EditorTest, DrawEditorPageStopsAtTheBufferEnd) {
  for (int a = 0x1FF8; a <= 0x1FFF; ++a) app.buffer[static_cast<size_t>(a)] = 'z';
  con.Window(2, 7, 79, 23);
  uint16_t page = 0x1FF8;
  DrawEditorPage(app, page);
  EXPECT_EQ(page, 0x2008);
  EXPECT_EQ(TextAt(con.screen(), 2, ScreenRow(1), 76),
            "  1FF8 7A 7A 7A 7A 7A 7A 7A 7A - -- -- -- -- -- -- -- --    zzzzzzzz--------");
  EXPECT_EQ(con.screen().cursorRow, ScreenRow(1));
}

TEST(PageStartFor, IsAMultipleOf16InsideTheBuffer) {
  for (int32_t requested = -300; requested <= 0x2100; ++requested) {
    const int start = PageStartFor(requested);
    ASSERT_EQ(start % 16, 0) << requested;
    ASSERT_GE(start, 0) << requested;
    ASSERT_LE(start + 255, 0x1FFF) << requested;
    if (requested >= 256 && requested <= 0x1F00) {
      ASSERT_EQ(start, requested & ~15) << requested;
    }
  }
}

}  // namespace
}  // namespace editor_test
