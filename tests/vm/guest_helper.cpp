// Runs inside the test guest, next to r5x. Two jobs:
//
//   r5x_vm_helper mark N
//       writes N to the printer port's last I/O address (0x37F), which QEMU logs but
//       which has no register behind it: a boundary between cases in QEMU's trace.
//   r5x_vm_helper run [--uid=N] [--pty] [--step=STEP]... -- COMMAND ARG...
//       runs COMMAND (as user N; on a new pseudo-terminal of 80 x 24 with --pty, driven
//       by the steps) and prints "exit=CODE ms=MILLISECONDS" (CODE is 128 + the signal
//       when the command was killed by one).
//
// Steps, in order, while the terminal's output is drained:
//   quiet:MS        until the command has written nothing for MS ms (10 s at most)
//   send:BYTES      types BYTES (\e, \r, \n and \\ are escapes)
//   touch:FILE      creates FILE (tells the guest's script that a point was reached)
//   waitfile:FILE   until FILE exists
//   waitsize:FILE:N until FILE holds at least N bytes
//   signal:N        sends signal N to the command

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;
constexpr off_t kMarkAddress = 0x37F;
constexpr auto kStepLimit = std::chrono::seconds(10);
constexpr auto kExitLimit = std::chrono::seconds(20);

long MsSince(Clock::time_point start) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

int Mark(const char* value) {
  const int fd = ::open("/dev/port", O_WRONLY);
  const auto byte = static_cast<unsigned char>(std::strtoul(value, nullptr, 0));
  if (fd < 0 || ::pwrite(fd, &byte, 1, kMarkAddress) != 1) {
    std::perror("mark: /dev/port");
    return 1;
  }
  ::close(fd);
  return 0;
}

std::string Unescape(const std::string& text) {
  std::string bytes;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      bytes += text[i];
      continue;
    }
    const char c = text[++i];
    bytes += c == 'e' ? '\x1b' : c == 'r' ? '\r' : c == 'n' ? '\n' : c;
  }
  return bytes;
}

off_t FileSize(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

struct Child {
  pid_t pid = -1;
  int master = -1;  // the terminal's other end, with --pty
  std::optional<int> code;
};

// Reads what the command wrote on its terminal (nothing is kept) for up to `ms`; tells
// whether anything came.
bool Drain(Child& child, int ms) {
  if (child.master < 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return false;
  }
  pollfd output{child.master, POLLIN, 0};
  if (::poll(&output, 1, ms) <= 0) return false;
  char buffer[4096];
  return ::read(child.master, buffer, sizeof buffer) > 0;
}

bool Reap(Child& child, int flags) {
  if (child.code) return true;
  int status = 0;
  if (::waitpid(child.pid, &status, flags) != child.pid) return false;
  child.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return true;
}

template <typename Done>
bool DrainUntil(Child& child, Done done) {
  const auto start = Clock::now();
  while (!done()) {
    if (Clock::now() - start > kStepLimit || Reap(child, WNOHANG)) return false;
    Drain(child, 20);
  }
  return true;
}

bool WaitQuiet(Child& child, int ms) {
  const auto start = Clock::now();
  auto lastOutput = Clock::now();
  while (Clock::now() - lastOutput < std::chrono::milliseconds(ms)) {
    if (Clock::now() - start > kStepLimit || Reap(child, WNOHANG)) return false;
    if (Drain(child, 20)) lastOutput = Clock::now();
  }
  return true;
}

bool Step(Child& child, const std::string& step) {
  const size_t colon = step.find(':');
  const std::string verb = step.substr(0, colon);
  const std::string arg = colon == std::string::npos ? "" : step.substr(colon + 1);
  if (verb == "quiet") return WaitQuiet(child, std::atoi(arg.c_str()));
  if (verb == "send") {
    const std::string bytes = Unescape(arg);
    return ::write(child.master, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }
  if (verb == "touch") {
    const int fd = ::open(arg.c_str(), O_WRONLY | O_CREAT, 0644);
    if (fd >= 0) ::close(fd);
    return fd >= 0;
  }
  if (verb == "waitfile") return DrainUntil(child, [&] { return FileSize(arg) >= 0; });
  if (verb == "waitsize") {
    const size_t at = arg.rfind(':');
    const std::string file = arg.substr(0, at);
    const off_t size = std::atol(arg.substr(at + 1).c_str());
    return DrainUntil(child, [&] { return FileSize(file) >= size; });
  }
  if (verb == "signal") return ::kill(child.pid, std::atoi(arg.c_str())) == 0;
  std::fprintf(stderr, "run: unknown step %s\n", step.c_str());
  return false;
}

void StartCommand(Child& child, bool pty, int uid, char** argv) {
  if (pty) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 80;
    child.pid = ::forkpty(&child.master, nullptr, nullptr, &size);
  } else {
    child.pid = ::fork();
  }
  if (child.pid != 0) return;
  if (uid >= 0 && (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0)) {
    std::perror("run: cannot change the user");
    std::_Exit(126);
  }
  ::execv(argv[0], argv);
  std::perror("run: exec");
  std::_Exit(127);
}

int Run(int argc, char** argv) {
  bool pty = false;
  int uid = -1;
  std::vector<std::string> steps;
  int i = 0;
  for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    const std::string arg = argv[i];
    if (arg == "--pty") pty = true;
    if (arg.rfind("--uid=", 0) == 0) uid = std::atoi(arg.c_str() + 6);
    if (arg.rfind("--step=", 0) == 0) steps.push_back(arg.substr(7));
  }
  if (i + 1 >= argc) {
    std::fputs("usage: r5x_vm_helper run [--uid=N] [--pty] [--step=STEP]... -- COMMAND...\n",
               stderr);
    return 2;
  }
  const auto start = Clock::now();
  Child child;
  StartCommand(child, pty, uid, argv + i + 1);
  if (child.pid < 0) {
    std::perror("run: fork");
    return 1;
  }
  for (const std::string& step : steps) {
    if (!Step(child, step)) {
      std::fprintf(stderr, "run: step %s did not complete\n", step.c_str());
      break;
    }
  }
  while (!Reap(child, WNOHANG)) {
    if (Clock::now() - start > kExitLimit) ::kill(child.pid, SIGKILL);
    Drain(child, 20);
  }
  std::printf("exit=%d ms=%ld\n", *child.code, MsSince(start));
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "mark") == 0) return Mark(argv[2]);
  if (argc >= 2 && std::strcmp(argv[1], "run") == 0) return Run(argc - 2, argv + 2);
  std::fputs("usage: r5x_vm_helper mark N | run ... -- COMMAND...\n", stderr);
  return 2;
}
