// A stop signal in the middle of `write`: the adapter is left safe, the image holds what
// was programmed, the exit code is 128 + the signal and the message says where it stopped.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <map>
#include <string>
#include <thread>

#include "cli/job_fixture.h"

using namespace r5x;

namespace {

class JobSignal : public JobTest, public ::testing::WithParamInterface<int> {};

INSTANTIATE_TEST_SUITE_P(Signals, JobSignal, ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT),
                         [](const auto& info) { return std::to_string(info.param); });

TEST_P(JobSignal, StopsSafelyDuringProgramming) {
  std::vector<uint8_t> data(208);  // 13 records of 16
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i & 0x7F);
  std::string hex;
  for (size_t i = 0; i < data.size(); i += 16) {
    hex += HexRecord(static_cast<uint16_t>(i), {data.begin() + i, data.begin() + i + 16});
  }
  Put(File("fw.hex"), hex + ":00000001FF\n");
  const std::string errFile = File("stderr.txt");
  const std::vector<std::string> args{R5X_BINARY,
                                      "--simulate",
                                      "--image=" + File("chip.img"),
                                      "--trace=" + File("trace.log"),
                                      "--delay=4",
                                      "write",
                                      File("fw.hex")};
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(err, STDERR_FILENO);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  // Wait for the programming phase to be under way: the blank check has ended, and a
  // second after it the first bytes go in.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (Slurp(errFile).find("blank:") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1600));
  ASSERT_EQ(::kill(pid, GetParam()), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + GetParam());
  const std::string err = Slurp(errFile);
  const std::map<int, std::string> names{
      {SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGQUIT, "SIGQUIT"}};
  EXPECT_NE(err.find("r5x: write stopped by " + names.at(GetParam()) +
                     " during program; the adapter was made safe"),
            std::string::npos)
      << err;

  // The last latch values the board took: voltage off, ALE/PROG high, enables and data
  // drive off.
  FakePort replay;
  std::istringstream trace(Slurp(File("trace.log")));
  for (std::string line; std::getline(trace, line);) {
    std::istringstream words(line);
    std::string dir, reg, value;
    words >> dir >> reg >> value;
    if (dir == "out")
      replay.Out(reg == "data" ? 0 : 2, static_cast<uint8_t>(std::stoul(value, nullptr, 16)));
  }
  EXPECT_TRUE(replay.latch(1) & 0x40) << "programming voltage still on";
  EXPECT_TRUE(replay.latch(1) & 0x80) << "ALE/PROG low";
  EXPECT_TRUE(replay.latch(3) & 0x20) << "Enable A on";
  EXPECT_TRUE(replay.latch(4) & 0x08) << "data drive on";
  EXPECT_TRUE(replay.latch(4) & 0x40) << "Enable B on";

  // The image holds the bytes programmed before the stop and nothing else.
  const std::vector<uint8_t> chip = Image();
  ASSERT_EQ(chip.size(), 4096u);
  size_t programmed = 0;
  while (programmed < data.size() && chip[programmed] == data[programmed]) ++programmed;
  EXPECT_GT(programmed, 0u);
  EXPECT_LT(programmed, data.size()) << "the run was not cut short";
  for (size_t i = programmed + 1; i < chip.size(); ++i) ASSERT_EQ(chip[i], 0xFF) << i;
}

}  // namespace
