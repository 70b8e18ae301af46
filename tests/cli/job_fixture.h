#pragma once
// Runs the real r5x binary for command-line jobs on the simulated board, in a scratch
// folder, and reads back what it left: the chip image, the lock bits, the trace.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/fake_port.h"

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
