#pragma once
// The actions of the Program dialog. Both expect the dialog's window, black on light
// grey, the cursor just behind the highlighted action label, and a valid range.

#include "device/device_work.h"

namespace r5x {

// Programs the range from the buffer, then verifies it; results on rows 9 and 10.
void ProgramAndVerify(const DeviceWork& work);
// Erase, blank check, program, verify and all three lock bits, stopping at the first
// step that fails; results on rows 9 to 12.
void AutoProgram(const DeviceWork& work);

}  // namespace r5x
