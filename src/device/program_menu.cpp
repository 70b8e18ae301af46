#include "device/program_menu.h"

#include <array>

#include "device/blank_erase.h"
#include "device/lock_bits.h"
#include "device/range_dialog.h"
#include "shell/menus.h"

namespace {

void RunCompareDialog(App& app) { RunRangeDialog(app, RangeKind::Compare); }
void RunReadDialog(App& app) { RunRangeDialog(app, RangeKind::Read); }
void RunProgramDialog(App& app) { RunRangeDialog(app, RangeKind::Program); }

// The commands of items 1 to 6; item 7, Exit, is the frame's.
constexpr std::array<void (*)(App&), 6> kCommands = {
    RunBlankCheck, RunChipErase, RunCompareDialog, RunReadDialog, RunProgramDialog, RunLockBits,
};

void RunProgramCommand(App& app, int item) {
  if (item >= 1 && item <= static_cast<int>(kCommands.size())) kCommands[item - 1](app);
}

}  // namespace

void RunProgramMenu(App& app, int16_t& barStep) {
  const PullDownFrame frame{
      .table = &app.menus.program,
      .help = &app.menus.programHelp,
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
  RunMenuHandler(app, barStep, frame, RunProgramCommand);
}
