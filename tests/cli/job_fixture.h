#pragma once
// Runs the real r5x binary for command-line jobs on the simulated board, in a scratch
// folder, and reads back what it left: the chip image, the lock bits, the trace.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/fake_port.h"

using namespace r5x;

// Replaces this (forked) process with r5x and its arguments; exit code 127 when it cannot.
// It runs in a process group of its own, as a shell with job control starts a job: with
// this test its parent, in another group of the same session, the group is not orphaned
// and a job-control stop is taken however the tests themselves were started (a process
// made a session of its own with setsid() first stays in it).
[[noreturn]] inline void ExecR5x(const std::vector<std::string>& args) {
  ::setpgid(0, 0);
  std::vector<std::string> all{R5X_BINARY};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (const std::string& a : all) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv(argv[0], argv.data());
  ::_exit(127);
}

struct JobRun {
  int code = -1;
  std::string out;
  std::string err;
};

class JobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    dir_ = std::filesystem::temp_directory_path() /
           ("r5x-job-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string File(const std::string& name) const { return (dir_ / name).string(); }

  // A binary file of `size` bytes from address 0 without FF, so every byte programs.
  std::vector<uint8_t> PutFirmware(size_t size) const {
    std::vector<uint8_t> data(size);
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>((i * 7 + 1) % 0xFF);
    Put(File("fw.bin"), std::string(data.begin(), data.end()));
    return data;
  }

  // r5x with the arguments, standard output and standard error kept apart.
  JobRun Run(const std::string& args) const {
    const std::string errFile = File("stderr.txt");
    const std::string command =
        std::string(R5X_BINARY) + " " + args + " 2>" + errFile + " </dev/null";
    JobRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
    const int status = pclose(pipe);
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.err = Slurp(errFile);
    return run;
  }

  // A job on the simulated board with `chip` in the socket, its flash in chip.img and every
  // port access in trace.log.
  JobRun Sim(const std::string& chip, const std::string& args) const {
    return Run("--simulate=" + chip + " --instant --image=" + File("chip.img") +
               " --trace=" + File("trace.log") + " --delay=0 " + args);
  }

  static std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void Put(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
  }
  std::vector<uint8_t> Image() const {
    const std::string bytes = Slurp(File("chip.img"));
    return {bytes.begin(), bytes.end()};
  }
  void PutImage(const std::vector<uint8_t>& bytes) const {
    Put(File("chip.img"), std::string(bytes.begin(), bytes.end()));
  }
  static std::vector<uint8_t> Erased(size_t size) { return std::vector<uint8_t>(size, 0xFF); }

  // The real binary started with `args` (after the program name), standard error into
  // `errFile`, standard input empty; no core file is left when it dies of a fault.
  static pid_t Spawn(const std::vector<std::string>& args, const std::string& errFile) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    ::dup2(::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDERR_FILENO);
    ::dup2(::open("/dev/null", O_RDONLY), STDIN_FILENO);
    ExecR5x(args);
  }

  // Every ALE/PROG pulse the trace shows, replayed from the board's power-up latches.
  std::vector<ProgPulse> Pulses() const { return PulsesOf(Slurp(File("trace.log"))); }
  static std::vector<ProgPulse> PulsesOf(const std::string& trace) {
    FakePort port;
    std::istringstream in(trace);
    for (std::string line; std::getline(in, line);) {
      std::istringstream words(line);
      std::string dir, reg, value;
      words >> dir >> reg >> value;
      if (dir == "wait") port.NoteWait(static_cast<unsigned>(std::stoul(reg)));
      if (dir != "out") continue;
      const auto v = static_cast<uint8_t>(std::stoul(value, nullptr, 16));
      port.Out(reg == "data" ? 0 : 2, v);
    }
    return ProgPulses({0xF7, 0xFF, 0x77, 0xFF, 0xFF}, port.captures());
  }

  std::filesystem::path dir_;
};

// The last latch values the board took, replayed from the port writes of a trace.
inline FakePort ReplayTrace(const std::string& trace) {
  FakePort replay;
  std::istringstream in(trace);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string dir, reg, value;
    words >> dir >> reg >> value;
    if (dir == "out") {
      replay.Out(reg == "data" ? 0 : 2, static_cast<uint8_t>(std::stoul(value, nullptr, 16)));
    }
  }
  return replay;
}

// The lines of a gang's trace by port ("lpt2 out data 5A"), each without its port's name.
inline std::map<std::string, std::string> TraceByPort(const std::string& trace) {
  std::map<std::string, std::string> ports;
  std::istringstream in(trace);
  for (std::string line; std::getline(in, line);) {
    const size_t blank = line.find(' ');
    if (blank != std::string::npos) ports[line.substr(0, blank)] += line.substr(blank + 1) + "\n";
  }
  return ports;
}

// The last latch values each port's board took, replayed from its lines of the trace.
inline std::map<std::string, FakePort> ReplayByPort(const std::string& trace) {
  std::map<std::string, FakePort> boards;
  for (const auto& [port, lines] : TraceByPort(trace)) boards[port] = ReplayTrace(lines);
  return boards;
}

// The adapter as the last latch writes left it: programming voltage off, ALE/PROG high,
// both enables and the data drive off.
inline void ExpectAdapterSafe(const FakePort& replay, const std::string& who = "") {
  EXPECT_TRUE(replay.latch(1) & 0x40) << who << "programming voltage still on";
  EXPECT_TRUE(replay.latch(1) & 0x80) << who << "ALE/PROG low";
  EXPECT_TRUE(replay.latch(3) & 0x20) << who << "Enable A on";
  EXPECT_TRUE(replay.latch(4) & 0x08) << who << "data drive on";
  EXPECT_TRUE(replay.latch(4) & 0x40) << who << "Enable B on";
}

// Intel HEX text of `bytes` at `start`, 16 a record, with the end record.
inline std::string HexRecord(uint16_t address, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> r{static_cast<uint8_t>(data.size()), static_cast<uint8_t>(address >> 8),
                         static_cast<uint8_t>(address), 0};
  r.insert(r.end(), data.begin(), data.end());
  unsigned sum = 0;
  for (uint8_t b : r) sum += b;
  r.push_back(static_cast<uint8_t>(-sum));
  std::string line = ":";
  char hex[3];
  for (uint8_t b : r) {
    std::snprintf(hex, sizeof hex, "%02X", b);
    line += hex;
  }
  return line + "\n";
}
