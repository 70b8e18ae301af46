#pragma once
#include <cstdint>

#include "device/device_work.h"

namespace r5x {

// The Program pull-down (bar item 1): Blank, Erase, Compare, Read, Program, Lock and
// Exit. Sets barStep to 0 after Esc or Exit, 4 after Left (to Quit), 1 after Right.
void RunProgramMenu(const DeviceWork& work, int16_t& barStep);

}  // namespace r5x
