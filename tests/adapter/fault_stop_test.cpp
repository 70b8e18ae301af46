// The last resort of a fault: each adapter of a gang switched off on its own port and
// logged under its port's name, and a closed fence keeps a port's own thread off it.

#include "adapter/fault_stop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "adapter/latch.h"
#include "adapter/signals.h"
#include "host/process.h"
#include "port/trace_file.h"
#include "support/fake_port.h"

using namespace r5x;

namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each port's latches, replayed from its named lines ("lpt2 out data 5A").
std::map<std::string, FakePort> ReplayByPort(const std::string& trace) {
  std::map<std::string, FakePort> ports;
  std::istringstream in(trace);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string port, dir, reg, value;
    words >> port >> dir >> reg >> value;
    if (dir == "out") {
      ports[port].Out(reg == "data" ? 0 : 2, static_cast<uint8_t>(std::stoul(value, nullptr, 16)));
    }
  }
  return ports;
}

// Two adapters in the middle of programming (voltage, enables and data drive on), each on
// its own port, and a fault.
[[noreturn]] void FaultMidProgramming(const std::string& trace) {
  InstallStopSignals();
  FakePort plain1(0x378), plain2(0x278);
  FakeDelay delay;
  const unsigned programDelay = 0;
  const uint32_t top = 0x1FFF;
  const AdapterSettings settings{programDelay, top};
  Adapter first(plain1, delay, settings), second(plain2, delay, settings);
  SetAdapterBase(first, 0x378);
  SetAdapterBase(second, 0x278);
  for (Adapter* adapter : {&first, &second}) {
    SetEnableA(*adapter, true);
    SetEnableB(*adapter, true);
    DriveData(*adapter, true);
    SetVpp(*adapter, true);
  }
  TraceFile file;
  if (!file.Open(trace)) std::_Exit(2);
  const FaultStopPort ports[] = {{first, plain1, nullptr, "lpt1 "},
                                 {second, plain2, nullptr, "lpt2 "}};
  FaultStop stop(ports, &file);
  std::raise(SIGSEGV);
  std::_Exit(3);
}

// The fault writes the stop on both ports and logs it under both names.
TEST(FaultStopDeathTest, EveryAdapterOfAGangIsSwitchedOffAndLogged) {
  const std::string trace = (std::filesystem::temp_directory_path() /
                             ("r5x-fault-stop-" + std::to_string(::getpid()) + ".log"))
                                .string();
  EXPECT_EXIT(FaultMidProgramming(trace), ::testing::KilledBySignal(SIGSEGV), "");
  const auto replay = ReplayByPort(Slurp(trace));
  std::filesystem::remove(trace);
  ASSERT_EQ(replay.size(), 2u);
  for (const auto& [name, port] : replay) {
    EXPECT_TRUE(port.latch(1) & 0x40) << name << ": programming voltage on";
    EXPECT_TRUE(port.latch(1) & 0x80) << name << ": ALE/PROG low";
    EXPECT_TRUE(port.latch(3) & 0x20) << name << ": Enable A on";
    EXPECT_TRUE(port.latch(4) & 0x08) << name << ": data drive on";
    EXPECT_TRUE(port.latch(4) & 0x40) << name << ": Enable B on";
  }
}

TEST(FaultFence, PassesAccessesAndWaitsUntilClosed) {
  FakePort port;
  FakeDelay delay(&port);
  FaultFence fence(port, delay);
  port.SetDefaultStatus(0x42);
  fence.Out(0, 0x5A);
  fence.DelayMs(3);
  EXPECT_EQ(fence.In(1), 0x42);
  EXPECT_EQ(port.accesses(),
            (std::vector<PortAccess>{
                {PortAccess::Out, 0, 0x5A}, {PortAccess::Wait, 0, 3}, {PortAccess::In, 1, 0x42}}));
}

// The thread that reaches a closed fence stays there: its port sees nothing more.
TEST(FaultFence, AClosedFenceKeepsItsThreadOffThePort) {
  // Static: the held thread outlives the test.
  static FakePort port;
  static FakeDelay delay;
  static FaultFence fence(port, delay);
  static std::atomic<bool> passed{false};
  fence.Close();
  std::thread([] {
    fence.Out(0, 0x01);
    passed = true;
  }).detach();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(passed);
  EXPECT_TRUE(port.accesses().empty());
}

}  // namespace
