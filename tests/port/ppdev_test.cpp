#include <gtest/gtest.h>
#include <linux/ioctl.h>
#include <linux/ppdev.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "port/ppdev_port.h"

using namespace r5x;

namespace {

constexpr int kFd = 7;

std::string Hex(uint8_t v) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", v);
  return text;
}

std::string RequestName(unsigned long request) {
  static const std::map<unsigned long, std::string> names{
      {PPEXCL, "PPEXCL"},         {PPCLAIM, "PPCLAIM"},     {PPRELEASE, "PPRELEASE"},
      {PPWDATA, "PPWDATA"},       {PPRDATA, "PPRDATA"},     {PPWCONTROL, "PPWCONTROL"},
      {PPRCONTROL, "PPRCONTROL"}, {PPRSTATUS, "PPRSTATUS"}, {PPDATADIR, "PPDATADIR"},
      {PPNEGOT, "PPNEGOT"},       {PPSETMODE, "PPSETMODE"}, {PPYIELD, "PPYIELD"}};
  auto it = names.find(request);
  return it == names.end() ? "ioctl?" : it->second;
}

// Stands in for the kernel: logs every call, fails the calls it is told to, and can hold
// PPCLAIM until the test lets it go (another program holding the port).
class FakeKernel : public PpdevKernel {
 public:
  int Open(const std::string& path) override {
    std::lock_guard lock(mutex_);
    log_.push_back("open " + path);
    return openError_ != 0 ? -openError_ : kFd;
  }

  int Ioctl(int fd, unsigned long request, void* arg) override {
    std::unique_lock lock(mutex_);
    std::string line = RequestName(request);
    if (fd != kFd) line += " on a wrong descriptor";
    auto* byte = static_cast<uint8_t*>(arg);
    if (request == PPWDATA || request == PPWCONTROL) line.append(" ").append(Hex(*byte));
    if (request == PPCLAIM && holdClaim_) {
      changed_.notify_all();
      changed_.wait(lock, [&] { return !holdClaim_; });
    }
    log_.push_back(line);
    if (auto it = errors_.find(request); it != errors_.end()) return -it->second;
    if (request == PPRSTATUS) *byte = status_;
    return 0;
  }

  void Close(int fd) override {
    std::lock_guard lock(mutex_);
    log_.push_back(fd == kFd ? "close" : "close of a wrong descriptor");
    closed_ = true;
    changed_.notify_all();
  }

  void FailOpen(int err) { openError_ = err; }
  void Fail(unsigned long request, int err) { errors_[request] = err; }
  void SetStatus(uint8_t status) { status_ = status; }
  void HoldClaim() { holdClaim_ = true; }
  void LetClaimGo() {
    std::lock_guard lock(mutex_);
    holdClaim_ = false;
    changed_.notify_all();
  }
  void WaitUntilClosed() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return closed_; });
  }
  std::vector<std::string> Log() {
    std::lock_guard lock(mutex_);
    return log_;
  }
  void ClearLog() {
    std::lock_guard lock(mutex_);
    log_.clear();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> log_;
  std::map<unsigned long, int> errors_;
  int openError_ = 0;
  uint8_t status_ = 0x7F;
  bool holdClaim_ = false;
  bool closed_ = false;
};

using Log = std::vector<std::string>;

class PpdevTest : public ::testing::Test {
 protected:
  std::unique_ptr<PpdevPort> Open(const std::string& device = "/dev/parport0") {
    return PpdevPort::Open(kernel, device, error);
  }
  std::shared_ptr<FakeKernel> kernel = std::make_shared<FakeKernel>();
  std::string error = "stale";
};

TEST_F(PpdevTest, OpensExclusiveThenClaimsThenWritesIdleControl) {
  auto port = Open("/dev/parport1");
  ASSERT_NE(port, nullptr) << error;
  EXPECT_EQ(error, "");
  EXPECT_EQ(port->device(), "/dev/parport1");
  EXPECT_EQ(kernel->Log(), (Log{"open /dev/parport1", "PPEXCL", "PPCLAIM", "PPWCONTROL 00"}));
}

TEST_F(PpdevTest, ReleasesThenClosesAtDestruction) {
  auto port = Open();
  ASSERT_NE(port, nullptr);
  kernel->ClearLog();
  port.reset();
  EXPECT_EQ(kernel->Log(), (Log{"PPRELEASE", "close"}));
}

