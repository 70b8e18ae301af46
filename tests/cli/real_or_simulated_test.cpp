// A job runs on a real port or, only when asked, on the simulated board, and every verdict
// says which. The port nodes are looked for in an empty folder (R5X_PORT_PREFIX), so no
// case here can reach a port of the machine the tests run on.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/job_fixture.h"

namespace {

class RealOrSimulated : public JobTest {
 protected:
  void SetUp() override {
    JobTest::SetUp();
    std::filesystem::create_directories(dir_ / "dev");
    ::setenv("R5X_PORT_PREFIX", File("dev/parport").c_str(), 1);
    PutFirmware(64);
  }
  void TearDown() override {
    ::unsetenv("R5X_PORT_PREFIX");
    JobTest::TearDown();
  }
  // The first line of a text.
  // The verdict's line: the first, after the line that says which format a file was read as.
  static std::string FirstLine(const std::string& text) {
    std::string rest = text;
    for (const char* format : {": binary, ", ": Intel HEX, ", ": Motorola S-record, "}) {
      const size_t end = rest.find('\n');
      if (rest.substr(0, end).find(format) != std::string::npos) rest = rest.substr(end + 1);
    }
    return rest.substr(0, rest.find('\n'));
  }
  static bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
  }
};

// Without --simulate and without a port nothing runs: exit 4, what to check, nothing
// claimed on standard output, and no file touched (the trace, the file of a read).
TEST_F(RealOrSimulated, NoPortWithoutSimulateFailsWithTheChecklist) {
  const std::string fw = File("fw.bin");
  for (const std::string& job : std::vector<std::string>{
           "id", "blank", "erase", "read " + File("out.bin"), "verify " + fw, "write " + fw,
           "lock 1", "--repeat write " + fw, "--log=" + File("batch.jsonl") + " write " + fw,
           "--device=at89c52 --json write " + fw}) {
    const JobRun run = Run("--instant --trace=" + File("trace.log") + " " + job);
    EXPECT_EQ(run.code, 4) << job << "\n" << run.err;
    // With --json the refusal is the one object on standard output.
    const bool json = job.find("--json") != std::string::npos;
    EXPECT_EQ(run.out.empty(), !json) << job << "\n" << run.out;
    if (json) {
      EXPECT_NE(run.out.find("\"result\":\"failed\""), std::string::npos) << run.out;
    }
    for (const std::string& part : std::vector<std::string>{
             "no parallel port", File("dev/parport0"), File("dev/parport1"), File("dev/parport2"),
             "nothing was done", "modprobe ppdev", "parport_pc", "lp group", "rmmod lp",
             "USB-to-parallel printer cable", "PCI and PCIe parallel cards", "--simulate"}) {
      EXPECT_NE(run.err.find(part), std::string::npos) << job << ": no '" << part << "' in\n"
                                                       << run.err;
    }
    EXPECT_EQ(run.err.find(" ok"), std::string::npos) << job << "\n" << run.err;
    EXPECT_FALSE(std::filesystem::exists(File("trace.log"))) << job;
    EXPECT_FALSE(std::filesystem::exists(File("out.bin"))) << job;
    EXPECT_FALSE(std::filesystem::exists(File("batch.jsonl"))) << job;
  }
}

// info reads a file only: it needs no port.
TEST_F(RealOrSimulated, InfoNeedsNoPort) {
  const JobRun run = Run("info " + File("fw.bin"));
  EXPECT_EQ(run.code, 0) << run.err;
}

// --image and --sim-signature are the simulated board's: each implies --simulate, and so
// does --simulate itself before the command (its chip comes only after "=").
TEST_F(RealOrSimulated, SimulationOptionsImplySimulate) {
  const std::string image = File("chip.img"), fw = File("fw.bin");
  struct Case {
    std::string options;
    const char* verdictStart;
  };
  const Case cases[] = {
      {"--image=" + image + " write " + fw,
       "write: 64 bytes programmed 0000-003F, verify ok (compared 0000-0FFF), "},
      {"--sim-signature=1E52FF id", "1E 52 FF  AT89C52 (12 V programming)"},
      {"--sim-signature=1E5205 id", "1E 52 05  AT89C52 (5 V programming)"},
      {"--simulate write " + fw,
       "write: 64 bytes programmed 0000-003F, verify ok (compared 0000-0FFF), "},
      {"--simulate=at89c52 id", "1E 52 FF  AT89C52 (12 V programming)"},
  };
  for (const Case& c : cases) {
    const JobRun run = Run("--instant --delay=0 " + c.options);
    EXPECT_EQ(run.code, 0) << c.options << "\n" << run.err;
    EXPECT_EQ(FirstLine(run.out).rfind(c.verdictStart, 0), 0u) << c.options << "\n" << run.out;
    EXPECT_TRUE(EndsWith(run.out, ", on the simulated board\n")) << c.options << "\n" << run.out;
  }
  const std::vector<uint8_t> chip = Image();
  ASSERT_EQ(chip.size(), 4096u);  // the --image case kept its chip
  EXPECT_EQ(chip[1], static_cast<uint8_t>(8));
}

