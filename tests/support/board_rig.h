#pragma once
// The driver on the simulated board, with no program around it: an instant clock, a
// SimBoard with an AT89C51 or AT89C52 at LPT1 (0x378) on a bus, the setup the driver
// is configured from, a buffer (erased) and the driver's Adapter on the board's registers.
//
//   BoardRig rig(DeviceType::AT89C52);
//   ResetAdapter(rig.adapter);
//   rig.buffer[0] = 0x12;
//   ProgramRange(rig.adapter, rig.buffer, rig.ticks, 0, 0, 0);
//   EXPECT_EQ(rig.chip().flash()[0], 0x12);

#include <cstdint>

#include "adapter/adapter.h"
#include "port/port_bus.h"
#include "records/data_buffer.h"
#include "records/setup_choices.h"
#include "sim/sim_board.h"
#include "sim/sim_clock.h"
#include "support/adapter_rig.h"

using namespace r5x;

struct BoardRig {
  static constexpr uint16_t kBase = 0x378;

  // The setup is set for `type` (device type and DeviceTop) and handed to the driver, and
  // the driver's registers point at the board; nothing is written to the board yet.
  explicit BoardRig(DeviceType type = DeviceType::AT89C51);
  BoardRig(const BoardRig&) = delete;
  BoardRig& operator=(const BoardRig&) = delete;

  SimChip& chip() { return board.chip(); }

  SimClock clock{SimClock::Pace::Instant};
  SimBoard board;
  PortBus bus;
  SetupChoices setup{};
  DataBuffer buffer{};
  Adapter adapter{bus, clock, setup};
  RecordingTicks ticks;  // the marks of the range operations run on `adapter`
};
