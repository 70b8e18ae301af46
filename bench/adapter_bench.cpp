// Figures for the adapter driver, the simulated board and the wall-clock delay:
//   port accesses per byte of ReadRange, CompareRange and ProgramRange;
//   host CPU time per port access on the simulated board;
//   DelayMs overshoot for 1 ms and 10 ms waits;
//   a whole-chip programming run in real time against the sum of its prescribed waits.
// Usage: r5x_bench [--quick] [--delay=MS]
//   --quick: fewer delay samples and a 256-byte real-time run
//   --delay=MS: the program delay of the real-time run (default 0)

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "adapter/device_access.h"
#include "adapter/latch.h"
#include "adapter/signals.h"
#include "console/headless_console.h"
#include "device/device_screen.h"
#include "host/precise_delay.h"
#include "port/port_bus.h"
#include "shell/app.h"
#include "sim/sim_board.h"
#include "sim/sim_clock.h"

using namespace r5x;

namespace {

constexpr uint16_t kBase = 0x378;

// Passes every access on and counts it.
class CountingPort : public PortIo {
 public:
  explicit CountingPort(PortIo& inner) : inner_(inner) {}
  void Out(uint16_t address, uint8_t value) override {
    ++count_;
    inner_.Out(address, value);
  }
  uint8_t In(uint16_t address) override {
    ++count_;
    return inner_.In(address);
  }
  uint64_t count() const { return count_; }

