/*
 * Exercises the text console against a headless device: wrapping, scrolling, cursor moves,
 * colours, key input and reading the screen back. Each test gets a fresh console that has already
 * been started, then drives it and checks the result through the screen cells, the cursor and the
 * current attribute. Window bounds and direct cell access use screen coordinates, while cursor
 * positions count from 1 at the window's top left corner.
 */
#include "console/text_console.h"

#include <gtest/gtest.h>

#include "console/headless_console.h"

using namespace r5x;

namespace {

class TextConsoleTest : public ::testing::Test {
 protected:
  TextConsoleTest() { con.Start(); }
  // Reads by screen coordinates whatever window is set, so a test can also look outside the
  // window.
  std::string Text(int column, int row, int length) {
    return TextAt(con.screen(), column, row, length);
  }

  // Declared before the console, which is constructed from it and destroyed first.
  HeadlessConsole device;
  TextConsole con{device};
};

TEST_F(TextConsoleTest, WriteWrapsAtTheWindowEdgeAndScrollsOnlyTheWindow) {
  con.WriteCell(9, 5, {'#', 0x07});
  con.Window(10, 5, 14, 7);
  // 16 characters in a window 5 wide and 3 high need a fourth line, so ABCDE scrolls out and P
  // leaves the cursor at column 2 of row 3.
  con.Write("ABCDEFGHIJKLMNOP");
  EXPECT_EQ(Text(10, 5, 5), "FGHIJ");
  EXPECT_EQ(Text(10, 6, 5), "KLMNO");
  EXPECT_EQ(Text(10, 7, 5), "P    ");
  EXPECT_EQ(Text(9, 5, 1), "#");   // left of the window: untouched
  EXPECT_EQ(Text(15, 5, 1), " ");  // right of it: untouched
  EXPECT_EQ(con.WhereX(), 2);
  EXPECT_EQ(con.WhereY(), 3);
}

TEST_F(TextConsoleTest, ScrolledInLineIsBlankInTheCurrentAttribute) {
  con.Window(1, 1, 3, 2);
  con.SetTextAttr(0x1E);
  // Six characters exactly fill the 3 by 2 window; the scroll comes with the last one, without
  // waiting for a seventh.
  con.Write("abcdef");
  EXPECT_EQ(Text(1, 1, 3), "def");
  EXPECT_EQ(con.ReadCell(1, 2).attr, 0x1E);
  EXPECT_EQ(con.ReadCell(1, 2).ch, ' ');
}

TEST_F(TextConsoleTest, ControlCharacters) {
  con.Window(5, 3, 20, 10);
  con.Write("ab");
  con.WriteChar(7);
  EXPECT_EQ(device.beeps(), 1);
  EXPECT_EQ(con.WhereX(), 3);  // the beep writes nothing
  con.Write("\x08\x08\x08\x08");
  EXPECT_EQ(con.WhereX(), 1);  // not past the window's left edge
  con.Write("xyz\n");
  EXPECT_EQ(con.WhereX(), 4);  // line feed keeps the column
  EXPECT_EQ(con.WhereY(), 2);
  con.Write("\r");
  EXPECT_EQ(con.WhereX(), 1);
  EXPECT_EQ(Text(5, 3, 3), "xyz");
  con.Write("\x01\x7F");
  EXPECT_EQ(con.ReadCell(5, 4).ch, 1);  // other codes are glyphs
  EXPECT_EQ(con.ReadCell(6, 4).ch, 127);
}

TEST_F(TextConsoleTest, LineBreakOnTheLastRowScrolls) {
  con.Window(1, 1, 10, 2);
  con.Write("one");
  con.LineBreak();
  con.Write("two");
  con.LineBreak();
  EXPECT_EQ(Text(1, 1, 3), "two");
  EXPECT_EQ(con.WhereY(), 2);
  EXPECT_EQ(con.WhereX(), 1);
}

TEST_F(TextConsoleTest, WindowAndGotoIgnoreWhatIsNotOnTheScreen) {
  con.Window(2, 5, 80, 24);
  con.Window(0, 1, 10, 10);
  con.Window(1, 1, 81, 10);
  con.Window(1, 1, 10, 26);
  EXPECT_EQ(con.WindowLeft(), 2);
  EXPECT_EQ(con.WindowBottom(), 24);
  // Window column 3, row 4 is screen column 2 + 3 - 1 = 4, row 5 + 4 - 1 = 8; the rejected moves
  // below must leave it there.
  con.GotoXY(3, 4);
  con.GotoXY(80, 1);  // column 81 of the screen
  con.GotoXY(1, 21);  // row 25
  con.GotoXY(0, 1);
  EXPECT_EQ(con.WhereX(), 3);
  EXPECT_EQ(con.WhereY(), 4);
  EXPECT_EQ(con.screen().cursorColumn, 4);
  EXPECT_EQ(con.screen().cursorRow, 8);
}

TEST_F(TextConsoleTest, ClearWindowClearToEndOfLineAndDeleteLine) {
  con.Window(1, 1, 80, 25);
  for (int row = 1; row <= 4; ++row) {
    con.GotoXY(1, row);
    con.Write(std::string(10, static_cast<char>('0' + row)));
  }
  con.Window(3, 1, 8, 4);
  con.SetTextAttr(0x4F);
  // Window column 3 is screen column 5, so clearing blanks columns 5 to 8 and spares the digits
  // beyond the window.
  con.GotoXY(3, 2);
  con.ClearToEndOfLine();
  EXPECT_EQ(Text(1, 2, 10), "2222    22");
  EXPECT_EQ(con.ReadCell(8, 2).attr, 0x4F);
  con.GotoXY(2, 1);
  // Only columns 3 to 8 move up, so each row keeps its own digits at both ends.
  con.DeleteLine();
  EXPECT_EQ(Text(1, 1, 10), "1122    11");
  EXPECT_EQ(Text(1, 2, 10), "2233333322");
  EXPECT_EQ(Text(1, 3, 10), "3344444433");
  EXPECT_EQ(Text(1, 4, 10), "44      44");
  EXPECT_EQ(con.WhereX(), 2);  // the cursor stays
  con.ClearWindow();
  EXPECT_EQ(Text(1, 1, 10), "11      11");
  EXPECT_EQ(con.WhereX(), 1);
  EXPECT_EQ(con.WhereY(), 1);
}

TEST_F(TextConsoleTest, AttributeArithmetic) {
  con.SetTextAttr(0x80 | 0x10 | 0x0E);
  con.TextColor(Colour::White);
  EXPECT_EQ(con.TextAttr(), 0x1F);  // blink cleared
  con.SetTextAttr(0x8E);
  con.TextBackground(Colour::LightCyan);  // only bits 4-6: 11 & 7 = cyan
  // Blink survives a background change: 0x80 | 0x30 | 0x0E.
  EXPECT_EQ(con.TextAttr(), 0xBE);
  con.SetTextAttr(0x1F);
  con.LowVideo();
  EXPECT_EQ(con.TextAttr(), 0x17);
  con.HighVideo();
  EXPECT_EQ(con.TextAttr(), 0x1F);
  con.NormVideo();
  EXPECT_EQ(con.TextAttr(), 0x07);
}

TEST_F(TextConsoleTest, NormalAttributeIsTheCellUnderTheCursorAtStartWithoutBlink) {
  con.WriteCell(1, 1, {' ', 0x9A});
  // Starting again samples the cell anew: 0x9A without bit 7 is 0x1A.
  con.Start();
  EXPECT_EQ(con.NormalAttr(), 0x1A);
}

TEST_F(TextConsoleTest, DirectCellsOffTheScreenAreIgnored) {
  con.WriteCell(0, 1, {'x', 0x11});
  con.WriteCell(81, 1, {'x', 0x11});
  con.WriteCell(1, 26, {'x', 0x11});
  EXPECT_EQ(con.ReadCell(0, 0), Cell{});
  // Searches every cell, since a column past the edge could otherwise land in a neighbouring row.
  for (const Cell& cell : con.screen().cells) EXPECT_NE(cell.ch, 'x');
}

TEST_F(TextConsoleTest, KeysComeFromTheFrontEndAndEscAfterTheInputEnded) {
  device.Type("a<Up>");
  EXPECT_EQ(con.ReadKey(), 'a');
  // An extended key takes two reads, 0 and then its scan code.
  EXPECT_EQ(con.ReadKey(), 0);
  EXPECT_EQ(con.ReadKey(), 72);
  // The end shows only once a read finds no key left.
  EXPECT_FALSE(con.InputEnded());
  EXPECT_EQ(con.ReadKey(), 27);
  EXPECT_TRUE(con.InputEnded());
  EXPECT_EQ(con.ReadKey(), 27);
}

TEST_F(TextConsoleTest, ScreenReadBackStopsAtTheScreenEdge) {
  con.Window(1, 1, 80, 25);
  con.SetTextAttr(0x1F);
  con.ClearWindow();
  EXPECT_EQ(TextAt(con.screen(), 79, 25, 5), "  ");
  EXPECT_EQ(TextAt(con.screen(), 0, 1, 2), " ");
  EXPECT_EQ(TextAt(con.screen(), 1, 26, 2), "");
  EXPECT_TRUE(RunHasAttr(con.screen(), 79, 25, 2, 0x1F));
  EXPECT_FALSE(RunHasAttr(con.screen(), 79, 25, 3, 0x1F));  // a cell past the screen
  EXPECT_FALSE(RunHasAttr(con.screen(), 0, 1, 2, 0x1F));
}

}  // namespace
