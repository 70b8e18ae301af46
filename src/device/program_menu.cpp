#include "device/program_menu.h"

#include <array>

#include "device/blank_erase.h"
#include "device/lock_bits.h"
#include "device/range_dialog.h"
#include "menus/menus.h"

namespace r5x {

namespace {

void RunCompareDialog(const DeviceWork& work) { RunRangeDialog(work, RangeKind::Compare); }
void RunReadDialog(const DeviceWork& work) { RunRangeDialog(work, RangeKind::Read); }
void RunProgramDialog(const DeviceWork& work) { RunRangeDialog(work, RangeKind::Program); }

// The commands of items 1 to 6; item 7, Exit, is the frame's.
constexpr std::array<void (*)(const DeviceWork&), 6> kCommands = {
    RunBlankCheck, RunChipErase, RunCompareDialog, RunReadDialog, RunProgramDialog, RunLockBits,
};

void RunProgramCommand(const DeviceWork& work, int item) {
  if (item >= 1 && item <= static_cast<int>(kCommands.size())) kCommands[item - 1](work);
}

}  // namespace

void RunProgramMenu(const DeviceWork& work, int16_t& barStep) {
  const PullDownFrame frame{
      .table = &work.menus.program,
      .help = &work.menus.programHelp,
      .x1 = 1,
      .y1 = 1,
      .x2 = 12,
      .y2 = 9,
      .saveX1 = 1,
      .saveY1 = 5,
      .saveX2 = 17,
      .saveY2 = 15,
      .leftStep = 4,  // from the first bar item round to Quit
      .rightStep = 1,
  };
  RunMenuHandler(work.con, barStep, frame, [&work](int item) { RunProgramCommand(work, item); });
}

}  // namespace r5x
