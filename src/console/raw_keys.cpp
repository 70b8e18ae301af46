#include "console/raw_keys.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace r5x {

namespace {
constexpr int kPollMs = 50;  // how soon a stop signal is noticed while waiting
}

bool RawKeys::Open(int fd) {
  if (::isatty(fd) != 1 || ::tcgetattr(fd, &saved_) != 0) return false;
  raw_ = saved_;
  raw_.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw_.c_cc[VMIN] = 1;
  raw_.c_cc[VTIME] = 0;
  faultRestore_ = {fd, saved_};
  faultAction_ = HoldFaultAction(FaultStage::Terminal, RestoreAfterFault, &faultRestore_);
  if (::tcsetattr(fd, TCSANOW, &raw_) != 0) {
    faultAction_.Release();
    return false;
  }
  fd_ = fd;
  pauseActions_ = HoldPauseActions(
      PauseStage::Terminal, [this] { ::tcsetattr(fd_, TCSANOW, &saved_); },
      [this] {
        StopUntilForeground();
        ::tcsetattr(fd_, TCSANOW, &raw_);
      });
  return true;
}

RawKeys::~RawKeys() { Restore(); }

void RawKeys::RestoreAfterFault(void* context) {
  const auto& restore = *static_cast<const FaultRestore*>(context);
  ::tcsetattr(restore.fd, TCSANOW, &restore.saved);
}

void RawKeys::Restore() {
  if (fd_ < 0) return;
  pauseActions_.Release();
  faultAction_.Release();
  ::tcsetattr(fd_, TCSANOW, &saved_);
  fd_ = -1;
}

int RawKeys::Next() {
  for (;;) {
    StopIfRequested();
    if (StopDeferred()) {
      TakeDeferredStop();
      return kResumed;
    }
    pollfd ready{fd_, POLLIN, 0};
    const int n = ::poll(&ready, 1, kPollMs);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) continue;
    unsigned char key = 0;
    const ssize_t got = ::read(fd_, &key, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return -1;
    if (key == '\r' || key == '\n') return '\n';
    if (key == 0x7F || key == 0x08) return '\b';
    return key;
  }
}

}  // namespace r5x
