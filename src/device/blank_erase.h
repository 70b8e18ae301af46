#pragma once
// The Blank and Erase commands of the Program menu. Both expect the main work window.

#include "device/device_work.h"

namespace r5x {

// Checks the whole chip (0 to DeviceTop) for FF bytes and shows the result.
void RunBlankCheck(const DeviceWork& work);
// Asks y/n and erases the whole chip on y or Y.
void RunChipErase(const DeviceWork& work);

}  // namespace r5x
