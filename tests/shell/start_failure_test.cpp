// Every failure before the work starts has a kind, and the kind alone gives the exit code:
// a job tells file errors (3) from port errors (4), the full-screen program exits with 1.

#include "shell/start_failure.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "shell/hardware.h"
#include "shell/options.h"

using namespace r5x;

namespace fs = std::filesystem;

namespace {

class StartFailures : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "r5x-start-XXXXXX").string();
    // An assertion rather than an expectation: without the folder, `dir` would stay empty and
    // PathOf would give paths relative to the working directory.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string PathOf(const std::string& name) const { return (dir / name).string(); }

  fs::path dir;
};

TEST_F(StartFailures, HardwareFailuresHaveTheirKindAndExitCodes) {
  struct Case {
    const char* what;
    // Changes a fresh HardwareOptions into the failing setup. It is a std::function because most
    // of the lambdas capture the fixture to reach `dir` and PathOf, which a plain function pointer
    // could not do.
    std::function<void(HardwareOptions&)> set;
    FailureKind kind;
    int jobCode;
    int fullScreenCode;
  };
  const Case cases[] = {
      {"image in a missing folder",
       [&](HardwareOptions& o) {
         o.simulate = true;
         // The folder itself is missing, so the image can be neither read nor created there.
         o.imagePath = PathOf("no-such-dir/chip.bin");
       },
       FailureKind::File, 3, 1},
      {"image of the wrong size",
       [&](HardwareOptions& o) {
         o.simulate = true;
         o.imagePath = PathOf("short.bin");
         // The unnamed stream is closed at the end of this statement, so the three bytes are in
         // the file before OpenHardware looks at it.
         std::ofstream(o.imagePath).write("abc", 3);
       },
       FailureKind::File, 3, 1},
      {"trace in a missing folder",
       [&](HardwareOptions& o) {
         o.simulate = true;
         o.tracePath = PathOf("no-such-dir/trace.txt");
       },
       FailureKind::File, 3, 1},
      {"trace path is a folder",
       [&](HardwareOptions& o) {
         o.simulate = true;
         // This path exists, unlike the one in the case before, but a folder cannot be opened for
         // writing as a file.
         o.tracePath = dir.string();
       },
       FailureKind::File, 3, 1},
      {"port that cannot be opened", [](HardwareOptions& o) { o.portDevices = {"/nonexistent"}; },
       FailureKind::Port, 4, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // `boardWhenNoPort` keeps its default, yet the case with a named port must still fail: the
    // simulated board does not stand in for a port that was asked for and would not open.
    HardwareOptions options;
    options.instant = true;
    c.set(options);
    StartFailure failure;
    EXPECT_EQ(OpenHardware(options, failure), nullptr);
    EXPECT_EQ(failure.kind, c.kind) << failure.message;
    EXPECT_FALSE(failure.message.empty());
    // One kind is put through both modes: File gives 3 for a job but 1 for the full-screen
    // program.
    EXPECT_EQ(ExitCodeFor(failure.kind, RunMode::Job), c.jobCode);
    EXPECT_EQ(ExitCodeFor(failure.kind, RunMode::FullScreen), c.fullScreenCode);
  }
}

TEST_F(StartFailures, CommandLineErrorsAreUsageErrorsInBothModes) {
  // `id` is accepted in the last test of this suite, so the final line here is refused because of
  // its --all, not its command.
  const std::vector<std::vector<std::string>> bad = {
      {"--frobnicate"}, {"--port="}, {"frob"}, {"read"}, {"--all", "id"}};
  for (const auto& args : bad) {
    SCOPED_TRACE(args[0]);
    CliRequest request;
    ProductionOptions production;
    Options options;
    const auto failure = ParseCommandLine(args, request, production, options);
    // Has to stop the test on failure, since reading `failure->kind` from an empty optional is
    // undefined.
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->kind, FailureKind::Usage);
    // Usage is 2 in both modes, where File and Port drop to 1 in the full-screen program.
    EXPECT_EQ(ExitCodeFor(failure->kind, RunMode::Job), 2);
    EXPECT_EQ(ExitCodeFor(failure->kind, RunMode::FullScreen), 2);
  }
}

TEST_F(StartFailures, ATerminalThatCannotBeTakenIsExitCodeOne) {
  EXPECT_EQ(ExitCodeFor(FailureKind::Terminal, RunMode::FullScreen), 1);
}

TEST_F(StartFailures, AGoodCommandLineIsNoFailure) {
  CliRequest request;
  ProductionOptions production;
  Options options;
  // Success is an empty optional. The one line fills two results: `id` goes to the request and
  // --simulate to the hardware options.
  EXPECT_FALSE(
      ParseCommandLine({"--simulate", "--device=at89c52", "id"}, request, production, options));
  EXPECT_EQ(request.command, CliCommand::Id);
  EXPECT_TRUE(options.hardware.simulate);
}

}  // namespace
