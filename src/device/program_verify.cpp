#include "device/program_verify.h"

#include <string>
#include <string_view>

#include "adapter/device_access.h"
#include "device/device_screen.h"
#include "screen/hex_text.h"
#include "screen/primitives.h"

namespace {

using device_screen::LastAddress;
using device_screen::Succeeded;
using device_screen::WaitForKey;

std::string Hex(int16_t address) { return WordToHex(static_cast<uint16_t>(address)); }

int16_t ProgramDeviceRange(App& app) {
  return ProgramRange(app, app.range.startDevice, LastAddress(app), app.range.startBuffer);
}

int16_t VerifyDeviceRange(App& app) {
  return CompareRange(app, app.range.startDevice, LastAddress(app), app.range.startBuffer);
}

// Where a step's result goes: a cell noted relative to the end of the step's label.
struct Mark {
  int x, y;
};
// Writes `label` in white and notes the cell `back` columns left of the cursor.
Mark WriteStepLabel(TextConsole& con, std::string_view label, int back) {
  con.TextColor(Colour::White);
  con.Write(label);
  return {con.WhereX() - back, con.WhereY()};
}

void WriteResult(TextConsole& con, Mark mark, std::string_view text) {
  con.GotoXY(mark.x, mark.y);
  con.TextColor(Colour::White);
  con.Write(text);
}

void ClearRows(TextConsole& con, int row, int rows, int width) {
  con.GotoXY(1, row);
  for (int i = 0; i < rows; ++i) {
    if (i > 0) con.LineBreak();
    con.Write(std::string(static_cast<size_t>(width), ' '));
  }
}

// Rows 10 on of ProgramAndVerify, after a successful programming run.
void VerifyAfterProgramming(App& app) {
  TextConsole& con = app.con;
  con.Write(" Programming Ok...\a");
  con.LineBreak();
  const Mark mark = WriteStepLabel(con, " Verify      ", 5);
  con.TextColor(Colour::Yellow);
  const int16_t result = VerifyDeviceRange(app);
  if (Succeeded(app, result)) {
    WriteResult(con, mark, "Ok                     ");  // covers the bar
  } else {
    WriteResult(con, mark, " error at " + Hex(result) + "      ");
    con.LineBreak();
  }
}

// AutoProgram's steps; each reports its result and tells whether to go on.
bool EraseAndBlankCheck(App& app) {
  TextConsole& con = app.con;
  const Mark mark = WriteStepLabel(con, " Erase Blank  ", 2);
  con.TextColor(Colour::Yellow);
  EraseChip(app);
  const BlankResult blank = BlankCheck(app, app.range.startDevice, LastAddress(app));
  ShowCursor(con);
  WriteResult(con, mark, blank.blank ? " Ok " : " error...          \a");
  con.LineBreak();
  return blank.blank;
}

bool ProgramStep(App& app) {
  TextConsole& con = app.con;
  const Mark mark = WriteStepLabel(con, " Programming ", 1);
  con.TextColor(Colour::Yellow);
  const int16_t result = ProgramDeviceRange(app);
  const bool ok = Succeeded(app, result);
  WriteResult(con, mark,
              ok ? std::string(" Ok...            ") : " error at " + Hex(result) + "    \a");
  con.LineBreak();
  return ok;
}

bool VerifyStep(App& app) {
  TextConsole& con = app.con;
  const Mark mark = WriteStepLabel(con, " Verify ", 1);
  con.TextColor(Colour::Yellow);
  const int16_t result = VerifyDeviceRange(app);
  const bool ok = Succeeded(app, result);
  WriteResult(con, mark,
              ok ? std::string(" Ok...          ") : " error at " + Hex(result) + "    \a");
  con.LineBreak();
  return ok;
}

void LockStep(App& app) {
  // Each call starts again from lock bit 1: bit 1 gets three pulses, bit 2 two, bit 3 one.
  for (int n = 1; n <= 3; ++n) ProgramLockBits(app, n);
  app.con.Write(" Locked Ok...");
}

}  // namespace

void ProgramAndVerify(App& app) {
  TextConsole& con = app.con;
  const int16_t result = ProgramDeviceRange(app);  // its bar at column 15 of this row
  const int resultRow = con.WhereY() + 2;
  con.GotoXY(1, resultRow);
  if (Succeeded(app, result)) {
    con.TextColor(Colour::White);
    VerifyAfterProgramming(app);
  } else {
    con.TextColor(Colour::Red);
    con.Write(" Programming error " + Hex(result) + " \a\a");
    ShowCursor(con);
  }
  WaitForKey(con);
  ClearRows(con, resultRow, 2, 23);
  con.LineBreak();
  HideCursor(con);
}

void AutoProgram(App& app) {
  TextConsole& con = app.con;
  const int firstRow = con.WhereY() + 3;
  con.GotoXY(1, firstRow);
  if (EraseAndBlankCheck(app) && ProgramStep(app) && VerifyStep(app)) LockStep(app);
  WaitForKey(con);
  HideCursor(con);
  ClearRows(con, firstRow, 4, 31);
}
