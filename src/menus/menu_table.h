#pragma once
// Constant menu records, copied into the run's state at start (the head digit and the
// Setup labels change during a run).

#include <array>
#include <cstdint>
#include <string>

namespace r5x {

struct MenuEntry {
  int16_t position = 0;  // bar: screen column; pull-down: row in the window
  std::string label;
};

// Entry 0 is the head: position = item count, label = head text. A pull-down's head text
// is the digit of the item it last stood on; the bar's has one character per item, not
// blank for an item whose pull-down opens by itself when the bar moves onto it.
struct MenuTable {
  std::array<MenuEntry, 8> entries{};
  int count() const { return entries[0].position; }
  std::string& head() { return entries[0].label; }
  const std::string& head() const { return entries[0].label; }
  MenuEntry& item(int i) { return entries[i]; }
  const MenuEntry& item(int i) const { return entries[i]; }

  // The pull-down's item to open on: the one it was left on, 1 when that is unknown.
  int16_t lastItem() const {
    const int digit = head().empty() ? 1 : head()[0] - '0';
    return static_cast<int16_t>(digit >= 1 && digit <= count() ? digit : 1);
  }
  void setLastItem(int item) { head() = std::string(1, static_cast<char>('0' + item)); }
  // The bar's mark: item (1..) opens its pull-down by itself.
  bool opensByItself(int item) const {
    return item >= 1 && static_cast<size_t>(item) <= head().size() && head()[item - 1] != ' ';
  }
};

// A bar handler's result added to the bar item: Left and Right move along the bar. On
// the last item (Quit) the main loop sets kQuitStep, which ends the run.
constexpr int16_t kQuitStep = 3;

// help[i - 1] is the help line of item i.
using MenuHelp = std::array<std::string, 7>;

struct Menus {
  MenuTable mainBar, program, file, setup;
  MenuHelp mainHelp, programHelp, fileHelp, setupHelp;
  MenuTable compareRange, readRange, programRange;
};

// Every menu with its start contents.
Menus StartMenus();

}  // namespace r5x
