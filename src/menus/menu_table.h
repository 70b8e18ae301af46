#pragma once
// Constant menu records, copied into the run's state at start (the head digit and the
// Setup labels change during a run).

#include <array>
#include <cstdint>
#include <string>

struct MenuEntry {
  int16_t position = 0;  // bar: screen column; pull-down: row in the window
  std::string label;
};

// Entry 0 is the head: position = item count, label = head text.
struct MenuTable {
  std::array<MenuEntry, 8> entries{};
  int count() const { return entries[0].position; }
  std::string& head() { return entries[0].label; }
  const std::string& head() const { return entries[0].label; }
  MenuEntry& item(int i) { return entries[i]; }
  const MenuEntry& item(int i) const { return entries[i]; }
};

// help[i - 1] is the help line of item i.
using MenuHelp = std::array<std::string, 7>;

struct Menus {
  MenuTable mainBar, program, file, setup;
  MenuHelp mainHelp, programHelp, fileHelp, setupHelp;
  MenuTable compareRange, readRange, programRange;
};

// Every menu with its start contents.
Menus StartMenus();
