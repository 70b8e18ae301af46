// Waits under load: with one busy loop on every core, the DelayMs overshoot (median, p99,
// max) and a programming run's wall time against its prescribed waits, without and with
// real-time scheduling for the timed work. Aim with it: p99 <= 100 us, ratio <= 1.01.
// Real-time is granted only where the system allows it (root, CAP_SYS_NICE,
// RLIMIT_RTPRIO); the figures say whether it was.
// Usage: r5x_realtime_bench [--quick] [--delay=MS] [--idle]
//   --quick: fewer delay samples and a 64-byte programming run (else 512 bytes)
//   --delay=MS: the program delay of the programming run (default 0)
//   --idle: no busy loops

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "adapter/device_access.h"
#include "adapter/latch.h"
#include "adapter/signals.h"
#include "host/precise_delay.h"
#include "port/port_bus.h"
#include "sim/sim_board.h"
#include "sim/sim_clock.h"

using namespace r5x;

namespace {

constexpr uint16_t kBase = 0x378;

// One busy loop per core, at the normal policy, for as long as it lives.
class BusyCores {
 public:
  explicit BusyCores(unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
      threads_.emplace_back([this] {
        volatile uint64_t n = 0;
        while (!stop_.load(std::memory_order_relaxed)) n = n + 1;
      });
    }
  }
  ~BusyCores() {
    stop_ = true;
    for (std::thread& t : threads_) t.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

// The board's time follows every wait at once; the wall clock waits it for real.
class BoardAndWall : public Delay {
 public:
  BoardAndWall(SimClock& board, PreciseDelay& wall) : board_(board), wall_(wall) {}
  void DelayMs(unsigned ms) override {
    board_.DelayMs(ms);
    wall_.DelayMs(ms);
  }
  void BeginTimedWork() override { wall_.BeginTimedWork(); }
  void EndTimedWork() override { wall_.EndTimedWork(); }

 private:
  SimClock& board_;
  PreciseDelay& wall_;
};

class NoTicks : public TickSink {
 public:
  void Tick() override {}
};

struct Overshoot {
  double median, p99, max;
  bool granted;
};

Overshoot MeasureOvershoot(bool realtime, int calls) {
  PreciseDelay delay({realtime, /*lockMemory=*/true});
  delay.BeginTimedWork();
  const bool granted = delay.realtime();
  std::vector<double> us;
  us.reserve(static_cast<size_t>(calls));
  for (int i = 0; i < calls; ++i) {
    const auto start = std::chrono::steady_clock::now();
    delay.DelayMs(1);
    const auto took = std::chrono::steady_clock::now() - start;
    us.push_back(std::chrono::duration<double, std::micro>(took).count() - 1000.0);
  }
  delay.EndTimedWork();
  std::sort(us.begin(), us.end());
  return {us[us.size() / 2], us[static_cast<size_t>(0.99 * (us.size() - 1))], us.back(), granted};
}

// ProgramRange over 0..last of an erased simulated AT89C52, every byte programmed: its wall
// time over the waits it prescribes.
double ProgrammingRatio(bool realtime, int16_t last, unsigned programDelayMs) {
  SimClock boardClock(SimClock::Pace::Instant);
  SimBoard board(boardClock, DeviceType::AT89C52);
  PortBus bus;
  bus.Attach(kBase, board);
  PreciseDelay wall({realtime, /*lockMemory=*/true});
  BoardAndWall delay(boardClock, wall);
  unsigned delayMs = programDelayMs;
  const int16_t top = kDeviceTop52;
  Adapter adapter(bus, delay, AdapterSettings{delayMs, top});
  SetAdapterBase(adapter, kBase);
  ResetAdapter(adapter);
  DataBuffer buffer{};
  for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<uint8_t>(i % 0xFF);
  NoTicks none;
  const auto start = std::chrono::steady_clock::now();
  const std::optional<uint32_t> failed = ProgramRange(adapter, buffer, none, 0, last, 0);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (failed) std::printf("  (the run failed at %04X)\n", static_cast<unsigned>(*failed));
  const unsigned bytes = static_cast<unsigned>(last) + 1;
  return seconds * 1000.0 / ProgramRangeWaitMs(programDelayMs, bytes, 0);
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = false, idle = false;
  unsigned programDelayMs = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0) {
      quick = true;
    } else if (std::strcmp(argv[i], "--idle") == 0) {
      idle = true;
    } else if (std::strncmp(argv[i], "--delay=", 8) == 0) {
      programDelayMs = static_cast<unsigned>(std::strtoul(argv[i] + 8, nullptr, 10));
    } else {
      std::fprintf(stderr, "usage: r5x_realtime_bench [--quick] [--delay=MS] [--idle]\n");
      return 2;
    }
  }
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const int calls = quick ? 300 : 3000;
  const int16_t last = quick ? int16_t{63} : int16_t{511};
  std::printf("Waits with %u busy loop%s (%u cores); ProgramRange 0000-%04X at delay %u\n",
              idle ? 0 : cores, idle || cores == 1 ? "" : "s", cores, static_cast<unsigned>(last),
              programDelayMs);
  const BusyCores load(idle ? 0 : cores);
  for (bool realtime : {false, true}) {
    const Overshoot o = MeasureOvershoot(realtime, calls);
    const double ratio = ProgrammingRatio(realtime, last, programDelayMs);
    std::printf(
        "  %-13s DelayMs(1) x %d overshoot: median %7.1f us, p99 %8.1f us, max %8.1f us; "
        "wall / prescribed %.4f\n",
        !realtime   ? "normal"
        : o.granted ? "real-time"
                    : "(not granted)",
        calls, o.median, o.p99, o.max, ratio);
  }
  return 0;
}
