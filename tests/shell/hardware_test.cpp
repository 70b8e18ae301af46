#include "shell/hardware.h"

#include <gtest/gtest.h>
#include <linux/ioctl.h>
#include <linux/ppdev.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

#include "adapter/device_access.h"
#include "adapter/latch.h"
#include "adapter/signals.h"
#include "console/headless_console.h"
#include "host/precise_delay.h"
#include "shell/app.h"
#include "sim/sim_clock.h"
#include "support/adapter_rig.h"

using namespace r5x;

namespace fs = std::filesystem;

namespace {

// Records which devices were opened and what reached them; fails the devices it is told to.
class FakeKernel : public PpdevKernel {
 public:
  int Open(const std::string& path) override {
    std::lock_guard lock(mutex_);
    opened.push_back(path);
    if (path == failing) return -EACCES;
    paths_.push_back(path);
    return static_cast<int>(paths_.size()) + 2;
  }
  int Ioctl(int fd, unsigned long request, void* arg) override {
    std::lock_guard lock(mutex_);
    const std::string& path = paths_[static_cast<size_t>(fd - 3)];
    if (request == PPWDATA)
      writes.push_back(path + " data " + std::to_string(*static_cast<uint8_t*>(arg)));
    if (request == PPRSTATUS) *static_cast<uint8_t*>(arg) = 0x5F;
    return 0;
  }
  void Close(int) override {
    std::lock_guard lock(mutex_);
    ++closes;
  }
  std::string failing;
  std::vector<std::string> opened;
  std::vector<std::string> writes;
  int closes = 0;

 private:
  std::mutex mutex_;
  std::vector<std::string> paths_;
};

class HardwareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "r5x-hardware-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    options.devicePrefix = (dir / "parport").string();
    options.kernel = kernel;
    options.instant = true;
  }
  void TearDown() override { fs::remove_all(dir); }

  void MakeNode(const std::string& name) { std::ofstream(dir / name).put('\0'); }
  std::string PathOf(const std::string& name) const { return (dir / name).string(); }

  std::unique_ptr<Hardware> Open() {
    auto hw = OpenHardware(options, failure);
    EXPECT_EQ(failure.message, "");
    return hw;
  }

  fs::path dir;
  std::shared_ptr<FakeKernel> kernel = std::make_shared<FakeKernel>();
  HardwareOptions options;
  StartFailure failure{FailureKind::Usage, "stale"};
};

std::vector<uint8_t> FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An App on the hardware's port and clock, with the adapter reset on LPT1.
struct Session {
  explicit Session(Hardware& hw, DeviceType type = DeviceType::AT89C51)
      : app(console, hw.port(), hw.delay()) {
    console.Start();
    app.setup.deviceType = type;
    app.setup.deviceTop = DeviceTopOf(type);
    app.adapter.Configure(app.setup);
    SetAdapterBase(app.adapter, hw.bios().base[0]);
    ResetAdapter(app.adapter);
  }
  HeadlessConsole device;
  TextConsole console{device};
  App app;
  RecordingTicks ticks;
};

TEST_F(HardwareTest, NoPortNodesMeansTheSimulatedBoardOnLpt1) {
  auto hw = Open();
  ASSERT_NE(hw, nullptr);
  EXPECT_TRUE(hw->simulated());
  EXPECT_EQ(hw->bios().base, (std::array<uint16_t, 3>{0x378, 0, 0}));
  EXPECT_EQ(hw->bios().description[0], "simulated R5X board, AT89C51 in socket");
  EXPECT_EQ(hw->bios().description[1], "");
  EXPECT_NE(dynamic_cast<SimClock*>(&hw->delay()), nullptr);
  EXPECT_TRUE(kernel->opened.empty());
}

TEST_F(HardwareTest, SimulateWinsOverExistingNodes) {
  MakeNode("parport0");
  options.simulate = true;
  options.simChip = DeviceType::AT89C52;
  auto hw = Open();
  ASSERT_NE(hw, nullptr);
  EXPECT_TRUE(hw->simulated());
  EXPECT_EQ(hw->bios().base, (std::array<uint16_t, 3>{0x378, 0, 0}));
  EXPECT_EQ(hw->bios().description[0], "simulated R5X board, AT89C52 in socket");
  EXPECT_TRUE(kernel->opened.empty());
}

TEST_F(HardwareTest, InstantOrRealTimeClock) {
  for (bool instant : {true, false}) {
    options.instant = instant;
    auto hw = Open();
    ASSERT_NE(hw, nullptr);
    auto* clock = dynamic_cast<SimClock*>(&hw->delay());
    ASSERT_NE(clock, nullptr);
    EXPECT_EQ(clock->pace(), instant ? SimClock::Pace::Instant : SimClock::Pace::RealTime);
  }
}

