#include "support/sim_rig.h"

using namespace r5x;

SimRig::SimRig(DeviceType type) : board(clock, type), app(console, bus, clock) {
  console.Start();
  bus.Attach(kBase, board);
  app.bios.base = {kBase, 0, 0};
  app.bios.description = {"simulated R5X board", "", ""};
  app.adapter.ports = AdapterPorts{kBase, kBase + 1, kBase + 2};
  app.setup.deviceType = type;
  app.setup.deviceTop = DeviceTopOf(type);
  app.adapter.Configure(app.setup);
}
