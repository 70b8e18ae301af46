#include "support/board_rig.h"

using namespace r5x;

BoardRig::BoardRig(DeviceType type) : board(clock, type) {
  bus.Attach(kBase, board);
  adapter.ports = AdapterPorts{kBase, kBase + 1, kBase + 2};
  setup.deviceType = type;
  setup.deviceTop = DeviceTopOf(type);
  adapter.Configure(setup);
  buffer.fill(0xFF);
}