TEST_F(HardwareTest, ExistingNodesBecomeLptEntriesByNumber) {
  MakeNode("parport0");
  MakeNode("parport2");
  MakeNode("parport3");  // only three printer ports exist
  auto hw = Open();
  ASSERT_NE(hw, nullptr);
  EXPECT_FALSE(hw->simulated());
  EXPECT_EQ(hw->bios().base, (std::array<uint16_t, 3>{0x378, 0, 0x3BC}));
  EXPECT_EQ(hw->bios().description[0], PathOf("parport0"));
  EXPECT_EQ(hw->bios().description[1], "");
  EXPECT_EQ(hw->bios().description[2], PathOf("parport2"));
  EXPECT_EQ(kernel->opened, (std::vector<std::string>{PathOf("parport0"), PathOf("parport2")}));
  EXPECT_NE(dynamic_cast<PreciseDelay*>(&hw->delay()), nullptr);
}

TEST_F(HardwareTest, PortOptionsGiveLptEntriesInTheirOrder) {
  MakeNode("parport0");  // ignored once devices are named
  options.portDevices = {"/dev/b", "/dev/a", "/dev/c", "/dev/d"};
  auto hw = Open();
  ASSERT_NE(hw, nullptr);
  EXPECT_EQ(hw->bios().base, (std::array<uint16_t, 3>{0x378, 0x278, 0x3BC}));
  EXPECT_EQ(hw->bios().description, (std::array<std::string, 3>{"/dev/b", "/dev/a", "/dev/c"}));
  EXPECT_EQ(kernel->opened, (std::vector<std::string>{"/dev/b", "/dev/a", "/dev/c"}));
}

TEST_F(HardwareTest, EachLptAddressReachesItsOwnDevice) {
  options.portDevices = {"/dev/b", "/dev/a"};
  auto hw = Open();
  ASSERT_NE(hw, nullptr);
  hw->port().Out(0x378, 1);
  hw->port().Out(0x278, 2);
  hw->port().Out(0x3BC, 3);  // LPT3 not installed
  EXPECT_EQ(hw->port().In(0x279), 0x5F);
  EXPECT_EQ(hw->port().In(0x3BD), 0xFF);
  EXPECT_EQ(kernel->writes, (std::vector<std::string>{"/dev/b data 1", "/dev/a data 2"}));
}

TEST_F(HardwareTest, PortsAreReleasedWithTheHardware) {
  options.portDevices = {"/dev/b", "/dev/a"};
  auto hw = Open();
  ASSERT_NE(hw, nullptr);
  hw.reset();
  EXPECT_EQ(kernel->closes, 2);
}

TEST_F(HardwareTest, PpdevFailureIsTheError) {
  options.portDevices = {"/dev/b", "/dev/a"};
  kernel->failing = "/dev/a";
  auto hw = OpenHardware(options, failure);
  const std::string& error = failure.message;
  EXPECT_EQ(hw, nullptr);
  EXPECT_NE(error.find("/dev/a"), std::string::npos) << error;
  EXPECT_NE(error.find("lp group"), std::string::npos) << error;
  EXPECT_EQ(kernel->closes, 1);  // the port opened before it is given back
}

TEST_F(HardwareTest, LongDevicePathsFitTheTitleLine) {
  const std::string path = "/dev/" + std::string(60, 'x') + "/parport7";
  options.portDevices = {path};
  auto hw = Open();
  ASSERT_NE(hw, nullptr);
  const std::string& text = hw->bios().description[0];
  EXPECT_LE(text.size() + std::string("LPT1: ").size(), 50u);
  EXPECT_EQ(text.substr(text.size() - 9), "/parport7");
}

TEST_F(HardwareTest, MissingImageIsCreatedErased) {
  options.imagePath = PathOf("chip.bin");
  auto hw = Open();
  ASSERT_NE(hw, nullptr);
  EXPECT_EQ(FileBytes(options.imagePath), std::vector<uint8_t>(4096, 0xFF));
  Session s(*hw);
  s.app.buffer.fill(0x00);
  ReadRange(s.app.adapter, s.app.buffer, s.ticks, 0, kDeviceTop51, 0);
  EXPECT_EQ(s.app.buffer[0], 0xFF);
  EXPECT_EQ(s.app.buffer[kDeviceTop51], 0xFF);
}

