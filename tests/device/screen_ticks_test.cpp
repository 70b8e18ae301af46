// The progress marks on the screen: where they fall, their colours and the cursor.

#include <gtest/gtest.h>

#include "adapter/device_access.h"
#include "console/headless_console.h"
#include "device/device_screen.h"
#include "support/adapter_rig.h"

using namespace r5x;

namespace {
constexpr uint8_t kTick = 0xB2;

struct ScreenRig : AdapterRig {
  ScreenRig() {
    con.Start();
    Idle();
  }
  int TicksOnScreen() const {
    int n = 0;
    for (const Cell& cell : con.screen().cells) n += cell.ch == kTick;
    return n;
  }
  // Screens shown, one per flush.
  struct CountingConsole : HeadlessConsole {
    int shown = 0;
    void Show(const Screen& screen) override {
      HeadlessConsole::Show(screen);
      ++shown;
    }
  } device;
  TextConsole con{device};
};

TEST(ScreenTicks, ShadedBlockAtTheCursorAndShown) {
  ScreenRig r;
  r.con.GotoXY(7, 9);
  r.con.SetTextAttr(0x1E);
  const int shownBefore = r.device.shown;
  device_screen::ScreenTicks ticks(r.con);
  ticks.Tick();
  EXPECT_EQ(r.con.screen().at(7, 9), (Cell{kTick, 0x1E}));
  EXPECT_EQ(r.con.WhereX(), 8);
  EXPECT_EQ(r.device.shown, shownBefore + 1);
}

TEST(ProgramTicks, YellowOnLightGreyFromColumn15WithTheCursorHidden) {
  ScreenRig r;
  r.con.GotoXY(3, 12);
  r.con.SetTextAttr(0x1F);
  auto ticks = device_screen::ProgramTicks(r.con);
  ProgramRange(r.adapter, r.buffer, ticks, 0, 0x0FFF, 0);
  for (int column = 15; column < 31; ++column) {
    EXPECT_EQ(r.con.screen().at(column, 12), (Cell{kTick, Attr(Colour::Yellow, Colour::LightGrey)}))
        << column;
  }
  EXPECT_EQ(r.TicksOnScreen(), 16);
  const CursorShape shape = r.con.GetCursorShape();
  EXPECT_GT(shape.first, shape.last);  // hidden
}
}  // namespace
