#pragma once
// The whole program on the headless console, with a port that answers 0xFF and waits
// that take no time: enough to drive the menus end to end.

#include "console/headless_console.h"
#include "shell/app.h"

using namespace r5x;

struct IdlePort : PortIo {
  void Out(uint16_t, uint8_t) override {}
  uint8_t In(uint16_t) override { return 0xFF; }
};

struct NoDelay : Delay {
  void DelayMs(unsigned ms) override { total += ms; }
  unsigned long total = 0;
};

struct HeadlessApp {
  HeadlessApp() {
    app.bios.base = {0x378, 0, 0};
    app.bios.description = {"test port", "", ""};
  }
  const Screen& screen() const { return con.screen(); }
  std::string Text(int column, int row, int length) const {
    return TextAt(con.screen(), column, row, length);
  }
  uint8_t Attribute(int column, int row) const { return AttrAt(con.screen(), column, row); }

  HeadlessConsole device;
  TextConsole con{device};
  IdlePort port;
  NoDelay delay;
  App app{con, port, delay};
};
