// The command line of the real binary: --help, --version and refused options.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace {

struct Result {
  int code;
  std::string out;
};

// Runs r5x with the arguments, standard error joined to standard output.
Result RunR5x(const std::string& args) {
  const std::string command = std::string(R5X_BINARY) + " " + args + " 2>&1 </dev/null";
  Result result{-1, {}};
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return result;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe)) result.out += buffer;
  const int status = pclose(pipe);
  result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

TEST(CommandLine, HelpAndVersion) {
  const Result help = RunR5x("--help");
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("Usage: r5x"), std::string::npos);
  for (const char* option :
       {"--port=DEVICE", "--simulate[=CHIP]", "--image=FILE", "--instant", "--trace=FILE",
        "--sim-signature=XXYYZZ|none", "-h, --help", "-V, --version"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  const Result version = RunR5x("--version");
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out.rfind("r5x ", 0), 0u);
}

TEST(CommandLine, UnknownOptionsGetTheUsageAndExitCodeTwo) {
  for (const char* args : {"--bogus", "extra", "--simulate=at89c55", "--image="}) {
    const Result result = RunR5x(args);
    EXPECT_EQ(result.code, 2) << args;
    EXPECT_NE(result.out.find("Usage: r5x"), std::string::npos) << args;
  }
}

}  // namespace
