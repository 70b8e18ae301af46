#include "port/ppdev_port.h"

#include <fcntl.h>
#include <linux/ioctl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace r5x {

namespace {
constexpr uint8_t kIdleControl = 0x00;
constexpr uint8_t kDirectionBit = 0x20;
constexpr uint8_t kIdleStatus = 0xFF;

class LinuxKernel : public PpdevKernel {
 public:
  int Open(const std::string& path) override {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    return fd >= 0 ? fd : -errno;
  }
  int Ioctl(int fd, unsigned long request, void* arg) override {
    return ::ioctl(fd, request, arg) == 0 ? 0 : -errno;
  }
  void Close(int fd) override { ::close(fd); }
};

std::string Reason(int err) { return std::error_code(err, std::generic_category()).message(); }

// With PPEXCL the kernel refuses a claim at once (EBUSY, or ENXIO) while any other driver
// or program has the port: the printer driver lp, or another r5x.
const std::string kInUse =
    "the port is in use by another program (the printer driver lp, or another r5x)."
    " Close that program, or unload lp with 'rmmod lp' as root, and try again.";

std::string OpenFailure(const std::string& device, int err) {
  const std::string head = "cannot open " + device + ": ";
  switch (err) {
    case ENOENT:
      return head +
             "there is no such device node. Load the parallel-port driver with"
             " 'modprobe ppdev' as root, or check the --port device name.";
    case ENXIO:
    case ENODEV:
      return head +
             "no driver answers for it (the ppdev module is not loaded, or the port is"
             " gone). Load it with 'modprobe ppdev' as root.";
    case EACCES:
    case EPERM:
      return head +
             "permission denied. Add your user to the lp group"
             " ('usermod -aG lp USER' as root, with your user name for USER) and log in again.";
    case EBUSY:
      return head + kInUse;
    default:
      return head + Reason(err) + ". Check that it is a parallel-port (ppdev) device.";
  }
}

std::string ClaimFailure(const std::string& device, const char* step, int err) {
  const std::string head = "cannot claim " + device + ": ";
  switch (err) {
    case EBUSY:
    case ENXIO:
      return head + kInUse;
    case ENODEV:
      return head + "no port hardware answers behind it. Check that parport_pc is loaded.";
    case ENOTTY:
    case EINVAL:
      return head + "it is not a parallel-port (ppdev) device. Give a /dev/parportN device.";
    default:
      return head + step + " failed: " + Reason(err) + ".";
  }
}

std::string Duration(std::chrono::milliseconds timeout) {
  const auto ms = timeout.count();
  if (ms >= 1000 && ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
  return std::to_string(ms) + " ms";
}

std::string ClaimTimeout(const std::string& device, std::chrono::milliseconds timeout) {
  return "cannot claim " + device + ": another program holds the port (no answer within " +
         Duration(timeout) + "). Close that program and try again.";
}

// PPCLAIM may sleep for as long as another program keeps the port, and nothing can cut
// that sleep short from here, so the claim runs on a helper thread. When the wait gives
// up, the helper keeps the kernel alive, and releases and closes the descriptor itself
// once the claim finally returns: nothing is leaked and nobody waits forever.
struct ClaimJob {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  bool abandoned = false;
  int result = 0;
};

void RunClaim(std::shared_ptr<PpdevKernel> kernel, int fd, std::shared_ptr<ClaimJob> job) {
  const int result = kernel->Ioctl(fd, PPCLAIM, nullptr);
  bool abandoned = false;
  {
    std::lock_guard lock(job->mutex);
    job->finished = true;
    job->result = result;
    abandoned = job->abandoned;
  }
  job->done.notify_all();
  if (!abandoned) return;
  if (result == 0) kernel->Ioctl(fd, PPRELEASE, nullptr);
  kernel->Close(fd);
}

// 0 when claimed; -errno; or 1 when the wait timed out (the descriptor then belongs to
// the helper thread).
constexpr int kTimedOut = 1;
int ClaimWithin(const std::shared_ptr<PpdevKernel>& kernel, int fd,
                std::chrono::milliseconds timeout) {
  auto job = std::make_shared<ClaimJob>();
  std::thread helper;
  try {
    helper = std::thread(RunClaim, kernel, fd, job);
  } catch (const std::system_error& e) {
    return -e.code().value();  // no thread to spare: report it like a failed claim
  }
  std::unique_lock lock(job->mutex);
  if (!job->done.wait_for(lock, timeout, [&] { return job->finished; })) {
    job->abandoned = true;
    lock.unlock();
    helper.detach();
    return kTimedOut;
  }
  lock.unlock();
  helper.join();
  return job->result;
}
}  // namespace

std::shared_ptr<PpdevKernel> LinuxPpdevKernel() { return std::make_shared<LinuxKernel>(); }

std::unique_ptr<PpdevPort> PpdevPort::Open(std::shared_ptr<PpdevKernel> kernel,
                                           const std::string& device, std::string& error,
                                           std::chrono::milliseconds claimTimeout) {
  const int fd = kernel->Open(device);
  if (fd < 0) {
    error = OpenFailure(device, -fd);
    return nullptr;
  }
  if (const int rc = kernel->Ioctl(fd, PPEXCL, nullptr); rc != 0) {
    error = ClaimFailure(device, "PPEXCL", -rc);
    kernel->Close(fd);
    return nullptr;
  }
  const int claimed = ClaimWithin(kernel, fd, claimTimeout);
  if (claimed == kTimedOut) {
    error = ClaimTimeout(device, claimTimeout);
    return nullptr;
  }
  if (claimed != 0) {
    error = ClaimFailure(device, "PPCLAIM", -claimed);
    kernel->Close(fd);
    return nullptr;
  }
  // Claiming leaves the control register at 0x0C; the adapter's idle value is 0x00.
  uint8_t idle = kIdleControl;
  if (const int rc = kernel->Ioctl(fd, PPWCONTROL, &idle); rc != 0) {
    error = ClaimFailure(device, "Writing the control register", -rc);
    kernel->Ioctl(fd, PPRELEASE, nullptr);
    kernel->Close(fd);
    return nullptr;
  }
  error.clear();
  return std::unique_ptr<PpdevPort>(new PpdevPort(std::move(kernel), device, fd));
}

PpdevPort::PpdevPort(std::shared_ptr<PpdevKernel> kernel, std::string device, int fd)
    : kernel_(std::move(kernel)), device_(std::move(device)), fd_(fd) {}

PpdevPort::~PpdevPort() {
  kernel_->Ioctl(fd_, PPRELEASE, nullptr);
  kernel_->Close(fd_);
}

bool PpdevPort::Access(unsigned long request, uint8_t& value, const char* what) {
  const int rc = kernel_->Ioctl(fd_, request, &value);
  if (rc != 0 && accessError_.empty()) {
    accessError_ = device_ + ": " + what + " failed: " + Reason(-rc) + ".";
  }
  return rc == 0;
}

void PpdevPort::WriteData(uint8_t value) { Access(PPWDATA, value, "writing the data register"); }

void PpdevPort::WriteControl(uint8_t value) {
  uint8_t forward = value & static_cast<uint8_t>(~kDirectionBit);
  Access(PPWCONTROL, forward, "writing the control register");
}

uint8_t PpdevPort::ReadStatus() {
  uint8_t status = kIdleStatus;
  return Access(PPRSTATUS, status, "reading the status register") ? status : kIdleStatus;
}

}  // namespace r5x
