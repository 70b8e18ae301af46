// --help (or -h) anywhere on the line prints the help and exits 0, whatever else the line
// holds: a command's own help where the line names one, the whole help otherwise.

#include <gtest/gtest.h>

#include <string>

#include "cli/job_fixture.h"

namespace {

class HelpAnywhere : public JobTest {};

TEST_F(HelpAnywhere, ACommandsHelpForTheCommandTheLineNames) {
  struct Case {
    const char* args;
    const char* usage;     // the first line
    const char* fits;      // an option of the command, in its help
    const char* notThere;  // an option of another command, not in it
  };
  const Case cases[] = {
      {"write --help", "Usage: r5x [HARDWARE OPTION]... [OPTION]... write FILE", "--no-erase",
       "--empty-socket"},
      {"--help write", "Usage: r5x [HARDWARE OPTION]... [OPTION]... write FILE", "--repeat",
       "--all"},
      {"write -x fw.hex -h", "Usage: r5x [HARDWARE OPTION]... [OPTION]... write FILE", "--lock=N",
       "--chip"},
      {"--range=zz read --help", "Usage: r5x [HARDWARE OPTION]... [OPTION]... read FILE",
       "--range=START-END", "--offset"},
      {"check --bogus --help", "Usage: r5x [HARDWARE OPTION]... [OPTION]... check",
       "--empty-socket", "--range"},
      {"lock --help", "Usage: r5x [HARDWARE OPTION]... [OPTION]... lock N", "--device=CHIP",
       "--format"},
  };
  for (const Case& c : cases) {
    const JobRun run = Run(c.args);
    EXPECT_EQ(run.code, 0) << c.args << ": " << run.err;
    EXPECT_EQ(run.err, "") << c.args;
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')), c.usage) << c.args;
    EXPECT_NE(run.out.find("\n  " + std::string(c.fits)), std::string::npos) << c.args << run.out;
    EXPECT_EQ(run.out.find("\n  " + std::string(c.notThere)), std::string::npos)
        << c.args << run.out;
    EXPECT_NE(run.out.find("r5x --help."), std::string::npos) << c.args;
  }
}

TEST_F(HelpAnywhere, TheWholeHelpWithoutACommand) {
  for (const char* args : {"--help", "-h", "--bogus --help", "--simulate=nochip -h"}) {
    const JobRun run = Run(args);
    EXPECT_EQ(run.code, 0) << args << ": " << run.err;
    EXPECT_EQ(run.out.rfind("Usage: r5x [HARDWARE OPTION]...", 0), 0u) << args;
    EXPECT_NE(run.out.find("\nCommands:\n"), std::string::npos) << args;
    EXPECT_NE(run.out.find("\nExit codes:\n"), std::string::npos) << args;
  }
}

// After "--" a word is a file, --help too.
TEST_F(HelpAnywhere, AfterTwoDashesItIsAFileName) {
  const JobRun run = Run("--simulate --instant info -- --help");
  EXPECT_EQ(run.code, 3) << run.out << run.err;
  EXPECT_EQ(run.out.find("Usage:"), std::string::npos);
}

}  // namespace
