#pragma once
// An App wired to the simulated board: headless console, instant clock, a SimBoard with an
// AT89C51 or AT89C52 at LPT1 (0x378). Keys go in through `keys`, the screen is `console`, the
// chip is `chip()` and simulated time is `clock`.
//
//   SimRig rig(DeviceType::AT89C52);
//   ResetAdapter(rig.app.adapter.adapter);
//   rig.app.buffer[0] = 0x12;
//   ProgramRange(rig.app.adapter, rig.app.buffer, rig.ticks, 0, 0, 0);
//   EXPECT_EQ(rig.chip().flash()[0], 0x12);

#include <cstdint>

#include "console/headless_console.h"
#include "console/text_console.h"
#include "port/port_bus.h"
#include "shell/app.h"
#include "sim/sim_board.h"
#include "sim/sim_clock.h"
#include "support/adapter_rig.h"

using namespace r5x;

struct SimRig {
  static constexpr uint16_t kBase = 0x378;

  // The App's setup is set for `type` (device type and DeviceTop), its port registers point
  // at the board and the console is started; nothing is written to the board yet.
  explicit SimRig(DeviceType type = DeviceType::AT89C51);
  SimRig(const SimRig&) = delete;
  SimRig& operator=(const SimRig&) = delete;

  SimChip& chip() { return board.chip(); }

  HeadlessConsole keys;
  TextConsole console{keys};
  SimClock clock{SimClock::Pace::Instant};
  SimBoard board;
  PortBus bus;
  App app;
  RecordingTicks ticks;  // the marks of the range operations run on `app.adapter`
};
