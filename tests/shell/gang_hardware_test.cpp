// A gang: up to three ports, each with its own driver stack, driven from its own thread.

#include <gtest/gtest.h>
#include <linux/ioctl.h>
#include <linux/ppdev.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <regex>
#include <thread>
#include <vector>

#include "adapter/adapter.h"
#include "adapter/device_access.h"
#include "adapter/latch.h"
#include "adapter/signals.h"
#include "records/data_buffer.h"
#include "shell/hardware.h"
#include "sim/sim_board.h"
#include "sim/sim_clock.h"
#include "support/adapter_rig.h"

using namespace r5x;

namespace fs = std::filesystem;

namespace {

constexpr std::array<uint16_t, 3> kBases{0x378, 0x278, 0x3BC};  // LPT1..LPT3

// Notes which device each data byte was written to.
class DeviceKernel : public PpdevKernel {
 public:
  int Open(const std::string& path) override {
    std::lock_guard lock(mutex_);
    paths_.push_back(path);
    return static_cast<int>(paths_.size()) + 2;
  }
  int Ioctl(int fd, unsigned long request, void* arg) override {
    std::lock_guard lock(mutex_);
    if (request == PPWDATA) {
      writes.push_back(paths_[static_cast<size_t>(fd - 3)] + " " +
                       std::to_string(*static_cast<uint8_t*>(arg)));
    }
    if (request == PPRSTATUS) *static_cast<uint8_t*>(arg) = 0x7F;
    return 0;
  }
  void Close(int) override {}
  std::vector<std::string> writes;

 private:
  std::mutex mutex_;
  std::vector<std::string> paths_;
};

struct NoTicks : TickSink {
  void Tick() override {}
};

// The driver on one port of the gang, as a command-line job builds it.
struct PortJob {
  explicit PortJob(const Station& gangPort) : adapter(gangPort.port, gangPort.delay, setup) {
    setup.deviceType = DeviceType::AT89C52;
    setup.deviceTop = kDeviceTop52;
    setup.programDelayMs = 0;
    adapter.Configure(setup);
    SetAdapterBase(adapter, gangPort.base);
    ResetAdapter(adapter);
  }
  SetupChoices setup{};
  Adapter adapter;
  NoTicks ticks;
};

// A pattern of its own for each port, without FF so every byte is programmed.
DataBuffer PatternFor(size_t port) {
  DataBuffer buffer{};
  for (size_t i = 0; i < buffer.size(); ++i) {
    buffer[i] = static_cast<uint8_t>((i * (port + 3)) % 0xFF);
  }
  return buffer;
}

// Erase, program 0000-last and verify, as a write does: the first failing address or
// kDeviceTop52 + 1.
int16_t WriteChip(PortJob& job, const DataBuffer& buffer, int16_t last) {
  EraseChip(job.adapter);
  const int16_t programmed =
      AsScreenResult(job.adapter, ProgramRange(job.adapter, buffer, job.ticks, 0, last, 0));
  if (programmed <= kDeviceTop52) return programmed;
  return AsScreenResult(job.adapter, CompareRange(job.adapter, buffer, job.ticks, 0, last, 0));
}

// Runs `job(index, port)` on every port of the gang at once, each on its own thread.
void OnEveryPort(Hardware& hw, const std::function<void(size_t, const Station&)>& job) {
  std::vector<std::thread> threads;
  for (size_t i = 0; i < hw.gangSize(); ++i) {
    threads.emplace_back([&hw, &job, i] { job(i, hw.gangPort(i)); });
  }
  for (std::thread& thread : threads) thread.join();
}

std::vector<uint8_t> FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> FileLines(const fs::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class GangTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "r5x-gang-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    options.devicePrefix = (dir / "parport").string();
    options.kernel = kernel;
    options.instant = true;
    options.simChip = DeviceType::AT89C52;
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string PathOf(const std::string& name) const { return (dir / name).string(); }
  void SimulateBoards(int count) {
    options.simulate = true;
    for (int i = 1; i <= count; ++i) options.imagePaths.push_back(PathOf(ImageName(i)));
  }
  static std::string ImageName(int i) { return "chip" + std::to_string(i) + ".bin"; }
  std::unique_ptr<Hardware> Open() {
    auto hw = OpenHardware(options, failure, HardwareLayout::Gang);
    EXPECT_EQ(error, "");
    return hw;
  }

  fs::path dir;
  std::shared_ptr<DeviceKernel> kernel = std::make_shared<DeviceKernel>();
  HardwareOptions options;
  StartFailure failure{FailureKind::Usage, "stale"};
  const std::string& error = failure.message;
};

TEST_F(GangTest, EachImageIsABoardOnTheNextLpt) {
  SimulateBoards(3);
  auto hw = Open();
  ASSERT_NE(hw, nullptr);
  ASSERT_EQ(hw->gangSize(), 3u);
  const std::array<const char*, 3> names{"lpt1", "lpt2", "lpt3"};
  for (size_t i = 0; i < 3; ++i) {
    const Station port = hw->gangPort(i);
    EXPECT_EQ(port.name, names[i]);
    EXPECT_EQ(port.base, kBases[i]);
    EXPECT_EQ(port.description, "simulated R5X board, AT89C52 in socket");
    ASSERT_NE(port.board, nullptr);
    EXPECT_EQ(&port.board->clock(), dynamic_cast<SimClock*>(&port.delay));
  }
  EXPECT_NE(hw->gangPort(0).board, hw->gangPort(1).board);
  EXPECT_EQ(hw->bios().base, kBases);
  EXPECT_TRUE(hw->simulated());
}

TEST_F(GangTest, ThreeBoardsWrittenAtOnceEachHoldItsOwnImage) {
  SimulateBoards(3);
  auto hw = Open();
  ASSERT_NE(hw, nullptr);
  std::array<int16_t, 3> results{};
  OnEveryPort(*hw, [&results](size_t i, const Station& port) {
    PortJob job(port);
    results[i] = WriteChip(job, PatternFor(i), kDeviceTop52);
  });
  EXPECT_EQ(hw->Finish(), "");
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(results[i], kDeviceTop52 + 1) << "lpt" << i + 1;
    const DataBuffer expected = PatternFor(i);
    EXPECT_EQ(FileBytes(PathOf(ImageName(static_cast<int>(i) + 1))),
              std::vector<uint8_t>(expected.begin(), expected.end()))
        << "lpt" << i + 1;
  }
}

