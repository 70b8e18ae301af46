/*
 * Runs a device read or a comparison over the dialog's range, reports the outcome below the action
 * row and waits for a key. The result text is blanked before returning, while the action label is
 * left for the dialog's key loop to rewrite.
 */
#include "device/read_compare.h"

#include <string>

#include "adapter/device_access.h"
#include "device/device_screen.h"
#include "device/range_dialog.h"
#include "screen/hex_text.h"

namespace r5x {

namespace {

using device_screen::BufferStart;
using device_screen::FirstAddress;
using device_screen::LastAddress;
using device_screen::ScreenResult;
using device_screen::Succeeded;

}  // namespace

void StartReading(const DeviceWork& work) {
  TextConsole& con = work.con;
  // Kept before the read and the line break can move the cursor; the checksum line is found from
  // it, two rows up.
  const int actionRow = con.WhereY();
  con.TextColor(Colour::Yellow);
  device_screen::ScreenTicks ticks(con);
  ReadRange(work.adapter, work.buffer, ticks, FirstAddress(work), LastAddress(work),
            BufferStart(work));
  con.LineBreak();
  const int resultRow = con.WhereY() + 2;
  // Summed only now, because the read has just changed the buffer.
  ComputeCheckSum(work);
  WriteAt(con, 1, resultRow, Colour::White, " Read Ok...\a");
  WriteAt(con, 1, actionRow - 2, Colour::Black, " Check Sum                ");
  con.Write(WordToHex(static_cast<uint16_t>(work.range.checkSum)));
  con.LineBreak();
  WaitForKey(con);
  con.GotoXY(1, resultRow);
  con.Write(std::string(11, ' '));
}

void StartCompare(const DeviceWork& work) {
  TextConsole& con = work.con;
  con.TextColor(Colour::Yellow);
  device_screen::ScreenTicks ticks(con);
  const int16_t result =
      ScreenResult(work, CompareRange(work.adapter, work.buffer, ticks, FirstAddress(work),
                                      LastAddress(work), BufferStart(work)));
  const int resultRow = con.WhereY() + 2;
  if (Succeeded(work, result)) {
    WriteAt(con, 1, resultRow, Colour::White, " Compare ok...");
  } else {
    const std::string address = WordToHex(static_cast<uint16_t>(result));
    WriteAt(con, 1, resultRow, Colour::White, " Error at " + address + "\a");
  }
  WaitForKey(con);
  // Both result texts are 14 columns wide and start with a blank, so 15 blanks from column 2 cover
  // either.
  con.GotoXY(2, resultRow);
  con.Write(std::string(15, ' '));
}

}  // namespace r5x
