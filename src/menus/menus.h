#pragma once
// The main bar, the pull-down menus and the frame the pull-down handlers share.

#include <cstdint>
#include <functional>

#include "console/text_console.h"
#include "menus/menu_table.h"

namespace r5x {

void RunMenuBar(TextConsole& con, int16_t& item, int column, int row, MenuTable& table,
                const MenuHelp& help, int16_t autoOpen);
// key out: Key::Enter, Key::Esc, Key::Left or Key::Right.
void RunPullDown(TextConsole& con, int16_t& item, uint8_t& key, int x1, int y1, int x2, int y2,
                 MenuTable& table, const MenuHelp& help);

struct PullDownFrame {
  MenuTable* table;
  const MenuHelp* help;
  int x1, y1, x2, y2;                  // the box in the handler window
  int saveX1, saveY1, saveX2, saveY2;  // SaveRect arguments
  int16_t leftStep, rightStep;
};

// Runs the pull-down until Esc, Exit, Left or Right; `command` runs the chosen item
// (never called for the last item, Exit). Sets barStep.
void RunMenuHandler(TextConsole& con, int16_t& barStep, const PullDownFrame& frame,
                    const std::function<void(int item)>& command);

}  // namespace r5x
