// The values of --sim-fault, through the real binary: a byte that never programs must lie
// on the chip in the simulated socket (else it fails no address of its own, or another
// one), and a number is digits only: a blank, tab or newline before it is refused, not
// skipped.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli/job_fixture.h"

namespace {

struct FaultCase {
  std::vector<std::string> args;
  int code;
  std::string said;  // in standard error, when refused
};

class SimFaultValues : public JobTest {
 protected:
  JobRun RunArgs(const std::vector<std::string>& args) const {
    const pid_t pid = Spawn(args, File("stderr.txt"));
    int status = 0;
    ::waitpid(pid, &status, 0);
    JobRun run;
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.err = Slurp(File("stderr.txt"));
    return run;
  }
};

TEST_F(SimFaultValues, ANeverProgrammingByteIsOnTheChipInTheSocket) {
  const std::vector<FaultCase> cases{
      {{"--sim-fault=never-programs:1000", "--instant", "id"},
       2,
       "r5x: --sim-fault=never-programs:1000: the AT89C51 in the simulated socket ends at 0FFF"},
      {{"--simulate=at89c52", "--sim-fault=never-programs:2000", "--instant", "id"},
       2,
       "r5x: --sim-fault=never-programs:2000: never-programs needs a chip address"},
      {{"--sim-fault=never-programs:1FFF", "--simulate=at89c51", "--instant", "id"},
       2,
       "r5x: --sim-fault=never-programs:1FFF: the AT89C51 in the simulated socket ends at 0FFF"},
      {{"--sim-fault=never-programs:0FFF", "--instant", "id"}, 0, ""},
      {{"--simulate=at89c52", "--sim-fault=never-programs:1000", "--instant", "id"}, 0, ""},
  };
  for (const FaultCase& c : cases) {
    const JobRun run = RunArgs(c.args);
    EXPECT_EQ(run.code, c.code) << c.args[0] << " " << c.args[1] << ": " << run.err;
    if (c.code != 0) {
      EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    }
  }
}

// The byte that never programs is the one named, and a write of it fails there.
TEST_F(SimFaultValues, TheByteNamedIsTheOneThatFails) {
  PutFirmware(8192);
  const JobRun run =
      Run("--simulate=at89c52 --instant --delay=0 --sim-fault=never-programs:1000 "
          "write " +
          File("fw.bin"));
  EXPECT_EQ(run.code, 1) << run.out << run.err;
  EXPECT_NE((run.out + run.err).find("1000"), std::string::npos) << run.out << run.err;
}

TEST_F(SimFaultValues, ABlankBeforeANumberIsRefused) {
  for (const std::string value : {"never-programs:\t0010", "never-programs:\n0010",
                                  "never-programs: 0010", "wide-pulse:\t5", "wide-pulse:\n5"}) {
    const JobRun run = RunArgs({"--sim-fault=" + value, "--instant", "id"});
    EXPECT_EQ(run.code, 2) << value << ": " << run.err;
    EXPECT_NE(run.err.find("needs"), std::string::npos) << run.err;
  }
}

}  // namespace
