// Faults and job-control stops in the middle of `write`, through the real binary on the
// simulated boards: a fault switches the voltage and the enables off on every adapter,
// the trace holds it and the process dies of the signal; a stop from outside is taken
// only once every adapter is idle, and the job ends as usual after it goes on.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

#include "cli/job_fixture.h"

using namespace r5x;

namespace {

using namespace std::chrono_literals;

class JobFault : public JobTest {
 protected:
  // `write` in real time on one simulated AT89C52, or on a gang of `boards` of them.
  std::vector<std::string> WriteArgs(int boards) const {
    std::vector<std::string> args{"--simulate=at89c52"};
    if (boards == 0) args.push_back("--image=" + File("chip.img"));
    for (int i = 1; i <= boards; ++i) args.push_back("--image=" + File(Board(i)));
    for (const char* a : {"--delay=4", "--device=at89c52", "write"}) args.push_back(a);
    args.push_back(File("fw.bin"));
    args.push_back("--trace=" + File("trace.log"));
    return args;
  }
  static std::string Board(int i) { return "board" + std::to_string(i) + ".img"; }

  void Start(int boards) {
    pid = Spawn(WriteArgs(boards), File("stderr.txt"));
    ASSERT_GT(pid, 0);
  }
  // Until standard error holds every text (the phase lines), or a minute has passed.
  bool WaitForErr(const std::vector<std::string>& texts) const {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string err = Slurp(File("stderr.txt"));
      bool all = true;
      for (const std::string& text : texts) all = all && err.find(text) != std::string::npos;
      if (all) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  int Wait(int options = 0) const {
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, options), pid);
    return status;
  }
  void TearDown() override {
    if (pid > 0 && ::kill(pid, 0) == 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    JobTest::TearDown();
  }

  // The erase pulse, then one for each byte programmed.
  static size_t BytesProgrammed(const std::string& trace) {
    const size_t pulses = PulsesOf(trace).size();
    return pulses > 0 ? pulses - 1 : 0;
  }

  // The chip's bytes that match the file, from the start.
  static size_t BytesIn(const std::vector<uint8_t>& data, const std::string& imagePath) {
    const std::string image = Slurp(imagePath);
    size_t n = 0;
    while (n < data.size() && n < image.size() && static_cast<uint8_t>(image[n]) == data[n]) ++n;
    return n;
  }

  // After a fault the trace is written out whole: it ends with a whole line, and shows
  // every byte the chip holds (the image follows the chip as it changes) programmed.
  static void ExpectTraceComplete(const std::string& trace, const std::string& portTrace,
                                  const std::vector<uint8_t>& data, const std::string& image,
                                  const std::string& who = "") {
    ASSERT_FALSE(trace.empty()) << who;
    EXPECT_EQ(trace.back(), '\n') << who << "the trace ends in the middle of a line";
    const size_t programmed = BytesIn(data, image);
    EXPECT_GT(programmed, 0u) << who;
    EXPECT_LT(programmed, data.size()) << who << "the run was not cut short";
    EXPECT_GE(BytesProgrammed(portTrace), programmed) << who << "the last accesses are missing";
  }

  pid_t pid = -1;
};

const std::vector<std::string> kGangBlanks{"lpt1: blank:", "lpt2: blank:", "lpt3: blank:"};

class JobFaultSignal : public JobFault, public ::testing::WithParamInterface<int> {};

INSTANTIATE_TEST_SUITE_P(Faults, JobFaultSignal, ::testing::Values(SIGSEGV, SIGABRT, SIGBUS),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

TEST_P(JobFaultSignal, MidWriteSwitchesTheAdapterOffAndDiesOfTheSignal) {
  const std::vector<uint8_t> data = PutFirmware(400);
  Start(0);
  // Past the blank check the program phase waits a second, then the bytes go in.
  ASSERT_TRUE(WaitForErr({"blank:"})) << Slurp(File("stderr.txt"));
  std::this_thread::sleep_for(1600ms);
  ASSERT_EQ(::kill(pid, GetParam()), 0);
  const int status = Wait();
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), GetParam());
  const std::string trace = Slurp(File("trace.log"));
  ExpectAdapterSafe(ReplayTrace(trace));
  ExpectTraceComplete(trace, trace, data, File("chip.img"));
}

