#pragma once
// A real printer port through the Linux ppdev driver (/dev/parportN). The port is
// claimed exclusively for the whole run and driven only in compatibility mode with the
// data lines forward: the three registers are written and read as raw values.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "port/parallel_port.h"

namespace r5x {

// The three kernel calls the back end makes, so tests can stand in for the kernel.
// Failures come back as negative error numbers (-ENOENT, ...), never through errno.
class PpdevKernel {
 public:
  virtual ~PpdevKernel() = default;
  // A file descriptor opened for reading and writing, or -errno.
  virtual int Open(const std::string& path) = 0;
  // 0, or -errno. `arg` is the request's argument (nullptr for PPCLAIM and the like).
  virtual int Ioctl(int fd, unsigned long request, void* arg) = 0;
  virtual void Close(int fd) = 0;
};

// The real kernel: open(2), ioctl(2), close(2).
std::shared_ptr<PpdevKernel> LinuxPpdevKernel();

// PPCLAIM sleeps while another program holds the port; past this the open gives up.
inline constexpr std::chrono::milliseconds kPpdevClaimTimeout{2000};

class PpdevPort : public ParallelPort {
 public:
  // Opens `device`, registers exclusively (PPEXCL), claims it (PPCLAIM) and writes the
  // idle control value 0x00 at once. On failure: nullptr, and `error` says in plain words
  // what went wrong with which device and how to fix it.
  static std::unique_ptr<PpdevPort> Open(
      std::shared_ptr<PpdevKernel> kernel, const std::string& device, std::string& error,
      std::chrono::milliseconds claimTimeout = kPpdevClaimTimeout);
  ~PpdevPort() override;  // PPRELEASE, then close
  PpdevPort(const PpdevPort&) = delete;
  PpdevPort& operator=(const PpdevPort&) = delete;

  void WriteData(uint8_t value) override;
  // Bit 5 (data direction on bidirectional ports) is always written 0: the adapter only
  // ever receives on the data lines.
  void WriteControl(uint8_t value) override;
  // 0xFF (the idle lines) when the kernel refuses the read.
  uint8_t ReadStatus() override;

  const std::string& device() const { return device_; }
  // The first register access the kernel refused, in plain words; "" while none was.
  const std::string& accessError() const { return accessError_; }

 private:
  PpdevPort(std::shared_ptr<PpdevKernel> kernel, std::string device, int fd);
  bool Access(unsigned long request, uint8_t& value, const char* what);

  std::shared_ptr<PpdevKernel> kernel_;
  std::string device_;
  int fd_;
  std::string accessError_;
};

}  // namespace r5x
