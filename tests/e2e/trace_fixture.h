#pragma once
// Helpers of the trace tests that run the real binary by hand: start it with chosen
// standard streams and limits, wait for it with a deadline, replay a trace into the
// latches and check the safe state, and a firmware file that programs every byte.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <chrono>
#include <csignal>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/r5x_terminal.h"
#include "records/latch_decoder.h"

namespace trace_test {

using Clock = std::chrono::steady_clock;

// Standard input from `input` (or /dev/null), and `fileLimit` (bytes) as the file-size
// limit (ulimit -f).
struct SpawnIo {
  int input = -1;
  std::optional<rlim_t> fileLimit;
};

// r5x started with `args`, its standard output and error into `output`.
inline pid_t Spawn(const std::vector<std::string>& args, const std::string& output,
                   const SpawnIo& io = SpawnIo{-1, std::nullopt}) {
  std::vector<std::string> words = R5x(args);
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::setpgid(0, 0);  // a job of its own, as a job-control shell starts one: its stop is taken
  if (io.fileLimit) {
    const rlimit limit{*io.fileLimit, *io.fileLimit};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  const int in = io.input >= 0 ? io.input : ::open("/dev/null", O_RDONLY);
  const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(in, STDIN_FILENO);
  ::dup2(out, STDOUT_FILENO);
  ::dup2(out, STDERR_FILENO);
  ::execv(argv[0], argv.data());
  ::_exit(127);
}

// The exit code (128 + signal for a signal), or nothing if it has not ended by `deadline`.
inline std::optional<int> WaitUntil(pid_t pid, Clock::time_point deadline) {
  for (;;) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

inline void KillAndReap(pid_t pid) {
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

inline std::string FileText(const std::string& path) {
  const std::vector<uint8_t> bytes = ReadBytes(path);
  return {bytes.begin(), bytes.end()};
}

// The latch values the board holds after the port writes of a trace: a latch takes the
// data register when control bit 2 rises while its address stands on the control register.
inline std::array<int, 5> LatchesAfter(const std::string& trace) {
  std::array<int, 5> latch{-1, -1, -1, -1, -1};
  int data = 0, control = 0;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream in(line);
    std::string dir, reg, value;
    in >> dir >> reg >> value;
    int v = 0;
    const auto parsed = std::from_chars(value.data(), value.data() + value.size(), v, 16);
    if (dir != "out" || value.empty() || parsed.ec != std::errc{}) continue;
    if (reg == "data") data = v;
    if (reg != "control") continue;
    const int k = r5x::ClockedLatch(static_cast<uint8_t>(control), static_cast<uint8_t>(v));
    if (k != 0) latch[static_cast<size_t>(k - 1)] = data;
    control = v;
  }
  return latch;
}

// Latch 1: bit 6 high is the programming voltage off, bit 7 ALE/PROG; latch 3 bit 5 high
// is Enable A off; latch 4 bit 3 high releases the data lines, bit 6 high is Enable B off.
inline void ExpectSafe(const std::array<int, 5>& latch) {
  ASSERT_GE(latch[0], 0);
  ASSERT_GE(latch[2], 0);
  ASSERT_GE(latch[3], 0);
  EXPECT_TRUE(latch[0] & 0x40) << "programming voltage still on";
  EXPECT_TRUE(latch[0] & 0x80) << "ALE/PROG low";
  EXPECT_TRUE(latch[2] & 0x20) << "Enable A on";
  EXPECT_TRUE(latch[3] & 0x08) << "data still driven";
  EXPECT_TRUE(latch[3] & 0x40) << "Enable B on";
}

// Firmware without an FF byte: every byte is programmed, in real time for seconds.
inline void WriteFirmware(const std::string& path, size_t size = 4096) {
  const std::vector<uint8_t> data = PatternBytes(size, 7, 3);
  std::string text(data.begin(), data.end());
  for (char& c : text) c = c == '\xFF' ? '\x01' : c;
  WriteText(path, text);
}

}  // namespace trace_test
