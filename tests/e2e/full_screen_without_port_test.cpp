// The full-screen program keeps its default where no parallel port exists: LPT1 is the
// simulated board, and the second title line says so. (Command-line jobs refuse instead.)

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "e2e/tmux_harness.h"

namespace {

TEST(FullScreenWithoutPort, RunsOnTheSimulatedBoardAndSaysSoOnLineTwo) {
  SKIP_WITHOUT_TMUX();
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("r5x-no-port-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  TmuxSession::Options options;
  options.env.emplace_back("R5X_PORT_PREFIX", (dir / "parport").string());
  {
    TmuxSession session({R5X_BINARY, "--instant"}, options);
    ASSERT_TRUE(session.started()) << session.error();
    ASSERT_TRUE(session.WaitForText("LPT1: simulated R5X board, AT89C51 in socket"))
        << session.TextAll();
    const std::vector<std::string> rows = session.Text();
    ASSERT_GE(rows.size(), 2u);
    EXPECT_NE(rows[1].find("LPT1: simulated R5X board"), std::string::npos) << session.TextAll();
    session.SendBytes("\x1b[D");  // Left from Program is Quit
    session.SendBytes("\r");
    EXPECT_EQ(session.WaitForExit(), 0) << session.TextAll();
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
