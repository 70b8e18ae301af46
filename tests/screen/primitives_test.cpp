#include "screen/primitives.h"

#include <gtest/gtest.h>

#include "console/headless_console.h"

using namespace r5x;

namespace {

class PrimitivesTest : public ::testing::Test {
 protected:
  PrimitivesTest() { con.Start(); }
  uint8_t Ch(int column, int row) { return con.ReadCell(column, row).ch; }
  uint8_t At(int column, int row) { return con.ReadCell(column, row).attr; }
  void Paint() {
    for (int row = 1; row <= kScreenRows; ++row)
      for (int column = 1; column <= kScreenColumns; ++column)
        con.WriteCell(column, row,
                      {static_cast<uint8_t>('A' + (column + row) % 26),
                       static_cast<uint8_t>((column * 7 + row) & 0xFF)});
  }

  HeadlessConsole device;
  TextConsole con{device};
};

TEST_F(PrimitivesTest, FillRectUsesTheColourAsBackgroundAndKeepsTheCurrentForeground) {
  con.SetTextAttr(Attr(Colour::White, Colour::Blue));
  FillRect(con, 0, 1, 1, 2, Colour::LightGrey);  // screen columns 1-2, rows 1-2
  for (int row = 1; row <= 2; ++row)
    for (int column = 1; column <= 2; ++column) {
      EXPECT_EQ(Ch(column, row), ' ');
      EXPECT_EQ(At(column, row), 0x7F);
    }
  EXPECT_EQ(At(3, 1), 0x07);
  EXPECT_EQ(At(1, 3), 0x07);
}

TEST_F(PrimitivesTest, ShadeRectChangesOnlyTheBackgroundAndClearsBlink) {
  con.WriteCell(5, 5, {'Q', 0xCE});  // blinking yellow on red
  ShadeRect(con, 4, 5, 4, 5, 9);
  EXPECT_EQ(Ch(5, 5), 'Q');
  EXPECT_EQ(At(5, 5), 0x1E);  // 9 gives blue, like 1
  ShadeRect(con, 4, 5, 4, 5, 0);
  EXPECT_EQ(Ch(5, 5), 'Q');
  EXPECT_EQ(At(5, 5), 0x0E);
}

TEST_F(PrimitivesTest, SaveThenRestoreGivesBackTheScreenExactly) {
  Paint();
  const Screen before = con.screen();
  ScreenSaveArea area{};
  con.Window(10, 6, 20, 9);           // the rectangle overlaps the window's edge
  SaveRect(con, 5, 4, 39, 18, area);  // 35 x 15 = 525 cells, the largest a dialog saves
  con.SetTextAttr(0x4F);
  FillRect(con, 5, 4, 39, 18, 4);
  con.ClearWindow();
  RestoreRect(con, 5, 4, 39, 18, area);
  EXPECT_EQ(con.screen().cells, before.cells);
}

TEST_F(PrimitivesTest, RectanglesNeverReachOutsideTheScreenOrTheSaveArea) {
  Paint();
  const Screen before = con.screen();
  ScreenSaveArea area{};
  SaveRect(con, 0, 1, 79, 25, area);  // 2000 cells: only the first 601 fit
  EXPECT_EQ(area[600], before.at(1 + 600 % 80, 1 + 600 / 80));
  RestoreRect(con, 0, 1, 79, 25, area);
  EXPECT_EQ(con.screen().cells, before.cells);
  FillRect(con, -3, -1, 200, 0, 4);  // all off the screen
  ShadeRect(con, 80, 1, 90, 30, 4);
  EXPECT_EQ(con.screen().cells, before.cells);
}

TEST_F(PrimitivesTest, DrawFrameStyles) {
  struct Case {
    char h, v;
    uint8_t tl, tr, bl, br, hline, vline;
  };
  const Case cases[] = {
      {'s', 's', 218, 191, 192, 217, 196, 179}, {'d', 's', 213, 184, 212, 190, 205, 179},
      {'S', 'D', 214, 183, 211, 189, 196, 186}, {'D', 'd', 201, 187, 200, 188, 205, 186},
      {'d', 'x', 213, 184, 212, 190, 205, 179},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.h) + c.v);
    DrawFrame(con, c.h, c.v, 28, 9, 50, 5, 0x0F);
    EXPECT_EQ(Ch(28, 9), c.tl);
    EXPECT_EQ(Ch(77, 9), c.tr);
    EXPECT_EQ(Ch(28, 13), c.bl);
    EXPECT_EQ(Ch(77, 13), c.br);
    EXPECT_EQ(Ch(29, 9), c.hline);
    EXPECT_EQ(Ch(76, 13), c.hline);
    EXPECT_EQ(Ch(28, 10), c.vline);
    EXPECT_EQ(Ch(77, 12), c.vline);
    EXPECT_EQ(Ch(29, 10), ' ');  // the inside is not touched
    EXPECT_EQ(At(77, 13), 0x0F);
  }
}