TEST_F(GangTest, AnEmptySocketFailsOnlyItsOwnPort) {
  SimulateBoards(3);
  auto hw = Open();
  ASSERT_NE(hw, nullptr);
  hw->gangPort(1).board->faults.noChip = true;
  std::array<int16_t, 3> results{};
  OnEveryPort(*hw, [&results](size_t i, const Station& port) {
    PortJob job(port);
    results[i] = WriteChip(job, PatternFor(i), 0x00FF);
  });
  EXPECT_EQ(results[0], kDeviceTop52 + 1);
  EXPECT_EQ(results[1], 0x0000);  // the first byte does not program
  EXPECT_EQ(results[2], kDeviceTop52 + 1);
}

TEST_F(GangTest, EachPortWaitsOnItsOwnClock) {
  SimulateBoards(2);
  auto hw = Open();
  ASSERT_NE(hw, nullptr);
  const uint64_t before = hw->gangPort(1).board->clock().NowUs();
  hw->gangPort(0).delay.DelayMs(100);
  EXPECT_EQ(hw->gangPort(0).board->clock().NowUs(), 100'000u);
  EXPECT_EQ(hw->gangPort(1).board->clock().NowUs(), before);
}

TEST_F(GangTest, WithoutAnImageOneBoard) {
  options.simulate = true;
  auto hw = Open();
  ASSERT_NE(hw, nullptr);
  EXPECT_EQ(hw->gangSize(), 1u);
  EXPECT_NE(hw->gangPort(0).board, nullptr);
}

TEST_F(GangTest, OneImageForTwoBoardsIsRefused) {
  options.simulate = true;
  options.imagePaths = {PathOf("a.bin"), PathOf("a.bin")};
  EXPECT_EQ(OpenHardware(options, failure, HardwareLayout::Gang), nullptr);
  EXPECT_NE(error.find(PathOf("a.bin")), std::string::npos) << error;
  EXPECT_NE(error.find("two boards"), std::string::npos) << error;
}

// The same file under another name (through "./", a symbolic link or a hard link, made
// or not yet made) is still one image for two boards.
TEST_F(GangTest, OneImageUnderTwoNamesIsRefused) {
  options.simulate = true;
  std::filesystem::create_directories(PathOf("sub"));
  std::ofstream(PathOf("made.bin"), std::ios::binary) << std::string(8192, '\xFF');
  std::filesystem::create_symlink(PathOf("made.bin"), PathOf("link.bin"));
  std::filesystem::create_hard_link(PathOf("made.bin"), PathOf("hard.bin"));
  const std::vector<std::vector<std::string>> cases{
      {PathOf("a.bin"), PathOf("sub") + "/../a.bin"},
      {PathOf("made.bin"), PathOf("link.bin")},
      {PathOf("made.bin"), PathOf("b.bin"), PathOf("hard.bin")},
  };
  for (const std::vector<std::string>& images : cases) {
    options.imagePaths = images;
    EXPECT_EQ(OpenHardware(options, failure, HardwareLayout::Gang), nullptr) << images[1];
    EXPECT_NE(error.find("two boards"), std::string::npos) << images[1] << ": " << error;
  }
}

TEST_F(GangTest, ABadImageIsRefusedByName) {
  SimulateBoards(2);
  std::ofstream(PathOf(ImageName(2)), std::ios::binary).write("abc", 3);
  EXPECT_EQ(OpenHardware(options, failure, HardwareLayout::Gang), nullptr);
  EXPECT_NE(error.find(PathOf(ImageName(2))), std::string::npos) << error;
}

TEST_F(GangTest, EachPortOptionIsAPortOfItsOwn) {
  options.portDevices = {"/dev/b", "/dev/a"};
  auto hw = Open();
  ASSERT_NE(hw, nullptr);
  ASSERT_EQ(hw->gangSize(), 2u);
  EXPECT_EQ(hw->gangPort(0).board, nullptr);
  EXPECT_EQ(hw->gangPort(1).description, "/dev/a");
  // Each port's own bus answers only at its own base.
  hw->gangPort(0).port.Out(0x378, 1);
  hw->gangPort(1).port.Out(0x278, 2);
  hw->gangPort(1).port.Out(0x378, 3);
  EXPECT_EQ(kernel->writes, (std::vector<std::string>{"/dev/b 1", "/dev/a 2"}));
  EXPECT_FALSE(hw->simulated());
}

TEST_F(GangTest, WithoutPortOptionsTheFirstNodeFoundAlone) {
  std::ofstream(dir / "parport1").put('\0');
  std::ofstream(dir / "parport2").put('\0');
  auto hw = Open();
  ASSERT_NE(hw, nullptr);
  ASSERT_EQ(hw->gangSize(), 1u);
  EXPECT_EQ(hw->gangPort(0).description, PathOf("parport1"));
  EXPECT_EQ(hw->gangPort(0).base, 0x378);  // the first port of the job is LPT1
}

TEST_F(GangTest, WithoutAnyNodeTheSimulatedBoard) {
  auto hw = Open();
  ASSERT_NE(hw, nullptr);
  ASSERT_EQ(hw->gangSize(), 1u);
  EXPECT_NE(hw->gangPort(0).board, nullptr);
}

// The trace of the same job on a single bus, as the full-screen program writes it.
std::vector<std::string> SingleBusTrace(HardwareOptions options, const std::string& path) {
  options.imagePaths.clear();
  options.imagePath.clear();
  options.tracePath = path;
  StartFailure failure;
  auto hw = OpenHardware(options, failure);
  if (!hw) return {failure.message};
  {
    Station port{hw->port(), hw->delay(), kBases[0], "lpt1", "", &hw->plainPort()};
    PortJob job(port);
    WriteChip(job, PatternFor(0), 0x001F);
  }
  hw->Finish();
  return FileLines(path);
}

TEST_F(GangTest, SeveralPortsNameTheirPortOnEveryWholeLine) {
  SimulateBoards(3);
  options.tracePath = PathOf("trace.txt");
  auto hw = Open();
  ASSERT_NE(hw, nullptr);
  OnEveryPort(*hw, [](size_t, const Station& port) {
    PortJob job(port);
    WriteChip(job, PatternFor(0), 0x001F);
  });
  EXPECT_EQ(hw->Finish(), "");
  const std::regex line(R"((lpt[123]) ((out (data|control)|in status) [0-9A-F]{2}|wait \d+))");
  std::map<std::string, std::vector<std::string>> byPort;
  for (const std::string& text : FileLines(options.tracePath)) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(text, match, line)) << "'" << text << "'";
    byPort[match[1]].push_back(match[2]);
  }
  // Each port's lines are, in order, exactly what the job traces on a port of its own.
  const std::vector<std::string> alone = SingleBusTrace(options, PathOf("alone.txt"));
  ASSERT_GT(alone.size(), 100u);
  ASSERT_EQ(byPort.size(), 3u);
  for (const auto& [name, lines] : byPort) EXPECT_EQ(lines, alone) << name;
}

TEST_F(GangTest, OnePortTracesAsTheSingleBus) {
  options.simulate = true;
  options.tracePath = PathOf("trace.txt");
  auto hw = Open();
  ASSERT_NE(hw, nullptr);
  {
    PortJob job(hw->gangPort(0));
    WriteChip(job, PatternFor(0), 0x001F);
  }
  EXPECT_EQ(hw->Finish(), "");
  EXPECT_EQ(FileLines(options.tracePath), SingleBusTrace(options, PathOf("alone.txt")));
}

}  // namespace