// Every verdict on the chip, good or bad, ends its first line with what the job ran on.
TEST_F(RealOrSimulated, EveryVerdictNamesTheSimulatedBoard) {
  const std::string fw = File("fw.bin");
  Put(File("other.bin"), std::string("\x01\x02\x03", 3));  // bytes, not text
  struct Case {
    std::string job;
    int code;
    const char* start;  // of the verdict's first line (on standard output, or the error)
  };
  const Case cases[] = {
      {"erase", 0, "erase: chip erased, "},
      {"blank", 0, "blank: 0000-1FFF blank, "},
      {"write " + fw, 0, "write: 64 bytes programmed 0000-003F, verify ok (compared 0000-1FFF), "},
      {"verify " + fw, 0, "verify: 8192 bytes 0000-1FFF match "},
      {"read " + File("out.bin"), 0, "read: 8192 bytes 0000-1FFF into "},
      {"id", 0, "1E 52 FF  AT89C52 (12 V programming)"},
      {"--lock=2 write " + fw, 0,
       "write: 64 bytes programmed 0000-003F, verify ok (compared 0000-1FFF), "},
      // The chip is locked with lock bit 2 and reads FF: nothing to prove lock bit 2 on.
      {"lock 3", 0, "lock: lock pulses applied for lock bits 1 to 3; this chip cannot report "},
      {"erase", 0, "erase: chip erased, "},
      {"--no-erase write " + fw, 0, "write: 64 bytes programmed"},
      {"verify " + File("other.bin"), 1, "r5x: verify: "},
      {"blank", 1, "r5x: blank: not blank at 0000 (byte 01)"},
  };
  for (const Case& c : cases) {
    const JobRun run = Sim("at89c52", c.job);
    EXPECT_EQ(run.code, c.code) << c.job << "\n" << run.err;
    const std::string line = FirstLine(
        c.code == 0 ? run.out : run.err.substr(std::min(run.err.find("r5x: "), run.err.size())));
    EXPECT_EQ(line.rfind(c.start, 0), 0u) << c.job << "\n" << line;
    EXPECT_TRUE(EndsWith(line, ", on the simulated board")) << c.job << "\n" << line;
  }
}

// On several boards each port's verdict names its own board, after the port's name.
TEST_F(RealOrSimulated, GangVerdictsNameTheSimulatedBoard) {
  const std::string boards = "--simulate=at89c52 --instant --delay=0 --image=" + File("a.img") +
                             " --image=" + File("b.img") + " ";
  for (const std::string& job : std::vector<std::string>{"write " + File("fw.bin"), "id"}) {
    const JobRun run = Run(boards + job);
    EXPECT_EQ(run.code, 0) << job << "\n" << run.err;
    std::istringstream lines(run.out);
    int named = 0;
    for (std::string line; std::getline(lines, line);) {
      // A port's verdicts; the file's format line is the file's, not a verdict.
      if (line.rfind("lpt", 0) != 0 || line.find(File("fw.bin") + ": ") != std::string::npos) {
        continue;
      }
      EXPECT_TRUE(EndsWith(line, ", on the simulated board")) << job << "\n" << line;
      ++named;
    }
    EXPECT_EQ(named, 2) << job << "\n" << run.out;
  }
}

// An empty socket is most often a chip not seated, or seated the wrong way round: the
// message says to check that, not to name the chip.
TEST_F(RealOrSimulated, AnEmptySocketAsksToCheckTheChipIsSeated) {
  const std::string fw = File("fw.bin");
  for (const std::string& job :
       std::vector<std::string>{"write " + fw, "blank", "read " + File("out.bin"), "id",
                                "--device=at89c52 write " + fw, "--device=at89c52 id"}) {
    const JobRun run = Sim("at89c52 --sim-signature=none", job);
    EXPECT_EQ(run.code, 1) << job;
    EXPECT_NE(run.err.find("no chip"), std::string::npos) << job << "\n" << run.err;
    EXPECT_NE(run.err.find("check that the chip is seated in the socket, pin 1 toward the lever"),
              std::string::npos)
        << job << "\n"
        << run.err;
    EXPECT_EQ(run.err.find("name the chip"), std::string::npos) << job << "\n" << run.err;
    EXPECT_EQ(run.err.find("--force goes on"), std::string::npos) << job << "\n" << run.err;
    EXPECT_FALSE(std::filesystem::exists(File("out.bin"))) << job;
  }
}

}  // namespace
