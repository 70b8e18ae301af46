#pragma once
// Small screen and range helpers shared by the Program menu's commands.

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "screen/primitives.h"
#include "shell/app.h"

namespace device_screen {

// Waits for one key and ignores it; an extended key is read whole.
inline void WaitForKey(TextConsole& con) {
  uint8_t ch = 0;
  ReadKeyCode(con, ch);
}

// Writes `text` at column x, row y of the current window in the given foreground.
inline void WriteAt(TextConsole& con, int x, int y, int colour, std::string_view text) {
  con.GotoXY(x, y);
  con.TextColor(colour);
  con.Write(text);
}

// The last chip address an operation works on. Addresses above DeviceTop alias those
// below it on a real chip, so the range is clipped there; a result above DeviceTop
// then really means that nothing failed.
inline int16_t LastAddress(const App& app) {
  return std::min(app.range.endDevice, app.setup.deviceTop);
}

// A result above DeviceTop means no address failed.
inline bool Succeeded(const App& app, int16_t result) { return result > app.setup.deviceTop; }

}  // namespace device_screen
