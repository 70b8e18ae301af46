#pragma once
// The Lock command of the Program menu.

#include "device/device_work.h"

namespace r5x {

// Asks for the protection level 1, 2 or 3 and programs lock bits 1 up to it; Esc
// programs nothing. Leaves the whole screen as the text window.
void RunLockBits(const DeviceWork& work);

}  // namespace r5x
