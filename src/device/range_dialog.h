#pragma once
// The device range dialog of the Compare, Read and Program commands, with the value
// editor, the checksum and the range check it uses.

#include <cstdint>

#include "console/text_console.h"
#include "device/device_work.h"

namespace r5x {

enum class RangeKind { Compare, Read, Program };

// Opens the dialog for `kind` on its action item, runs it until Esc, Exit, Left or
// Right, and puts the screen back. Expects the main work window (column 1, row 1 at
// screen column 2, row 5); leaves the dialog's window set.
void RunRangeDialog(const DeviceWork& work, RangeKind kind);

// Edits the four digits of a highlighted 31-character label; the cursor stands just
// behind the label. An empty entry or Esc keeps the value.
void EditHexWord(TextConsole& con, int16_t& value);

// CheckSum = sum of the buffer bytes at indexes StartDevice..EndDevice (the chip
// addresses themselves, not StartBuffer), limited to the buffer, 16-bit wrap.
void ComputeCheckSum(const DeviceWork& work);

// StartDevice <= EndDevice and StartDevice <= DeviceTop (signed); StartDevice and
// StartBuffer must also lie in the buffer, so no operation starts outside it.
bool RangeIsValid(const DeviceWork& work);

// A valid range whose buffer indexes, StartBuffer on, end inside the buffer for the
// range's chip addresses up to DeviceTop: Program, Auto Program and Compare refuse one
// that does not, as they would tell a result for bytes they never reached.
bool RangeFitsBuffer(const DeviceWork& work);

// " Range error " in red and two beeps at the cursor, then one key.
void ReportRangeError(TextConsole& con);

}  // namespace r5x
