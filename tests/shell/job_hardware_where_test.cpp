// What a job is told it runs on: the port's device or the simulated board, and, for a job,
// no board at all where no port exists and none was asked for.

#include <gtest/gtest.h>
#include <linux/ioctl.h>
#include <linux/ppdev.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/station_runner.h"
#include "shell/hardware.h"

using namespace r5x;

namespace fs = std::filesystem;

namespace {

// A ppdev kernel whose every port opens and answers an idle status.
class IdleKernel : public PpdevKernel {
 public:
  // The path is stored first, so the first open returns 1 + 2 = 3 and the next one 4: each
  // descriptor is distinct, never negative and clear of 0 to 2.
  int Open(const std::string& path) override {
    opened.push_back(path);
    return static_cast<int>(opened.size()) + 2;
  }
  // The status request alone writes through arg. Every other request reports success and leaves
  // arg untouched.
  int Ioctl(int, unsigned long request, void* arg) override {
    if (request == PPRSTATUS) *static_cast<uint8_t*>(arg) = 0x5F;
    return 0;
  }
  void Close(int) override {}
  std::vector<std::string> opened;
};

class JobHardwareWhere : public ::testing::Test {
 protected:
  // mkdtemp replaces the X characters inside pattern itself, so dir may be taken from it only
  // after the call. With the prefix set, the ports a test looks for lie in this private directory
  // and not among the machine's own devices.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "r5x-where-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    options.devicePrefix = (dir / "parport").string();
    options.kernel = kernel;
    options.instant = true;
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string PathOf(const std::string& name) const { return (dir / name).string(); }
  // An ordinary file holding one zero byte stands in for the device node. That is enough because
  // opening goes to IdleKernel, which just records the path.
  void MakeNode(const std::string& name) { std::ofstream(dir / name).put('\0'); }

  fs::path dir;
  std::shared_ptr<IdleKernel> kernel = std::make_shared<IdleKernel>();
  HardwareOptions options;
  StartFailure failure;
};

TEST_F(JobHardwareWhere, APortIsNamedByItsDevice) {
  MakeNode("parport0");
  // With the fallback to the board switched off, a non-null result can come only from the node
  // made above.
  options.boardWhenNoPort = false;
  auto single = OpenHardware(options, failure);
  ASSERT_NE(single, nullptr) << failure.message;
  EXPECT_EQ(single->where(), PathOf("parport0"));
  // The verdict of a job on it ends its first line with the device.
  CliRequest request;
  request.command = CliCommand::Id;
  std::string out, err;
  JobStreams streams;
  streams.out = [&out](const std::string& t) { out += t; };
  streams.err = [&err](const std::string& t) { err += t; };
  const Station station{single->port(), single->delay(), single->bios().base[0], "",
                        single->where()};
  RunOnStations(request, {station}, streams, station.trace, /*alone=*/true);
  // Both streams are joined because the check does not depend on which one carries the verdict.
  // Without a newline, find gives npos and substr keeps the whole text.
  const std::string verdict = (out + err).substr(0, (out + err).find('\n'));
  const std::string end = ", on " + PathOf("parport0");
  // This must stop the test on a short verdict: the subtraction below is unsigned and would wrap,
  // and substr would then throw.
  ASSERT_GE(verdict.size(), end.size()) << verdict;
  EXPECT_EQ(verdict.substr(verdict.size() - end.size()), end) << verdict;
  // The first hardware is released before the gang layout opens the same node.
  single.reset();
  auto gang = OpenHardware(options, failure, HardwareLayout::Gang);
  ASSERT_NE(gang, nullptr) << failure.message;
  EXPECT_EQ(gang->gangPort(0).where, PathOf("parport0"));
}

TEST_F(JobHardwareWhere, TheSimulatedBoardIsNamedSo) {
  auto single = OpenHardware(options, failure);  // no node: the full-screen default
  ASSERT_NE(single, nullptr) << failure.message;
  EXPECT_EQ(single->where(), "the simulated board");
  // Turning the fallback off leaves simulate as the sole reason for the gang to get a board.
  options.boardWhenNoPort = false;
  options.simulate = true;
  auto gang = OpenHardware(options, failure, HardwareLayout::Gang);
  ASSERT_NE(gang, nullptr) << failure.message;
  EXPECT_EQ(gang->gangPort(0).where, "the simulated board");
}

TEST_F(JobHardwareWhere, NoPortAndNoBoardIsAPortFailure) {
  options.boardWhenNoPort = false;
  options.tracePath = PathOf("trace.log");
  for (const bool gang : {false, true}) {
    auto hw = gang ? OpenHardware(options, failure, HardwareLayout::Gang)
                   : OpenHardware(options, failure);
    EXPECT_EQ(hw, nullptr) << gang;
    EXPECT_EQ(failure.kind, FailureKind::Port) << gang;
    EXPECT_NE(failure.message.find(PathOf("parport0")), std::string::npos) << failure.message;
    EXPECT_NE(failure.message.find(PathOf("parport2")), std::string::npos) << failure.message;
  }
  // The failure has to come before any side effect: no port was opened, and the trace file was not
  // created although its path was set.
  EXPECT_TRUE(kernel->opened.empty());
  EXPECT_FALSE(fs::exists(PathOf("trace.log")));
}

}  // namespace
