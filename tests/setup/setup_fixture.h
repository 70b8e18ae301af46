#pragma once
// The Setup menu's view of a run, whose printer ports are recording fakes, one per installed LPT
// base, so a test sees which port the adapter was reset on; the console is headless, with the text
// window and colours the main loop gives the Setup handler.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>

#include "adapter/adapter.h"
#include "adapter/latch.h"
#include "console/headless_console.h"
#include "console/text_console.h"
#include "menus/menu_table.h"
#include "port/port_io.h"
#include "records/device_range.h"
#include "records/setup_choices.h"
#include "setup/setup_menu.h"
#include "setup/setup_work.h"
#include "support/fake_port.h"

using namespace r5x;

namespace setup_test {

// Routes each access to the fake of the port whose three registers hold the address.
class PortBank : public PortIo {
 public:
  void Clear() { ports_.clear(); }
  void Install(uint16_t base) { ports_.try_emplace(base, base); }
  FakePort& at(uint16_t base) { return ports_.at(base); }
  void ClearLogs() {
    for (auto& [base, port] : ports_) port.ClearLog();
  }
  int strayAccesses() const { return stray_; }

  void Out(uint16_t address, uint8_t value) override {
    if (FakePort* port = Find(address))
      port->Out(address, value);
    else
      ++stray_;
  }
  uint8_t In(uint16_t address) override {
    if (FakePort* port = Find(address)) return port->In(address);
    ++stray_;
    return 0xFF;
  }

 private:
  FakePort* Find(uint16_t address) {
    for (auto& [base, port] : ports_)
      if (address >= base && address <= base + 2) return &port;
    return nullptr;
  }
  std::map<uint16_t, FakePort> ports_;
  int stray_ = 0;
};

// What the Setup menu works on, as the program's App holds it and hands it to the
// Setup handler, which hands the driver the chip and the delay of `setup`.
struct SetupState {
  SetupState(TextConsole& console, PortIo& port, Delay& delay)
      : con(console), adapter(port, delay, setup) {}
  operator SetupWork() { return {con, setup, range, adapter, bios, menus}; }

  TextConsole& con;
  BiosPrinterPorts bios{};
  DeviceRange range{};
  SetupChoices setup{};
  Adapter adapter;
  Menus menus = StartMenus();
};

constexpr uint8_t kBlackOnGrey = Attr(Colour::Black, Colour::LightGrey);
constexpr uint8_t kWhiteOnRed = Attr(Colour::White, Colour::Red);
// Pull-down labels stand at window column 48 (screen column 49); item i's row is
// i + 1 in the window, i + 5 on the screen.
constexpr int kLabelScreenColumn = 49;
constexpr int LabelScreenRow(int item) { return item + 5; }

class SetupTest : public ::testing::Test {
 protected:
  SetupTest() {
    con.Start();
    keys.RecordScreens(true);
    InstallPorts({0x378, 0x278, 0x3BC});
  }

  // The BIOS table, and the adapter on LPT1 as start-up leaves it.
  void InstallPorts(std::array<uint16_t, 3> bases) {
    app.bios.base = bases;
    ports.Clear();
    for (uint16_t base : bases) ports.Install(base);
    SetAdapterBase(app.adapter, bases[0]);
  }

  // The text window and colours the main loop sets before calling a handler.
  void HandlerWindow() {
    con.Window(2, 5, 80, 24);
    con.SetTextAttr(Attr(Colour::Yellow, Colour::Blue));
  }

  void RunSetup(std::string_view script) {
    keys.Type(script);
    HandlerWindow();
    SetupMenu(app, barStep);
  }

  std::string Label(int item) const { return app.menus.setup.item(item).label; }
  std::string LabelOnScreen(const Screen& s, int item) const {
    return TextAt(s, kLabelScreenColumn, LabelScreenRow(item), 15);
  }

  HeadlessConsole keys;
  TextConsole con{keys};
  PortBank ports;
  FakeDelay delay;
  SetupState app{con, ports, delay};
  int16_t barStep = 99;
};

}  // namespace setup_test
