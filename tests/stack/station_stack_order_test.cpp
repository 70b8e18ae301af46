// The layers of a station's port stack, in their order: the driver's accesses pass the
// gate, then the fault fence, then the recorder, then the bus, to the back end. The fault
// path's plain port is the bus, below the recorder.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "adapter/adapter.h"
#include "adapter/latch.h"
#include "records/setup_choices.h"
#include "sim/sim_board.h"
#include "stack/port_stack.h"

using namespace r5x;

namespace {

// A gang's station on the simulated board, traced, with its thread's fence and gate.
struct GangStation {
  GangStation() {
    HardwareOptions options;
    options.simulate = true;
    options.instant = true;
    StartFailure failure;
    EXPECT_TRUE(BuildStations(options, HardwareLayout::Gang, stations, failure));
    RecordStations(stations, trace, shared);
    station = std::make_unique<Station>(stations.front()->Drives(nullptr));
    thread = std::make_unique<ThreadPorts>(*station);
  }
  StationStack& stack() { return *stations.front(); }

  std::ostringstream trace;
  std::unique_ptr<SharedTrace> shared;
  std::vector<std::unique_ptr<StationStack>> stations;
  std::unique_ptr<Station> station;
  std::unique_ptr<ThreadPorts> thread;
};

// The driver on `port` and `delay`, at LPT1.
struct Driver {
  Driver(PortIo& port, Delay& delay) : adapter(port, delay, setup) {
    SetAdapterBase(adapter, 0x378);
  }
  SetupChoices setup{};
  Adapter adapter;
};

TEST(StationStack, TheThreadsAccessesPassEveryLayerToTheBoard) {
  GangStation gang;
  Driver driver(gang.thread->port(), gang.thread->delay());
  WriteLatch(driver.adapter, 3, 0x5A);
  EXPECT_EQ(gang.stack().board()->Latch(3), 0x5A);
  EXPECT_NE(gang.trace.str().find("out data 5A\n"), std::string::npos);
}

// The fault path writes below the recorder: the board takes them, the trace does not see
// them (the fault stop logs its own lines).
TEST(StationStack, ThePlainPortIsTheBusBelowTheRecorder) {
  GangStation gang;
  ASSERT_EQ(gang.station->plainPort, &gang.stack().bus);
  Driver driver(*gang.station->plainPort, gang.thread->delay());
  WriteLatch(driver.adapter, 3, 0x5A);
  EXPECT_EQ(gang.stack().board()->Latch(3), 0x5A);
  EXPECT_EQ(gang.trace.str(), "");
}

// The gate's closer still drives the port (the stopping thread makes the adapter safe)
// through the fence and the recorder.
TEST(StationStack, TheClosedGateLetsItsCloserThrough) {
  GangStation gang;
  gang.thread->CloseGate();
  Driver driver(gang.thread->port(), gang.thread->delay());
  WriteLatch(driver.adapter, 3, 0x5A);
  EXPECT_EQ(gang.stack().board()->Latch(3), 0x5A);
  EXPECT_NE(gang.trace.str().find("out data 5A\n"), std::string::npos);
}

// A fault closes the fence: the thread's next write through the gate stops there, before
// the recorder logs it and before the board takes it.
TEST(StationStack, AClosedFenceStopsTheThreadsWritesBeforeTheRecorder) {
  // Static: the held thread outlives the test.
  static GangStation gang;
  static Driver driver(gang.thread->port(), gang.thread->delay());
  static std::atomic<bool> passed{false};
  const std::string before = gang.trace.str();
  const uint8_t latch = gang.stack().board()->Latch(3);
  gang.thread->fence().Close();
  std::thread([] {
    WriteLatch(driver.adapter, 3, 0x5A);
    passed = true;
  }).detach();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(passed);
  EXPECT_EQ(gang.trace.str(), before);
  EXPECT_EQ(gang.stack().board()->Latch(3), latch);
}

}  // namespace
