#include "screen/primitives.h"

namespace r5x {

namespace {
// Rectangles name columns from 0 and rows from 1; cells are 1-based both ways.
int CellColumn(int x) { return x + 1; }
}  // namespace

void DrawBox(TextConsole& con, int x1, int y1, int x2, int y2) {
  const auto horizontal = [&](int row, uint8_t corner) {
    con.GotoXY(x1, row);
    con.WriteChar(corner);
    for (int x = x1 + 1; x <= x2 - 1; ++x) con.WriteChar(196);
  };
  horizontal(y1, 218);
  horizontal(y2, 192);
  for (int row = y1 + 1; row <= y2 - 1; ++row) {
    con.GotoXY(x1, row);
    con.WriteChar(179);
  }
  con.GotoXY(x2, y1);
  con.WriteChar(191);
  for (int row = y1 + 1; row <= y2 - 1; ++row) {
    con.GotoXY(x2, row);
    con.WriteChar(179);
  }
  con.GotoXY(x2, y2);
  con.WriteChar(217);
}

uint16_t ReadKeyCode(TextConsole& con, uint8_t& ch) {
  ch = con.ReadKey();
  if (ch != 0) return 0;
  return con.ReadKey();
}

void ShowCursor(TextConsole& con) { con.SetCursorShape({6, 7}); }
void HideCursor(TextConsole& con) { con.SetCursorShape({1, 0}); }

void FillRect(TextConsole& con, int x1, int y1, int x2, int y2, int colour) {
  const auto attr = static_cast<uint8_t>((colour * 16) | (con.TextAttr() & 0x0F));
  for (int y = y1; y <= y2; ++y)
    for (int x = x1; x <= x2; ++x) con.WriteCell(CellColumn(x), y, Cell{' ', attr});
}

void ShadeRect(TextConsole& con, int x1, int y1, int x2, int y2, int colour) {
  for (int y = y1; y <= y2; ++y)
    for (int x = x1; x <= x2; ++x) {
      Cell cell = con.ReadCell(CellColumn(x), y);
      cell.attr = static_cast<uint8_t>((cell.attr & 0x0F) | ((colour * 16) & 0x70));
      con.WriteCell(CellColumn(x), y, cell);
    }
}

void SaveRect(TextConsole& con, int x1, int y1, int x2, int y2, ScreenSaveArea& area) {
  size_t i = 0;
  for (int y = y1; y <= y2; ++y)
    for (int x = x1; x <= x2 && i < area.size(); ++x) area[i++] = con.ReadCell(CellColumn(x), y);
}

void RestoreRect(TextConsole& con, int x1, int y1, int x2, int y2, const ScreenSaveArea& area) {
  size_t i = 0;
  for (int y = y1; y <= y2; ++y)
    for (int x = x1; x <= x2 && i < area.size(); ++x) con.WriteCell(CellColumn(x), y, area[i++]);
}

namespace {
// Screen memory is one row after another: a frame running past column 80 goes on at
// the start of the next row. Cells past the last row are dropped.
void PutLinear(TextConsole& con, int column, int row, uint8_t ch, uint8_t attr) {
  const int offset = (row - 1) * kScreenColumns + (column - 1);
  if (offset < 0 || offset >= kScreenColumns * kScreenRows) return;
  con.WriteCell(offset % kScreenColumns + 1, offset / kScreenColumns + 1, Cell{ch, attr});
}

bool IsDouble(char style) { return style == 'D' || style == 'd'; }
}  // namespace

void DrawFrame(TextConsole& con, char horizontal, char vertical, uint8_t column, uint8_t row,
               uint8_t width, uint8_t height, uint8_t attr) {
  const bool dh = IsDouble(horizontal);
  const bool dv = IsDouble(vertical);
  const uint8_t hLine = dh ? 205 : 196;
  const uint8_t vLine = dv ? 186 : 179;
  const uint8_t topLeft = dh ? (dv ? 201 : 213) : (dv ? 214 : 218);
  const uint8_t topRight = dh ? (dv ? 187 : 184) : (dv ? 183 : 191);
  const uint8_t bottomLeft = dh ? (dv ? 200 : 212) : (dv ? 211 : 192);
  const uint8_t bottomRight = dh ? (dv ? 188 : 190) : (dv ? 189 : 217);

  // The tests are made on 8-bit values: row 0 gives 255, which is above 24.
  if (static_cast<uint8_t>(row - 1) > 24) return;
  if (static_cast<uint8_t>(column - 1) > 79) return;
  if (static_cast<uint8_t>(width - 2) > 78) return;
  const int right = column + width - 1;
  PutLinear(con, column, row, topLeft, attr);
  PutLinear(con, right, row, topRight, attr);
  if (static_cast<uint8_t>(height - 2) > 23) return;
  const int bottom = row + height - 1;
  for (int r = row + 1; r <= bottom - 1; ++r) {
    PutLinear(con, column, r, vLine, attr);
    PutLinear(con, right, r, vLine, attr);
  }
  PutLinear(con, column, bottom, bottomLeft, attr);
  PutLinear(con, right, bottom, bottomRight, attr);
  for (int c = column + 1; c <= right - 1; ++c) {
    PutLinear(con, c, row, hLine, attr);
    PutLinear(con, c, bottom, hLine, attr);
  }
}

void ReadCursorShape(TextConsole& con, CursorShape& shape) { shape = con.GetCursorShape(); }
void ApplyCursorShape(TextConsole& con, const CursorShape& shape) { con.SetCursorShape(shape); }

void BindScreen(TextConsole&) {}

uint8_t WaitForKey(TextConsole& con) {
  uint8_t ch = 0;
  ReadKeyCode(con, ch);
  return ch;
}

void WriteAt(TextConsole& con, int x, int y, std::string_view text) {
  con.GotoXY(x, y);
  con.Write(text);
}

void WriteAt(TextConsole& con, int x, int y, int colour, std::string_view text) {
  con.TextColor(colour);
  WriteAt(con, x, y, text);
}

}  // namespace r5x
