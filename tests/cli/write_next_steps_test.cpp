// A write that fails names the next step that fits: nothing programmed points to the
// programming voltage and PROG (and the self-test), one byte after others to a weak cell;
// a chip that needed wider pulses passes with that said in the verdict, the JSON and the
// log, as a sign of a worn chip.

#include <string>

#include "job_fixture.h"
#include "support/json_value.h"

namespace {

class WriteNextSteps : public JobTest {
 protected:
  JobRun Write(const std::string& options) {
    PutFirmware(64);
    return Run("--simulate --instant " + options + " write " + File("fw.bin"));
  }
};

TEST_F(WriteNextSteps, EachFailureNamesItsNextStep) {
  struct Case {
    const char* fault;
    std::vector<std::string> words;
    std::vector<std::string> absent;
  };
  const Case cases[] = {
      {"--sim-fault=no-vpp",
       {"nothing programmed", "socket pin 31", "pin 30", "check --test-chip", "r5x pins"},
       {"weak cell", "larger --delay"}},
      {"--sim-fault=never-programs:0010",
       {"0010", "weak cell", "try another chip"},
       {"socket pin 31"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    const JobRun run = Write(c.fault);
    EXPECT_EQ(run.code, 1);
    for (const std::string& word : c.words) {
      EXPECT_NE(run.err.find(word), std::string::npos) << word << " in\n" << run.err;
    }
    for (const std::string& word : c.absent) {
      EXPECT_EQ(run.err.find(word), std::string::npos) << word << " in\n" << run.err;
    }
  }
}

TEST_F(WriteNextSteps, WidePulsesAreToldInTheVerdictTheJsonAndTheLog) {
  const JobRun run = Write("--sim-fault=wide-pulse:5");
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find("needed 5 ms programming pulses"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("worn chip"), std::string::npos) << run.out;
  const JobRun json = Write("--json --sim-fault=wide-pulse:5");
  const std::optional<JsonValue> parsed = ParseJson(json.out.substr(0, json.out.find('\n')));
  ASSERT_TRUE(parsed) << json.out;
  EXPECT_EQ((*parsed)["widest_pulse_ms"].number, 5);
  const JobRun logged = Write("--log=" + File("chips.log") + " --sim-fault=wide-pulse:5");
  EXPECT_EQ(logged.code, 0) << logged.err;
  EXPECT_NE(Slurp(File("chips.log")).find("\"widest_pulse_ms\":5"), std::string::npos)
      << Slurp(File("chips.log"));
  // A chip that took the first pulse says nothing of it.
  const JobRun plain = Write("--json");
  EXPECT_EQ(plain.out.find("widest_pulse_ms"), std::string::npos) << plain.out;
}

}  // namespace