TEST_F(HardwareTest, ImageIsReadAtStartAndFollowsTheChip) {
  options.imagePath = PathOf("chip.bin");
  options.simulate = true;
  options.simChip = DeviceType::AT89C52;
  std::vector<uint8_t> image(8192, 0xFF);
  image[0x0000] = 0x12;
  image[0x1FFF] = 0x34;
  std::ofstream(options.imagePath, std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()),
             static_cast<std::streamsize>(image.size()));
  auto hw = Open();
  ASSERT_NE(hw, nullptr);
  Session s(*hw, DeviceType::AT89C52);
  ReadRange(s.app.adapter, s.app.buffer, s.ticks, 0, kDeviceTop52, 0);
  EXPECT_EQ(s.app.buffer[0x0000], 0x12);
  EXPECT_EQ(s.app.buffer[0x1FFF], 0x34);
  // Program two more bytes and see them in the file after Finish.
  s.app.buffer.fill(0xFF);
  s.app.buffer[0x0001] = 0x56;
  s.app.buffer[0x1000] = 0x78;
  ASSERT_EQ(AsScreenResult(s.app.adapter,
                           ProgramRange(s.app.adapter, s.app.buffer, s.ticks, 0, kDeviceTop52, 0)),
            kDeviceTop52 + 1);
  image[0x0001] = 0x56;
  image[0x1000] = 0x78;
  EXPECT_EQ(FileBytes(options.imagePath), image);  // before Finish: a kill loses nothing
  ProgramLockBits(s.app.adapter, 2);
  EXPECT_EQ(FileBytes(options.imagePath + ".lock"),
            (std::vector<uint8_t>{'L', 'B', '1', ' ', 'L', 'B', '2', '\n'}));
  EXPECT_EQ(hw->Finish(), "");
  EXPECT_EQ(FileBytes(options.imagePath), image);
}

TEST_F(HardwareTest, FinishWritesOnlyOnce) {
  options.imagePath = PathOf("chip.bin");
  auto hw = Open();
  ASSERT_NE(hw, nullptr);
  EXPECT_EQ(hw->Finish(), "");
  std::ofstream(options.imagePath, std::ios::binary | std::ios::trunc).put('x');
  EXPECT_EQ(hw->Finish(), "");
  hw.reset();  // the destructor finishes too, but the work is already done
  EXPECT_EQ(FileBytes(options.imagePath), std::vector<uint8_t>{'x'});
}

TEST_F(HardwareTest, ImageOfTheWrongSizeIsRefused) {
  options.imagePath = PathOf("chip.bin");
  std::ofstream(options.imagePath, std::ios::binary).write("abc", 3);
  auto hw = OpenHardware(options, failure);
  const std::string& error = failure.message;
  EXPECT_EQ(hw, nullptr);
  EXPECT_NE(error.find(options.imagePath), std::string::npos) << error;
}

TEST_F(HardwareTest, TraceRecordsPortAccessesAndWaits) {
  options.tracePath = PathOf("trace.txt");
  auto hw = Open();
  ASSERT_NE(hw, nullptr);
  {
    Session s(*hw);
    WriteLatch(s.app.adapter, 3, 0x5A);
  }
  EXPECT_EQ(hw->Finish(), "");
  std::ifstream in(options.tracePath);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  const std::vector<std::string> latch3{"out control 00", "out data 00",    "out control 00",
                                        "out control 0B", "out data 5A",    "out control 0F",
                                        "out control 0B", "out control 00", "out data 00"};
  ASSERT_GE(lines.size(), latch3.size());
  EXPECT_EQ(std::vector<std::string>(lines.end() - 9, lines.end()), latch3);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "wait 10"), lines.end());  // SelectVpp12
}

TEST_F(HardwareTest, UncreatableTraceIsAnError) {
  options.tracePath = PathOf("no-such-dir/trace.txt");
  auto hw = OpenHardware(options, failure);
  const std::string& error = failure.message;
  EXPECT_EQ(hw, nullptr);
  EXPECT_NE(error.find(options.tracePath), std::string::npos) << error;
}

}  // namespace

namespace {
// A trace written over the chip image (or its lock file) would destroy the chip's contents:
// one file under any name is refused for both, before anything is opened.
TEST_F(HardwareTest, OneFileForTheTraceAndTheImageIsRefused) {
  options.simulate = true;
  std::ofstream(PathOf("chip.bin"), std::ios::binary) << std::string(4096, '\x5A');
  fs::create_symlink(PathOf("chip.bin"), PathOf("link.bin"));
  const std::vector<std::pair<std::string, std::string>> cases{
      {PathOf("chip.bin"), PathOf("chip.bin")},
      {PathOf("chip.bin"), PathOf("link.bin")},
      {PathOf("chip.bin"), PathOf("chip.bin.lock")},
      {PathOf("new.bin"), PathOf("new.bin")},
  };
  for (const auto& [image, trace] : cases) {
    SCOPED_TRACE(image + " / " + trace);
    options.imagePath = image;
    options.imagePaths = {image};
    options.tracePath = trace;
    EXPECT_EQ(OpenHardware(options, failure), nullptr);
    EXPECT_EQ(failure.kind, FailureKind::File);
    EXPECT_NE(failure.message.find("trace"), std::string::npos) << failure.message;
    EXPECT_EQ(OpenHardware(options, failure, HardwareLayout::Gang), nullptr);
    EXPECT_EQ(failure.kind, FailureKind::File);
  }
  std::ifstream kept(PathOf("chip.bin"), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, std::string(4096, '\x5A'));
  EXPECT_FALSE(fs::exists(PathOf("new.bin")));
}
}  // namespace