 private:
  PortIo& inner_;
  uint64_t count_ = 0;
};

// An AT89C52 on the simulated board at LPT1, driven through a counting port.
struct Rig {
  Rig(SimClock::Pace pace, unsigned programDelayMs)
      : clock(pace), board(clock, DeviceType::AT89C52) {
    bus.Attach(kBase, board);
    console.Start();
    app.setup.deviceType = DeviceType::AT89C52;
    app.setup.deviceTop = kDeviceTop52;
    app.setup.programDelayMs = programDelayMs;
    SetAdapterBase(app.adapter, kBase);
    ResetAdapter(app.adapter);
  }
  SimClock clock;
  SimBoard board;
  PortBus bus;
  CountingPort port{bus};
  HeadlessConsole device;
  TextConsole console{device};
  App app{console, port, clock};
  device_screen::ScreenTicks ticks{console};  // the marks on the screen, as a run shows them
};

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

template <typename Operation>
uint64_t CountAccesses(Rig& rig, Operation operation) {
  const uint64_t before = rig.port.count();
  operation();
  return rig.port.count() - before;
}

// Accesses per byte: the difference between a run of 2n and one of n addresses, so the
// fixed set-up and wind-down of each operation cancels out.
template <typename RangeOperation>
double PerByte(Rig& rig, int16_t first, RangeOperation run) {
  constexpr int n = 256;
  const uint64_t once =
      CountAccesses(rig, [&] { run(first, static_cast<int16_t>(first + n - 1)); });
  const uint64_t twice =
      CountAccesses(rig, [&] { run(first, static_cast<int16_t>(first + 2 * n - 1)); });
  return static_cast<double>(twice - once) / n;
}

void PortAccessesPerByte() {
  std::printf("Port accesses per byte (AT89C52 on the simulated board, program delay 40 ms)\n");
  // The start delay lets the first verify read see the finished write, so a programmed
  // byte shows its one-pulse cost; waits are free on the instant clock.
  Rig rig(SimClock::Pace::Instant, 40);
  for (int16_t first : {int16_t{0x0000}, int16_t{0x1000}}) {
    const char* where = first == 0 ? "bit 12 clear" : "bit 12 set  ";
    rig.app.buffer.fill(0xFF);  // equal to the erased chip: CompareRange runs to the end
    const double read = PerByte(rig, first, [&](int16_t a, int16_t b) {
      ReadRange(rig.app.adapter, rig.app.buffer, rig.ticks, a, b, 0);
    });
    const double compare = PerByte(rig, first, [&](int16_t a, int16_t b) {
      CompareRange(rig.app.adapter, rig.app.buffer, rig.ticks, a, b, 0);
    });
    std::printf("  %s  ReadRange %6.2f  CompareRange %6.2f\n", where, read, compare);
  }
  for (int16_t first : {int16_t{0x0000}, int16_t{0x1000}}) {
    const char* where = first == 0 ? "bit 12 clear" : "bit 12 set  ";
    for (uint8_t data : {uint8_t{0xFF}, uint8_t{0x00}}) {
      rig.board.chip().faults = {};
      std::fill(rig.board.chip().flash().begin(), rig.board.chip().flash().end(), 0xFF);
      rig.app.buffer.fill(data);
      // Every run starts on an erased chip, so each byte is programmed afresh.
      const double program = PerByte(rig, first, [&](int16_t a, int16_t b) {
        std::fill(rig.board.chip().flash().begin(), rig.board.chip().flash().end(), 0xFF);
        ProgramRange(rig.app.adapter, rig.app.buffer, rig.ticks, a, b, 0);
      });
      std::printf("  %s  ProgramRange of %02X bytes %6.2f\n", where, data, program);
    }
  }
}

void HostTimePerAccess() {
  Rig rig(SimClock::Pace::Instant, 0);
  rig.app.buffer.fill(0xFF);
  const double start = CpuSeconds();
  uint64_t accesses = 0;
  for (int round = 0; round < 5; ++round) {
    accesses += CountAccesses(
        rig, [&] { ReadRange(rig.app.adapter, rig.app.buffer, rig.ticks, 0, kDeviceTop52, 0); });
    accesses += CountAccesses(
        rig, [&] { CompareRange(rig.app.adapter, rig.app.buffer, rig.ticks, 0, kDeviceTop52, 0); });
  }
  const double seconds = CpuSeconds() - start;
  std::printf("\nHost CPU time per port access on the simulated board: %.1f ns (%llu accesses)\n",
              seconds / static_cast<double>(accesses) * 1e9,
              static_cast<unsigned long long>(accesses));
}

void DelayOvershoot(unsigned ms, int calls) {
  PreciseDelay delay;
  std::vector<double> overshootUs;
  overshootUs.reserve(static_cast<size_t>(calls));
  for (int i = 0; i < calls; ++i) {
    const auto start = std::chrono::steady_clock::now();
    delay.DelayMs(ms);
    const auto took = std::chrono::steady_clock::now() - start;
    overshootUs.push_back(std::chrono::duration<double, std::micro>(took).count() - ms * 1000.0);
  }
  std::sort(overshootUs.begin(), overshootUs.end());
  auto at = [&](double q) { return overshootUs[static_cast<size_t>(q * (calls - 1))]; };
  std::printf(
      "  DelayMs(%2u) x %d: overshoot min %7.2f us, median %7.2f us, p99 %7.2f us, max %8.2f "
      "us%s\n",
      ms, calls, overshootUs.front(), at(0.5), at(0.99), overshootUs.back(),
      overshootUs.front() < 0 ? "  SHORT WAIT!" : "");
}

void RealTimeProgramming(bool quick, unsigned programDelayMs) {
  const int16_t last = quick ? int16_t{0x00FF} : kDeviceTop52;
  Rig rig(SimClock::Pace::RealTime, programDelayMs);
  // A pattern without 0xFF, so every byte of the range is programmed.
  for (size_t i = 0; i < rig.app.buffer.size(); ++i) {
    const auto byte = static_cast<uint8_t>(i * 7);
    rig.app.buffer[i] = byte == 0xFF ? 0x7E : byte;
  }
  std::printf("\nProgramRange 0000-%04X in real time on the simulated AT89C52, program delay %u\n",
              static_cast<unsigned>(last), programDelayMs);
  const uint64_t waitedBefore = rig.clock.WaitedMs();
  const auto start = std::chrono::steady_clock::now();
  const std::optional<uint32_t> failed =
      ProgramRange(rig.app.adapter, rig.app.buffer, rig.ticks, 0, last, 0);
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double prescribed = static_cast<double>(rig.clock.WaitedMs() - waitedBefore) / 1000.0;
  std::printf("  result %04X (%s), wall %.3f s, prescribed waits %.3f s, ratio %.4f\n",
              static_cast<unsigned>(failed.value_or(kDeviceTop52 + 1)),
              failed ? "FAILED" : "no failure", wall, prescribed, wall / prescribed);
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = false;
  unsigned programDelayMs = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0) {
      quick = true;
    } else if (std::strncmp(argv[i], "--delay=", 8) == 0) {
      programDelayMs = static_cast<unsigned>(std::strtoul(argv[i] + 8, nullptr, 10));
    } else {
      std::fprintf(stderr, "usage: r5x_bench [--quick] [--delay=MS]\n");
      return 2;
    }
  }
  PortAccessesPerByte();
  HostTimePerAccess();
  std::printf("\nDelayMs overshoot (never below 0)\n");
  DelayOvershoot(1, quick ? 100 : 1000);
  DelayOvershoot(10, quick ? 100 : 1000);
  RealTimeProgramming(quick, programDelayMs);
  return 0;
}
