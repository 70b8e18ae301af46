#pragma once
// The Program menu's commands on the simulated board and chip, with instant waits, the
// text window and colours the main loop gives a bar handler, and a patterned screen
// underneath so that a closing dialog can be checked cell by cell.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "adapter/signals.h"
#include "console/headless_console.h"
#include "console/text_console.h"
#include "device/device_work.h"
#include "device/range_dialog.h"
#include "menus/menu_table.h"
#include "records/device_range.h"
#include "support/board_rig.h"

using namespace r5x;

namespace device_test {

// What the Program menu works on: the driver on the simulated board (BoardRig), the
// headless console (started), the range and the menus, as the program's App holds them
// and hands them to a bar handler.
struct DeviceRig : BoardRig {
  explicit DeviceRig(DeviceType type = DeviceType::AT89C51) : BoardRig(type) { console.Start(); }

  operator DeviceWork() { return {console, adapter, buffer, range, setup, menus}; }

  HeadlessConsole keys;
  TextConsole console{keys};
  DeviceRange range{};
  Menus menus = StartMenus();
};

constexpr uint8_t kBlackOnGrey = Attr(Colour::Black, Colour::LightGrey);
constexpr uint8_t kWhiteOnGrey = Attr(Colour::White, Colour::LightGrey);
constexpr uint8_t kYellowOnGrey = Attr(Colour::Yellow, Colour::LightGrey);
constexpr uint8_t kRedOnGrey = Attr(Colour::Red, Colour::LightGrey);
constexpr uint8_t kWhiteOnBlue = Attr(Colour::White, Colour::Blue);
constexpr uint8_t kYellowOnCyan = Attr(Colour::Yellow, Colour::Cyan);
constexpr uint8_t kUnderAttr = Attr(Colour::LightGrey, Colour::Blue);
constexpr uint8_t kTick = 0xB2;
constexpr CursorShape kShown{6, 7};
constexpr CursorShape kHidden{1, 0};

// Column c, row r of a range dialog's window is screen column c + 21, row r + 8.
constexpr int DialogColumn(int c) { return c + 21; }
constexpr int DialogRow(int r) { return r + 8; }

inline std::string Ticks(int n) {
  return std::string(static_cast<size_t>(n), static_cast<char>(kTick));
}
inline std::string Blanks(int n) { return std::string(static_cast<size_t>(n), ' '); }

// The screen row of the one highlighted dialog label, or 0 when none or several are.
inline int HighlightedRow(const Screen& screen) {
  int found = 0;
  for (int r = 1; r <= 12; ++r) {
    const int row = DialogRow(r);
    if (!RunHasAttr(screen, DialogColumn(1), row, 30, kWhiteOnBlue)) continue;
    if (found != 0) return 0;
    found = row;
  }
  return found;
}

class DeviceTest : public ::testing::Test {
 protected:
  DeviceTest() { UseChip(DeviceType::AT89C51); }

  // A fresh board with this chip; the screen painted, the handler window set.
  void UseChip(DeviceType type) {
    rig_ = std::make_unique<DeviceRig>(type);
    ResetAdapter(app().adapter);
    PaintScreen();
    under_ = con().screen();
    EnterHandlerWindow();
    keys().RecordScreens(true);
  }

  // The window and colours the main loop sets before it calls a bar handler.
  void EnterHandlerWindow() {
    con().Window(2, 5, 80, 24);
    con().SetTextAttr(Attr(Colour::Yellow, Colour::Blue));
  }

  void Dialog(RangeKind kind, std::string_view script) {
    keys().Type(script);
    RunRangeDialog(app(), kind);
  }

  void SetRange(int startDevice, int endDevice, int startBuffer) {
    app().range.startDevice = static_cast<int16_t>(startDevice);
    app().range.endDevice = static_cast<int16_t>(endDevice);
    app().range.startBuffer = static_cast<int16_t>(startBuffer);
  }

  // Chip byte a holds a pattern with no FF in the first 256 bytes of each page.
  void FillChipPattern() {
    auto flash = chip().flash();
    for (size_t a = 0; a < flash.size(); ++a) flash[a] = static_cast<uint8_t>(a * 5 + (a >> 8) + 1);
  }
  void FillBuffer(int first, int last, uint8_t value) {
    std::fill(app().buffer.begin() + first, app().buffer.begin() + last + 1, value);
  }
  std::vector<uint8_t> Flash() const {
    return {rig_->chip().flash().begin(), rig_->chip().flash().end()};
  }

  // The screen as it stood at the first key wait after the script ran out.
  const Screen& Shown() const {
    EXPECT_FALSE(rig_->keys.screens().empty());
    return rig_->keys.screens().back();
  }
  const Screen& Now() const { return rig_->console.screen(); }
  const Screen& Under() const { return under_; }
  std::string ShownText(int column, int row, int length) const {
    return TextAt(Shown(), column, row, length);
  }
  // True when every cell is as it was before the command ran. Row 24 holds the menus'
  // help line, which nothing restores.
  bool ScreenRestored() const {
    for (int row = 1; row <= kScreenRows; ++row)
      for (int column = 1; column <= kScreenColumns; ++column)
        if (row != 24 && !(Now().at(column, row) == under_.at(column, row))) return false;
    return true;
  }
  int beeps() const { return rig_->keys.beeps(); }

  DeviceRig& app() { return *rig_; }
  TextConsole& con() { return rig_->console; }
  HeadlessConsole& keys() { return rig_->keys; }
  SimChip& chip() { return rig_->chip(); }
  SimBoard& board() { return rig_->board; }

 private:
  // Letters in light grey on blue, different from cell to cell.
  void PaintScreen() {
    for (int row = 1; row <= kScreenRows; ++row)
      for (int column = 1; column <= kScreenColumns; ++column)
        con().WriteCell(column, row,
                        Cell{static_cast<uint8_t>('a' + (column * 3 + row) % 26), kUnderAttr});
  }

  std::unique_ptr<DeviceRig> rig_;
  Screen under_{};
};

}  // namespace device_test