TEST_P(JobFaultSignal, MidGangWriteSwitchesEveryAdapterOffAndDiesOfTheSignal) {
  const std::vector<uint8_t> data = PutFirmware(512);
  Start(3);
  ASSERT_TRUE(WaitForErr(kGangBlanks)) << Slurp(File("stderr.txt"));
  std::this_thread::sleep_for(1600ms);
  ASSERT_EQ(::kill(pid, GetParam()), 0);
  const int status = Wait();
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), GetParam());
  const std::string trace = Slurp(File("trace.log"));
  const auto boards = ReplayByPort(trace);
  ASSERT_EQ(boards.size(), 3u) << trace.substr(trace.size() > 2000 ? trace.size() - 2000 : 0);
  for (const auto& [name, replay] : boards) ExpectAdapterSafe(replay, name + ": ");
  const auto ports = TraceByPort(trace);
  for (int i = 1; i <= 3; ++i) {
    const std::string name = "lpt" + std::to_string(i);
    ExpectTraceComplete(trace, ports.at(name), data, File(Board(i)), name + ": ");
  }
}

// A stop from outside during the program phase waits for the phase to end: while the
// process is stopped the trace is complete, every byte is in and the adapter is off; once
// continued, the job verifies and ends with exit code 0.
TEST_F(JobFault, OutsideStopMidWriteIsTakenAfterTheOperation) {
  const std::vector<uint8_t> data = PutFirmware(160);
  Start(0);
  ASSERT_TRUE(WaitForErr({"blank:"})) << Slurp(File("stderr.txt"));
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(::kill(pid, SIGTSTP), 0);
  const int stopped = Wait(WUNTRACED);
  ASSERT_TRUE(WIFSTOPPED(stopped));
  const std::string trace = Slurp(File("trace.log"));
  EXPECT_EQ(BytesProgrammed(trace), data.size()) << "stopped in the middle of programming";
  ExpectAdapterSafe(ReplayTrace(trace));
  EXPECT_NE(Slurp(File("stderr.txt")).find("program:"), std::string::npos);
  EXPECT_EQ(Slurp(File("stderr.txt")).find("verify:"), std::string::npos);

  ASSERT_EQ(::kill(pid, SIGCONT), 0);
  const int status = Wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << Slurp(File("stderr.txt"));
  const std::vector<uint8_t> chip = Image();
  ASSERT_EQ(chip.size(), 8192u);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), chip.begin()));
}

// In a gang the stop waits until every port has ended its phase.
TEST_F(JobFault, OutsideStopMidGangWriteIsTakenWhenEveryPortIsIdle) {
  const std::vector<uint8_t> data = PutFirmware(160);
  Start(3);
  ASSERT_TRUE(WaitForErr(kGangBlanks)) << Slurp(File("stderr.txt"));
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(::kill(pid, SIGTSTP), 0);
  const int stopped = Wait(WUNTRACED);
  ASSERT_TRUE(WIFSTOPPED(stopped));
  const std::string trace = Slurp(File("trace.log"));
  const auto ports = TraceByPort(trace);
  ASSERT_EQ(ports.size(), 3u);
  for (const auto& [name, lines] : ports) {
    EXPECT_EQ(BytesProgrammed(lines), data.size()) << name << ": stopped while programming";
    ExpectAdapterSafe(ReplayTrace(lines), name + ": ");
  }

  ASSERT_EQ(::kill(pid, SIGCONT), 0);
  const int status = Wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << Slurp(File("stderr.txt"));
  for (int i = 1; i <= 3; ++i) {
    const std::string bytes = Slurp(File(Board(i)));
    const std::vector<uint8_t> image(bytes.begin(), bytes.end());
    ASSERT_EQ(image.size(), 8192u) << i;
    EXPECT_TRUE(std::equal(data.begin(), data.end(), image.begin())) << "board " << i;
  }
}

}  // namespace
