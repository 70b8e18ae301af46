#include "console/raw_keys.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "host/process.h"

namespace r5x {

namespace {
constexpr int kPollMs = 50;  // how soon a stop signal is noticed while waiting
}

bool RawKeys::Open(int fd) {
  if (::isatty(fd) != 1 || ::tcgetattr(fd, &saved_) != 0) return false;
  termios raw = saved_;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(fd, TCSANOW, &raw) != 0) return false;
  fd_ = fd;
  return true;
}

RawKeys::~RawKeys() { Restore(); }

void RawKeys::Restore() {
  if (fd_ < 0) return;
  ::tcsetattr(fd_, TCSANOW, &saved_);
  fd_ = -1;
}

int RawKeys::Next() {
  for (;;) {
    StopIfRequested();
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
