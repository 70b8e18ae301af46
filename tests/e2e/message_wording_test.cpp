// r5x's own messages start in lower case after "r5x: " (the DOS program's screen texts keep
// their capitals), and the port checklist names commands to run as root, not through sudo,
// which a Debian system need not have.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "cli/job_fixture.h"

namespace {

namespace fs = std::filesystem;

TEST(MessageWording, NoMessageOfR5xStartsWithACapitalCannot) {
  static const std::regex kCapital("\"(r5x: )?Cannot ");
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(std::string(R5X_SOURCE_DIR) + "/src")) {
    // The screen texts of the DOS program, as its users know them.
    if (entry.path().filename() == "file_errors.cpp") continue;
    std::ifstream in(entry.path());
    std::ostringstream text;
    text << in.rdbuf();
    ++files;
    EXPECT_FALSE(std::regex_search(text.str(), kCapital)) << entry.path();
  }
  EXPECT_GT(files, 50);
}

class PortChecklist : public JobTest {};

TEST_F(PortChecklist, SaysAsRootNotSudo) {
  fs::create_directories(File("dev"));
  ::setenv("R5X_PORT_PREFIX", File("dev/parport").c_str(), 1);
  const JobRun none = Run("id");
  const JobRun missing = Run("--port=" + File("dev/none") + " id");
  ::unsetenv("R5X_PORT_PREFIX");
  EXPECT_EQ(none.code, 4);
  EXPECT_NE(none.err.find("modprobe ppdev as root"), std::string::npos) << none.err;
  EXPECT_NE(none.err.find("rmmod lp as root"), std::string::npos) << none.err;
  EXPECT_EQ(none.err.find("sudo"), std::string::npos) << none.err;
  EXPECT_EQ(missing.code, 4);
  EXPECT_NE(missing.err.find("r5x: cannot open " + File("dev/none")), std::string::npos)
      << missing.err;
  EXPECT_EQ(missing.err.find("sudo"), std::string::npos) << missing.err;
}

}  // namespace

// The help's summary names every hardware option whose entry says it implies --simulate,
// and so does the manual's.
TEST_F(PortChecklist, TheSummariesNameEveryOptionThatImpliesSimulate) {
  const std::string help = Run("--help").out;
  const std::string summary = help.substr(help.find("on the simulated board only with"), 120);
  std::string manual;
  {
    std::ifstream in(std::string(R5X_SOURCE_DIR) + "/doc/r5x.1.in");
    std::ostringstream text;
    text << in.rdbuf();
    manual = text.str();
  }
  const std::string manualSummary = manual.substr(manual.find("A command runs on it only"), 200);
  static const std::regex kEntry("\n  (--[a-z-]+)[=\\[][^\n]*((\n {22}[^\n]*)*)");
  int implying = 0;
  for (auto it = std::sregex_iterator(help.begin(), help.end(), kEntry);
       it != std::sregex_iterator(); ++it) {
    std::string entry = (*it)[0].str();
    for (char& c : entry) c = c == '\n' ? ' ' : c;
    if (entry.find("implies --simulate") == std::string::npos) continue;
    ++implying;
    const std::string option = (*it)[1].str();
    EXPECT_NE(summary.find(option), std::string::npos) << option << " in: " << summary;
    std::string roff;
    for (char c : option) roff += c == '-' ? std::string("\\-") : std::string(1, c);
    EXPECT_NE(manualSummary.find(roff), std::string::npos) << roff << " in: " << manualSummary;
  }
  EXPECT_EQ(implying, 3);  // --image, --sim-signature, --sim-fault
}