TEST_F(PpdevTest, RegistersPassRawValues) {
  auto port = Open();
  ASSERT_NE(port, nullptr);
  kernel->ClearLog();
  // Control bits 0, 1 and 3 are inverted at the connector, not here: values go through as
  // they are.
  for (uint8_t v : {0x00, 0x01, 0x05, 0x0B, 0x0F, 0x0E, 0x04}) port->WriteControl(v);
  for (uint8_t v : {0x00, 0x5A, 0xA5, 0xFF}) port->WriteData(v);
  EXPECT_EQ(kernel->Log(), (Log{"PPWCONTROL 00", "PPWCONTROL 01", "PPWCONTROL 05", "PPWCONTROL 0B",
                                "PPWCONTROL 0F", "PPWCONTROL 0E", "PPWCONTROL 04", "PPWDATA 00",
                                "PPWDATA 5A", "PPWDATA A5", "PPWDATA FF"}));
  for (uint8_t status : {0x7F, 0x20, 0xD0, 0x80, 0x8F}) {
    kernel->SetStatus(status);
    EXPECT_EQ(port->ReadStatus(), status);
  }
  EXPECT_EQ(port->accessError(), "");
}

TEST_F(PpdevTest, NeverTurnsTheDataLinesAround) {
  auto port = Open();
  ASSERT_NE(port, nullptr);
  kernel->ClearLog();
  port->WriteControl(0x20);
  port->WriteControl(0xEF);
  EXPECT_EQ(kernel->Log(), (Log{"PPWCONTROL 00", "PPWCONTROL CF"}));
}

TEST_F(PpdevTest, NoModeNegotiationOrDirectionChangeAnywhere) {
  auto port = Open();
  ASSERT_NE(port, nullptr);
  port->WriteData(0x12);
  port->WriteControl(0x04);
  port->ReadStatus();
  port.reset();
  for (const std::string& line : kernel->Log()) {
    EXPECT_EQ(line.find("PPDATADIR"), std::string::npos);
    EXPECT_EQ(line.find("PPNEGOT"), std::string::npos);
    EXPECT_EQ(line.find("PPSETMODE"), std::string::npos);
    EXPECT_EQ(line.find("wrong"), std::string::npos) << line;
  }
}

TEST_F(PpdevTest, RefusedAccessIsRememberedAndReadsGiveIdleLines) {
  auto port = Open();
  ASSERT_NE(port, nullptr);
  kernel->SetStatus(0x12);
  kernel->Fail(PPRSTATUS, EIO);
  EXPECT_EQ(port->ReadStatus(), 0xFF);
  EXPECT_NE(port->accessError().find("/dev/parport0"), std::string::npos);
  EXPECT_NE(port->accessError().find("status"), std::string::npos);
}

struct OpenFailureCase {
  const char* name;
  int openError;          // 0 = the open works
  unsigned long failing;  // the ioctl that fails, when the open works
  int ioctlError;
  std::vector<std::string> mustSay;  // words the message must hold
  Log calls;                         // the kernel calls made, in order
};

class PpdevFailureTest : public PpdevTest, public ::testing::WithParamInterface<OpenFailureCase> {};

TEST_P(PpdevFailureTest, ReportsDeviceReasonAndFix) {
  const OpenFailureCase& c = GetParam();
  if (c.openError != 0) kernel->FailOpen(c.openError);
  if (c.ioctlError != 0) kernel->Fail(c.failing, c.ioctlError);
  auto port = Open("/dev/parport2");
  EXPECT_EQ(port, nullptr);
  EXPECT_NE(error.find("/dev/parport2"), std::string::npos) << error;
  for (const std::string& word : c.mustSay) {
    EXPECT_NE(error.find(word), std::string::npos) << "missing '" << word << "' in: " << error;
  }
  EXPECT_EQ(kernel->Log(), c.calls);
}

const Log kOpenOnly{"open /dev/parport2"};
const Log kExclFails{"open /dev/parport2", "PPEXCL", "close"};
const Log kClaimFails{"open /dev/parport2", "PPEXCL", "PPCLAIM", "close"};