TEST_F(PrimitivesTest, DrawFrameRefusals) {
  const Screen before = con.screen();
  DrawFrame(con, 'd', 'd', 1, 26, 10, 5, 0x0F);  // row 26
  DrawFrame(con, 'd', 'd', 1, 0, 10, 5, 0x0F);   // row 0
  DrawFrame(con, 'd', 'd', 0, 1, 10, 5, 0x0F);   // column 0
  DrawFrame(con, 'd', 'd', 81, 1, 10, 5, 0x0F);  // column 81
  DrawFrame(con, 'd', 'd', 1, 1, 1, 5, 0x0F);    // width 1
  DrawFrame(con, 'd', 'd', 1, 1, 81, 5, 0x0F);   // width 81
  EXPECT_EQ(con.screen().cells, before.cells);
  DrawFrame(con, 'd', 'd', 10, 3, 5, 1, 0x0F);  // height 1: the two top corners only
  EXPECT_EQ(Ch(10, 3), 201);
  EXPECT_EQ(Ch(14, 3), 187);
  EXPECT_EQ(Ch(11, 3), ' ');
  EXPECT_EQ(Ch(10, 4), ' ');
}

TEST_F(PrimitivesTest, DrawFramePastColumn80GoesOnOnTheNextRow) {
  DrawFrame(con, 's', 's', 78, 2, 5, 3, 0x0F);
  EXPECT_EQ(Ch(78, 2), 218);
  EXPECT_EQ(Ch(2, 3), 191);  // column 82 of row 2 is column 2 of row 3
  EXPECT_EQ(Ch(79, 2), 196);
  EXPECT_EQ(Ch(1, 3), 196);
}

TEST_F(PrimitivesTest, DrawBoxGoesThroughTheTextOutput) {
  con.Window(2, 5, 80, 24);
  con.SetTextAttr(0x7F);
  DrawBox(con, 1, 1, 12, 9);
  EXPECT_EQ(Ch(2, 5), 218);
  EXPECT_EQ(Ch(13, 5), 191);
  EXPECT_EQ(Ch(2, 13), 192);
  EXPECT_EQ(Ch(13, 13), 217);
  EXPECT_EQ(Ch(3, 5), 196);
  EXPECT_EQ(Ch(2, 6), 179);
  EXPECT_EQ(Ch(13, 12), 179);
  EXPECT_EQ(At(13, 13), 0x7F);
  EXPECT_EQ(con.WhereX(), 13);  // one cell right of the bottom-right corner
  EXPECT_EQ(con.WhereY(), 9);
}

TEST_F(PrimitivesTest, ReadKeyCodeSplitsOrdinaryAndExtendedKeys) {
  device.Type("<AltA>a<CtrlHome>");
  uint8_t ch = 0xFF;
  EXPECT_EQ(ReadKeyCode(con, ch), 30);
  EXPECT_EQ(ch, 0);
  EXPECT_EQ(ReadKeyCode(con, ch), 0);
  EXPECT_EQ(ch, 'a');
  EXPECT_EQ(ReadKeyCode(con, ch), 119);
}

TEST_F(PrimitivesTest, CursorShapes) {
  HideCursor(con);
  EXPECT_EQ(con.GetCursorShape(), (CursorShape{1, 0}));
  ShowCursor(con);
  EXPECT_EQ(con.GetCursorShape(), (CursorShape{6, 7}));
  CursorShape shared{1, 12};
  ApplyCursorShape(con, shared);
  CursorShape read{};
  ReadCursorShape(con, read);
  EXPECT_EQ(read, shared);
}

}  // namespace
