#pragma once
// Small screen and range helpers shared by the Program menu's commands.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

#include "device/device_work.h"
#include "screen/primitives.h"

namespace r5x {

namespace device_screen {

// The progress bar on the screen: each mark a shaded block at the cursor in the current
// colours, shown at once.
class ScreenTicks : public TickSink {
 public:
  explicit ScreenTicks(TextConsole& con) : con_(con) {}
  void Tick() override {
    con_.WriteChar(kTickMark);
    con_.Flush();  // a terminal shows the bar as it grows
  }

 private:
  static constexpr uint8_t kTickMark = 0xB2;
  TextConsole& con_;
};

// Programming's bar: from column 15 of the cursor's row, yellow on light grey, with the
// cursor hidden.
inline ScreenTicks ProgramTicks(TextConsole& con) {
  constexpr int kTickColumn = 15;
  con.TextBackground(Colour::LightGrey);
  con.GotoXY(kTickColumn, con.WhereY());
  con.TextColor(Colour::Yellow);
  HideCursor(con);
  return ScreenTicks(con);
}

// The edge between the menu's signed range and the device operations' unsigned
// addresses. The range has passed RangeIsValid: StartDevice in 0..DeviceTop, at most
// EndDevice, StartBuffer in 0..8191.
inline uint32_t FirstAddress(const DeviceWork& work) { return ChipAddress(work.range.startDevice); }
// The last chip address an operation works on. Addresses above DeviceTop alias those
// below it on a real chip, so the range is clipped there; a result above DeviceTop
// then really means that nothing failed.
inline uint32_t LastAddress(const DeviceWork& work) {
  return ChipAddress(std::min(work.range.endDevice, work.setup.deviceTop));
}
inline uint32_t BufferStart(const DeviceWork& work) { return ChipAddress(work.range.startBuffer); }
// An operation's result as the screens hold it: the address, or DeviceTop + 1 for none.
inline int16_t ScreenResult(const DeviceWork& work, std::optional<uint32_t> address) {
  return ScreenAddress(address, work.setup.deviceTop);
}

// A result above DeviceTop means no address failed.
inline bool Succeeded(const DeviceWork& work, int16_t result) {
  return result > work.setup.deviceTop;
}

}  // namespace device_screen

}  // namespace r5x
