#include "console/raw_keys.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace r5x {

namespace {
constexpr int kPollMs = 50;      // how soon a stop signal is noticed while waiting
constexpr int kSequenceMs = 30;  // the bytes of one key's sequence come closer than this
constexpr unsigned char kEsc = 0x1B;
}  // namespace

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
  // Keys typed and not read (the rest of an arrow key's sequence) are dropped, not left
  // for the shell.
  ::tcsetattr(fd_, TCSAFLUSH, &saved_);
  fd_ = -1;
}

// The bytes that follow an Esc at once (an arrow key's "[A"), read and dropped: the key is
// one key, Esc.
void RawKeys::DropSequence() {
  for (;;) {
    pollfd ready{fd_, POLLIN, 0};
    if (::poll(&ready, 1, kSequenceMs) <= 0) return;
    unsigned char byte = 0;
    if (::read(fd_, &byte, 1) <= 0) return;
  }
}

int RawKeys::Next() { return Wait(-1); }

int RawKeys::NextWithin(int ms) { return Wait(ms); }

int RawKeys::Wait(int ms) {
  int left = ms;
  for (;;) {
    if (ms >= 0 && left <= 0) return kNone;
    StopIfRequested();
    if (StopDeferred()) {
      TakeDeferredStop();
      return kResumed;
    }
    pollfd ready{fd_, POLLIN, 0};
    const int n = ::poll(&ready, 1, ms >= 0 ? std::min(kPollMs, left) : kPollMs);
    left -= kPollMs;  // about: a signal may end a poll early
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) continue;
    unsigned char key = 0;
    const ssize_t got = ::read(fd_, &key, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return -1;
    if (key == '\r' || key == '\n') return '\n';
    if (key == 0x7F || key == 0x08) return '\b';
    if (key == kEsc) DropSequence();
    return key;
  }
}

}  // namespace r5x
