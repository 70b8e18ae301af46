#include "device/read_compare.h"

#include <string>

#include "adapter/device_access.h"
#include "device/device_screen.h"
#include "device/range_dialog.h"
#include "screen/hex_text.h"

namespace {

using device_screen::LastAddress;
using device_screen::Succeeded;
using device_screen::WaitForKey;
using device_screen::WriteAt;

}  // namespace

void StartReading(App& app) {
  TextConsole& con = app.con;
  const int actionRow = con.WhereY();
  con.TextColor(Colour::Yellow);
  ReadRange(app, app.range.startDevice, LastAddress(app), app.range.startBuffer);
  con.LineBreak();
  const int resultRow = con.WhereY() + 2;
  ComputeCheckSum(app);
  WriteAt(con, 1, resultRow, Colour::White, " Read Ok...\a");
  WriteAt(con, 1, actionRow - 2, Colour::Black, " Check Sum                ");
  con.Write(WordToHex(static_cast<uint16_t>(app.range.checkSum)));
  con.LineBreak();
  WaitForKey(con);
  con.GotoXY(1, resultRow);
  con.Write(std::string(11, ' '));
}

void StartCompare(App& app) {
  TextConsole& con = app.con;
  con.TextColor(Colour::Yellow);
  const int16_t result =
      CompareRange(app, app.range.startDevice, LastAddress(app), app.range.startBuffer);
  const int resultRow = con.WhereY() + 2;
  if (Succeeded(app, result)) {
    WriteAt(con, 1, resultRow, Colour::White, " Compare ok...");
  } else {
    const std::string address = WordToHex(static_cast<uint16_t>(result));
    WriteAt(con, 1, resultRow, Colour::White, " Error at " + address + "\a");
  }
  WaitForKey(con);
  con.GotoXY(2, resultRow);
  con.Write(std::string(15, ' '));
}
