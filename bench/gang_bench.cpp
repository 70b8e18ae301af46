// A gang in real time: three simulated AT89C52 boards, each on its own thread with its own
// driver, write the same 2 KB file (erase, blank check, program, verify) at program delay
// 0. Printed: the wall time of one board alone, of the three at once, and their ratio,
// which stays near 1 when the ports really run in parallel.
// Usage: r5x_gang_bench [--bytes=N] (N bytes from address 0, default 2048)

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "adapter/adapter.h"
#include "adapter/device_access.h"
#include "adapter/latch.h"
#include "adapter/signals.h"
#include "records/data_buffer.h"
#include "shell/hardware.h"

using namespace r5x;

namespace fs = std::filesystem;

namespace {

struct NoTicks : TickSink {
  void Tick() override {}
};

// The file: a pattern without FF, so every byte is programmed.
DataBuffer File(int16_t last) {
  DataBuffer buffer{};
  buffer.fill(0xFF);
  for (int i = 0; i <= last; ++i) {
    const auto byte = static_cast<uint8_t>(i * 7 + 3);
    buffer[static_cast<size_t>(i)] = byte == 0xFF ? 0x7E : byte;
  }
  return buffer;
}

// Auto Program's sequence on one port; true when the chip verified.
bool WriteChip(const Station& port, const DataBuffer& file, int16_t last) {
  SetupChoices setup{};
  setup.deviceType = DeviceType::AT89C52;
  setup.deviceTop = kDeviceTop52;
  setup.programDelayMs = 0;
  Adapter adapter(port.port, port.delay, setup);
  NoTicks ticks;
  SetAdapterBase(adapter, port.base);
  ResetAdapter(adapter);
  EraseChip(adapter);
  if (BlankCheck(adapter, ticks, 0, kDeviceTop52).next <= kDeviceTop52) return false;
  if (ProgramRange(adapter, file, ticks, 0, last, 0)) return false;  // a byte failed
  return !CompareRange(adapter, file, ticks, 0, last, 0);
}

// Opens `boards` real-time boards and writes the file on each from its own thread.
// Returns the wall time in seconds, or a negative value when a chip failed.
double RunGang(const fs::path& dir, size_t boards, const DataBuffer& file, int16_t last) {
  HardwareOptions options;
  options.simulate = true;
  options.simChip = DeviceType::AT89C52;
  for (size_t i = 0; i < boards; ++i) {
    const fs::path image = dir / ("chip" + std::to_string(i) + ".bin");
    fs::remove(image);
    options.imagePaths.push_back(image.string());
  }
  StartFailure failure;
  auto hw = OpenHardware(options, failure, HardwareLayout::Gang);
  if (!hw) {
    std::fprintf(stderr, "r5x_gang_bench: %s\n", failure.message.c_str());
    return -1;
  }
  std::vector<char> ok(boards, 0);
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (size_t i = 0; i < boards; ++i) {
    threads.emplace_back([&, i] { ok[i] = WriteChip(hw->gangPort(i), file, last); });
  }
  for (std::thread& thread : threads) thread.join();
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  for (char good : ok) {
    if (!good) return -1;
  }
  return wall;
}

}  // namespace

int main(int argc, char** argv) {
  long bytes = 2048;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--bytes=", 8) == 0) {
      bytes = std::strtol(argv[i] + 8, nullptr, 10);
    } else {
      bytes = 0;
    }
    if (bytes < 1 || bytes > kDeviceTop52 + 1) {
      std::fprintf(stderr, "usage: r5x_gang_bench [--bytes=N] (N from 1 to 8192)\n");
      return 2;
    }
  }
  std::string pattern = (fs::temp_directory_path() / "r5x-gang-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path dir = pattern;
  const auto last = static_cast<int16_t>(bytes - 1);
  const DataBuffer file = File(last);
  std::printf(
      "Gang of simulated AT89C52 boards in real time: erase, blank check, program and\n"
      "verify 0000-%04X at program delay 0, each board on its own thread\n",
      static_cast<unsigned>(last));
  const double alone = RunGang(dir, 1, file, last);
  std::printf("  one board alone     %7.3f s\n", alone);
  const double three = RunGang(dir, 3, file, last);
  std::printf("  three boards at once %6.3f s\n", three);
  fs::remove_all(dir);
  if (alone <= 0 || three <= 0) {
    std::printf("  a chip FAILED\n");
    return 1;
  }
  std::printf("  ratio %.4f (aim: at most 1.05)\n", three / alone);
  return 0;
}
