#pragma once
// The actions of the Read and Compare dialogs. Both expect the dialog's window, light
// grey background, the cursor at column 16 of the action row, and a valid range.

#include "device/device_work.h"

namespace r5x {

// Reads StartDevice..EndDevice into the buffer from StartBuffer, shows " Read Ok..."
// and the new checksum.
void StartReading(const DeviceWork& work);
// Compares the range with the buffer and shows " Compare ok..." or the first
// differing chip address.
void StartCompare(const DeviceWork& work);

}  // namespace r5x
