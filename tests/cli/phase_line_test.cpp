// The line each phase leaves when standard error is no terminal says what the phase did:
// the bytes programmed or compared and, where it ended short, the address.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <regex>
#include <thread>

#include "cli/job_fixture.h"

using namespace r5x;

namespace {

class PhaseLine : public JobTest {
 protected:
  // The line of `phase` in the job's standard error, its time cut off.
  static std::string LineOf(const std::string& err, const std::string& phase) {
    const std::string lines = "\n" + err;
    const size_t at = lines.find("\n" + phase + ": ");
    if (at == std::string::npos) return "";
    const std::string line = lines.substr(at + 1, lines.find('\n', at + 1) - at - 1);
    return line.substr(0, line.rfind(", "));
  }
};

TEST_F(PhaseLine, SaysWhatEveryPhaseOfAGoodWriteDid) {
  const std::vector<uint8_t> data = PutFirmware(300);
  const JobRun run = Sim("at89c51", "write " + File("fw.bin"));
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(LineOf(run.err, "erase"), "erase: erase pulse applied");
  EXPECT_EQ(LineOf(run.err, "blank"), "blank: 4096 bytes blank");
  EXPECT_EQ(LineOf(run.err, "program"), "program: 300 bytes programmed");
  EXPECT_EQ(LineOf(run.err, "verify"), "verify: 4096 bytes compared");  // the whole chip
}

// --no-erase over a chip that already holds other bytes: the first five cells are erased
// and take the file's bytes, the sixth (00) cannot become A5 (bytes, not text).
TEST_F(PhaseLine, CountsOnlyWhatProgrammedBeforeAFailure) {
  std::vector<uint8_t> chip(4096, 0x00);
  std::fill(chip.begin(), chip.begin() + 5, 0xFF);
  PutImage(chip);
  Put(File("fw.bin"), std::string(2048, '\xA5'));
  const JobRun run = Sim("at89c51", "--no-erase write " + File("fw.bin"));
  EXPECT_EQ(run.code, 1) << run.err;
  EXPECT_EQ(LineOf(run.err, "program"), "program: 5 bytes programmed, stopped at 0005") << run.err;
  EXPECT_EQ(run.err.find("verify: "), std::string::npos) << run.err;
}

TEST_F(PhaseLine, BlankTellsWhereItStoppedAndVerifyWhatItRead) {
  std::vector<uint8_t> chip(4096, 0xFF);
  chip[0x0123] = 0x5A;
  PutImage(chip);
  JobRun run = Sim("at89c51", "blank");
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(LineOf(run.err, "blank"), "blank: 291 bytes blank, not blank at 0123") << run.err;

  // The verify command reads the whole range, then lists the differences.
  Put(File("fw.bin"), std::string(0x200, '\x11'));
  run = Sim("at89c51", "--range=0000-01FF verify " + File("fw.bin"));
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(LineOf(run.err, "verify"), "verify: 512 bytes read") << run.err;
}

// A stop signal in the middle of programming: the line counts the bytes programmed before
// the one in progress and names that one; the image holds those bytes.
TEST_F(PhaseLine, AfterAStopSignalMidProgram) {
  const std::vector<uint8_t> data = PutFirmware(208);
  const std::string errFile = File("stderr.txt");
  const pid_t pid = Spawn(
      {"--simulate", "--image=" + File("chip.img"), "--delay=4", "write", File("fw.bin")}, errFile);
  ASSERT_GT(pid, 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (Slurp(errFile).find("blank:") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // 1.1 s of start-up waits, then 8 ms a byte: some tens of bytes in.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM);
  const std::string err = Slurp(errFile);
  const std::string line = LineOf(err, "program");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(line, match,
                               std::regex("program: ([0-9]+) bytes programmed, stopped at "
                                          "([0-9A-F]{4})")))
      << err;
  const unsigned programmed = std::stoul(match[1]);
  const unsigned at = std::stoul(match[2], nullptr, 16);
  EXPECT_EQ(programmed, at);  // every byte from 0000 is the file's
  EXPECT_GT(programmed, 0u);
  EXPECT_LT(programmed, 208u);
  EXPECT_LT(err.find(line), err.find("r5x: write stopped by SIGTERM during program")) << err;
  const std::vector<uint8_t> image = Image();
  ASSERT_EQ(image.size(), 4096u);
  for (unsigned a = 0; a < programmed; ++a) ASSERT_EQ(image[a], data[a]) << a;
  for (unsigned a = at + 1; a < 208; ++a) ASSERT_EQ(image[a], 0xFF) << a;
}

}  // namespace