INSTANTIATE_TEST_SUITE_P(
    Errors, PpdevFailureTest,
    ::testing::Values(
        OpenFailureCase{
            "NoNode", ENOENT, 0, 0, {"no such device node", "modprobe ppdev"}, kOpenOnly},
        OpenFailureCase{"NoDriverNxio", ENXIO, 0, 0, {"ppdev", "modprobe ppdev"}, kOpenOnly},
        OpenFailureCase{"NoDriverNodev", ENODEV, 0, 0, {"ppdev", "modprobe ppdev"}, kOpenOnly},
        OpenFailureCase{"Permission",
                        EACCES,
                        0,
                        0,
                        {"permission denied", "lp group", "log in again"},
                        kOpenOnly},
        OpenFailureCase{"NotPermitted", EPERM, 0, 0, {"permission denied", "lp group"}, kOpenOnly},
        OpenFailureCase{"BusyAtOpen", EBUSY, 0, 0, {"another program", "try again"}, kOpenOnly},
        OpenFailureCase{
            "BusyAtExcl", 0, PPEXCL, EBUSY, {"another program", "try again"}, kExclFails},
        OpenFailureCase{"NotAPort", 0, PPEXCL, ENOTTY, {"not a parallel-port"}, kExclFails},
        // Another r5x, or lp, has the port: the exclusive claim is refused at once.
        OpenFailureCase{"HeldByDriver",
                        0,
                        PPCLAIM,
                        ENXIO,
                        {"in use by another program", "another r5x", "rmmod lp"},
                        kClaimFails},
        OpenFailureCase{"BusyAtClaim",
                        0,
                        PPCLAIM,
                        EBUSY,
                        {"in use by another program", "another r5x", "rmmod lp"},
                        kClaimFails},
        OpenFailureCase{"NoHardwareAtClaim", 0, PPCLAIM, ENODEV, {"parport_pc"}, kClaimFails},
        OpenFailureCase{"ClaimIoError", 0, PPCLAIM, EIO, {"PPCLAIM"}, kClaimFails},
        OpenFailureCase{
            "IdleWriteFails",
            0,
            PPWCONTROL,
            EIO,
            {"control register"},
            {"open /dev/parport2", "PPEXCL", "PPCLAIM", "PPWCONTROL 00", "PPRELEASE", "close"}}),
    [](const ::testing::TestParamInfo<OpenFailureCase>& info) { return info.param.name; });

TEST_F(PpdevTest, GivesUpOnAClaimThatDoesNotReturnAndCleansUpLater) {
  kernel->HoldClaim();
  // A zero timeout: the held claim cannot have returned, so the wait gives up at once.
  auto port = PpdevPort::Open(kernel, "/dev/parport0", error, std::chrono::milliseconds(0));
  EXPECT_EQ(port, nullptr);
  EXPECT_NE(error.find("/dev/parport0"), std::string::npos) << error;
  EXPECT_NE(error.find("another program holds the port"), std::string::npos) << error;
  // The other program lets go: the late claim succeeds and the helper gives the port back.
  kernel->LetClaimGo();
  kernel->WaitUntilClosed();
  EXPECT_EQ(kernel->Log(), (Log{"open /dev/parport0", "PPEXCL", "PPCLAIM", "PPRELEASE", "close"}));
}

TEST_F(PpdevTest, LateFailedClaimIsClosedWithoutRelease) {
  kernel->HoldClaim();
  kernel->Fail(PPCLAIM, EINTR);
  auto port = PpdevPort::Open(kernel, "/dev/parport0", error, std::chrono::milliseconds(0));
  EXPECT_EQ(port, nullptr);
  kernel->LetClaimGo();
  kernel->WaitUntilClosed();
  EXPECT_EQ(kernel->Log(), (Log{"open /dev/parport0", "PPEXCL", "PPCLAIM", "close"}));
}

TEST(LinuxPpdevKernelTest, MissingNodeIsReportedAsNoSuchNode) {
  std::string error;
  auto port = PpdevPort::Open(LinuxPpdevKernel(), "/nonexistent/r5x/parport9", error);
  EXPECT_EQ(port, nullptr);
  EXPECT_NE(error.find("/nonexistent/r5x/parport9"), std::string::npos);
  EXPECT_NE(error.find("modprobe ppdev"), std::string::npos);
}

TEST(LinuxPpdevKernelTest, OrdinaryFileIsNotAPort) {
  std::string error;
  auto port = PpdevPort::Open(LinuxPpdevKernel(), "/dev/null", error);
  EXPECT_EQ(port, nullptr);
  EXPECT_NE(error.find("/dev/null"), std::string::npos);
  EXPECT_NE(error.find("not a parallel-port"), std::string::npos) << error;
}

}  // namespace
