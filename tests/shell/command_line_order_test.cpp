// Which mistake of a command line is told when it has several: the production options'
// first (they decide the kind of run), then an unknown or hardware option's (it explains
// what follows from it), then the job's own; within each, the first on the line. A
// job's mistake stops the reading of the line, so an unknown option after it is not
// reached.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/option_table.h"
#include "shell/options.h"

using namespace r5x;

namespace {

struct Outcome {
  std::string error;
  CliRequest request;
};

Outcome Parse(const std::vector<std::string>& args) {
  Outcome outcome;
  ProductionOptions production;
  Options options;
  if (const auto failure = ParseCommandLine(args, outcome.request, production, options)) {
    outcome.error = failure->message;
  }
  return outcome;
}

// What one mistake alone on a good line is told as, so that the cases below say which
// of two mistakes wins without restating the texts.
std::string Alone(const std::vector<std::string>& args) {
  const std::string error = Parse(args).error;
  EXPECT_NE(error, "") << args.front();
  return error;
}

TEST(CommandLineOrder, TheFirstMistakeOfTheFirstReaderIsTold) {
  const std::string badSerial = Alone({"--serial=bad", "write", "fw.hex"});
  const std::string badRange = Alone({"--range=zz", "read", "x"});
  const std::string unknown = Alone({"--bogus", "id"});
  const std::string badSimulate = Alone({"--simulate=nochip", "id"});
  const struct {
    std::vector<std::string> line;
    std::string error;
  } cases[] = {
      // A production option's mistake before every other, wherever it is.
      {{"--range=zz", "--bogus", "write", "--serial=bad", "fw.hex"}, badSerial},
      {{"--no-resume", "--frobnicate", "write"}, "--no-resume goes with --serial and --log"},
      {{"--serial=S", "--range=zz", "write", "x"},
       "--serial=S names a series of the database: it needs --db"},
      // An unknown or a hardware option before the job's mistakes found at the line's end.
      {{"write", "-x"}, "unknown option '-x'"},
      {{"read", "--simulate=nochip"}, badSimulate},
      {{"--all", "write", "fw.hex", "--bogus"}, unknown},
      // ... and before the job's own mistake after it; not after it.
      {{"--bogus", "--range=zz", "read", "x"}, unknown},
      {{"--range=zz", "--bogus", "read", "x"}, badRange},
      {{"--range=zz", "read", "x", "--simulate=nochip"}, badRange},
      // A value-taking option at the end has no value, whoever reads it.
      {{"write", "fw.hex", "--log"}, NeedsValueText("--log")},
      {{"id", "--port"}, NeedsValueText("--port")},
      {{"id", "--device"}, NeedsValueText("--device")},
      // A value after "=" of an option that takes none is an unknown option.
      {{"--force=yes", "--device=at89c51", "id"}, "unknown option '--force=yes'"},
      {{"--repeat=2", "write", "fw.hex"}, "unknown option '--repeat=2'"},
      {{"--instant=1", "id"}, "unknown option '--instant=1'"},
      // The db commands' options are not a job's.
      {{"--since=2024-05-01", "id"}, "unknown option '--since=2024-05-01'"},
      // A byte of a fault beyond the simulated chip, before the job's missing FILE.
      {{"--sim-fault=never-programs:1800", "read"},
       "--sim-fault=never-programs:1800: the AT89C51 in the simulated socket ends at 0FFF"},
      // The simulated socket's chip bounds --range.
      {{"--simulate=at89c51", "--range=0000-1FFF", "read", "x"},
       "--range 0000-1FFF is outside the AT89C51 (0000-0FFF)"},
      {{"--repeat"}, "--repeat, --serial, --log and --db need the write command"},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const std::string& word : c.line) line += word + " ";
    EXPECT_EQ(Parse(c.line).error, c.error) << line;
  }
}

// A refusal is told in JSON when --json was read before the mistake that stopped the
// line, or anywhere on it when the mistake is an unknown option.
TEST(CommandLineOrder, JsonIsReadUpToTheJobsMistake) {
  EXPECT_TRUE(Parse({"--json", "--range=zz", "read", "x"}).request.json);
  EXPECT_TRUE(Parse({"--bogus", "id", "--json"}).request.json);
  EXPECT_FALSE(Parse({"--range=zz", "read", "x", "--json"}).request.json);
}

}  // namespace
