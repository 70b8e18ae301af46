// The command line of the real binary: --help, --version and refused options.

#include <gtest/gtest.h>

#include <string>

#include "e2e/r5x_terminal.h"

namespace {

TEST(CommandLine, HelpAndVersion) {
  const RunResult help = RunR5x("--help");
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("Usage: r5x"), std::string::npos);
  for (const char* option :
       {"--port=DEVICE", "--simulate[=CHIP]", "--image=FILE", "--instant", "--trace=FILE",
        "--sim-signature=XXYYZZ|none", "-h, --help", "-V, --version"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  const RunResult version = RunR5x("--version");
  EXPECT_EQ(version.code, 0);
  // Searching backwards from position 0 can match only at the start, so the output must begin with
  // the program's name.
  EXPECT_EQ(version.out.rfind("r5x ", 0), 0u);
}

TEST(CommandLine, UnknownOptionsPointToTheHelpAndExitCodeTwo) {
  // An unknown option, a stray word, a known option with a bad value and one with an empty value
  // all end the same way: code 2 and the pointer to the help, without the full usage text.
  for (const char* args : {"--bogus", "extra", "--simulate=no-such-chip", "--image="}) {
    const RunResult result = RunR5x(args);
    EXPECT_EQ(result.code, 2) << args;
    EXPECT_NE(result.out.find("Try 'r5x --help'."), std::string::npos) << args;
    EXPECT_EQ(result.out.find("Usage: r5x"), std::string::npos) << args;
  }
}

}  // namespace
