#pragma once
// The Setup pull-down: each Enter steps one setting and rewrites its own label, so the
// menu is the display of the current settings.

#include <cstdint>
#include <string>

#include "records/program_delays.h"
#include "setup/setup_work.h"

namespace r5x {

// Setup menu items, in menu order.
namespace SetupItem {
constexpr int Port = 1, LoadMethod = 2, FileType = 3, DeviceType = 4, Delay = 5, Exit = 6;
}

// The Setup bar item's handler: 0 after Esc or Exit, -1 (to Edit) after Left,
// +1 (to Quit) after Right.
void SetupMenu(const SetupWork& work, int16_t& barStep);

// The Enter command of one item (1..5); any other item does nothing.
void RunSetupCommand(const SetupWork& work, int item);

// The stepping handlers. Each changes work.setup (and what goes with it), stores the new
// label in work.menus.setup and writes it at its place in the open menu.
void StepPort(const SetupWork& work);
void StepLoadMethod(const SetupWork& work);
void StepFileType(const SetupWork& work);
void StepDeviceType(const SetupWork& work);
void StepDelay(const SetupWork& work);

// " Set Delay  NN " for a step.
std::string DelayLabel(int step);

}  // namespace r5x
