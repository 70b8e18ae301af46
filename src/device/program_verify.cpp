#include "device/program_verify.h"

#include <string>
#include <string_view>

#include "adapter/device_access.h"
#include "adapter/signals.h"
#include "device/device_screen.h"
#include "screen/hex_text.h"
#include "screen/primitives.h"

namespace r5x {

namespace {

using device_screen::BufferStart;
using device_screen::FirstAddress;
using device_screen::LastAddress;
using device_screen::ScreenResult;
using device_screen::Succeeded;

std::string Hex(int16_t address) { return WordToHex(static_cast<uint16_t>(address)); }

// The bar starts at column 15 of the cursor's row.
int16_t ProgramDeviceRange(const DeviceWork& work) {
  auto ticks = device_screen::ProgramTicks(work.con);
  return ScreenResult(work, ProgramRange(work.adapter, work.buffer, ticks, FirstAddress(work),
                                         LastAddress(work), BufferStart(work)));
}

// The bar runs from the cursor in the current colours.
int16_t VerifyDeviceRange(const DeviceWork& work) {
  device_screen::ScreenTicks ticks(work.con);
  return ScreenResult(work, CompareRange(work.adapter, work.buffer, ticks, FirstAddress(work),
                                         LastAddress(work), BufferStart(work)));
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
void VerifyAfterProgramming(const DeviceWork& work) {
  TextConsole& con = work.con;
  con.Write(" Programming Ok...\a");
  con.LineBreak();
  const Mark mark = WriteStepLabel(con, " Verify      ", 5);
  con.TextColor(Colour::Yellow);
  const int16_t result = VerifyDeviceRange(work);
  if (Succeeded(work, result)) {
    WriteResult(con, mark, "Ok                     ");  // covers the bar
  } else {
    WriteResult(con, mark, " error at " + Hex(result) + "      ");
    con.LineBreak();
  }
}

// AutoProgram's steps; each reports its result and tells whether to go on.
bool EraseAndBlankCheck(const DeviceWork& work) {
  TextConsole& con = work.con;
  const Mark mark = WriteStepLabel(con, " Erase Blank  ", 2);
  con.TextColor(Colour::Yellow);
  EraseChip(work.adapter);
  device_screen::ScreenTicks ticks(work.con);
  const BlankResult blank = BlankCheck(work.adapter, ticks, FirstAddress(work), LastAddress(work));
  // An empty socket reads blank too: only a chip that answers goes on to be programmed.
  const bool answers = blank.blank && ChipAnswers(work.adapter);
  ShowCursor(con);
  if (blank.blank && !answers) {
    WriteResult(con, mark, " no chip answers   \a");  // as long as " error..." and its blanks
  } else {
    WriteResult(con, mark, blank.blank ? " Ok " : " error...          \a");
  }
  con.LineBreak();
  return answers;
}

bool ProgramStep(const DeviceWork& work) {
  TextConsole& con = work.con;
  const Mark mark = WriteStepLabel(con, " Programming ", 1);
  con.TextColor(Colour::Yellow);
  const int16_t result = ProgramDeviceRange(work);
  const bool ok = Succeeded(work, result);
  if (!ok) IdleAdapter(work.adapter);  // the operator may pull the chip that failed
  WriteResult(con, mark,
              ok ? std::string(" Ok...            ") : " error at " + Hex(result) + "    \a");
  con.LineBreak();
  return ok;
}

bool VerifyStep(const DeviceWork& work) {
  TextConsole& con = work.con;
  const Mark mark = WriteStepLabel(con, " Verify ", 1);
  con.TextColor(Colour::Yellow);
  const int16_t result = VerifyDeviceRange(work);
  const bool ok = Succeeded(work, result);
  WriteResult(con, mark,
              ok ? std::string(" Ok...          ") : " error at " + Hex(result) + "    \a");
  con.LineBreak();
  return ok;
}

void LockStep(const DeviceWork& work) {
  // Each call starts again from lock bit 1: bit 1 gets three pulses, bit 2 two, bit 3 one.
  for (int n = 1; n <= 3; ++n) ProgramLockBits(work.adapter, n);
  work.con.Write(" Locked Ok...");
}

// The help line's place: a warning there stays in view while the action runs and until
// the dialog closes, when the pull-down writes its 76-column help line over it.
constexpr int kStatusColumn = 3;
constexpr int kStatusRow = 24;
constexpr size_t kStatusWidth = 76;

// Why bytes of the buffer would not reach the chip with Device Type the smaller chip: the
// socket answers a larger chip's signature, or the buffer holds data past the range's
// last buffer index. "" when neither.
std::string UnreachedWarning(const DeviceWork& work) {
  const int16_t top = work.setup.deviceTop;
  if (static_cast<uint32_t>(top) >= LargestChip().lastAddress) return "";
  const ChipSpec* found = FindChipBySignature(ReadSignature(work.adapter)).chip;
  if (found != nullptr && found->lastAddress > static_cast<uint32_t>(top)) {
    return " Warning: the chip answers " + std::string(found->name) + "; Type " +
           std::string(ChipOf(work.setup.deviceType).name) + " programs 0000-" + Hex(top) + " only";
  }
  const uint32_t last = BufferStart(work) + (LastAddress(work) - FirstAddress(work));
  for (uint32_t b = last + 1; b < work.buffer.size(); ++b) {
    if (work.buffer[b] != 0xFF) {
      return " Warning: the buffer holds data past End Device, from " +
             Hex(static_cast<int16_t>(b)) + ": not programmed";
    }
  }
  return "";
}

void WarnOfUnreachedData(const DeviceWork& work) {
  std::string text = UnreachedWarning(work);
  if (text.empty()) return;
  text.resize(kStatusWidth, ' ');
  for (size_t i = 0; i < text.size(); ++i) {
    work.con.WriteCell(kStatusColumn + static_cast<int>(i), kStatusRow,
                       Cell{static_cast<uint8_t>(text[i]), Attr(Colour::Red, Colour::LightGrey)});
  }
}

}  // namespace

void ProgramAndVerify(const DeviceWork& work) {
  TextConsole& con = work.con;
  WarnOfUnreachedData(work);
  const int16_t result = ProgramDeviceRange(work);  // its bar at column 15 of this row
  const int resultRow = con.WhereY() + 2;
  con.GotoXY(1, resultRow);
  if (Succeeded(work, result)) {
    con.TextColor(Colour::White);
    VerifyAfterProgramming(work);
  } else {
    IdleAdapter(work.adapter);  // the operator may pull the chip that failed
    con.TextColor(Colour::Red);
    con.Write(" Programming error " + Hex(result) + " \a\a");
    ShowCursor(con);
  }
  WaitForKey(con);
  ClearRows(con, resultRow, 2, 23);
  con.LineBreak();
  HideCursor(con);
}

void AutoProgram(const DeviceWork& work) {
  TextConsole& con = work.con;
  WarnOfUnreachedData(work);
  const int firstRow = con.WhereY() + 3;
  con.GotoXY(1, firstRow);
  if (EraseAndBlankCheck(work) && ProgramStep(work) && VerifyStep(work)) LockStep(work);
  WaitForKey(con);
  HideCursor(con);
  ClearRows(con, firstRow, 4, 31);
}

}  // namespace r5x
