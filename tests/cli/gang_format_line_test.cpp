// A write on several ports tells the file's format line as a write alone does: each port
// once, under its name, before its verdict; not with --quiet, nor with --json (whose
// standard output is the objects alone).

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "cli/job_fixture.h"

namespace {

class GangFormatLine : public JobTest {
 protected:
  void SetUp() override {
    JobTest::SetUp();
    PutFirmware(64);
  }
  std::string Gang(const std::string& args) const {
    return "--simulate --instant --delay=0 --image=" + File("a.img") + " --image=" + File("b.img") +
           " " + args;
  }
  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

TEST_F(GangFormatLine, EachPortTellsTheFileBeforeItsVerdictAsAWriteAloneDoes) {
  const JobRun alone = Run("--simulate --instant --delay=0 write " + File("fw.bin"));
  ASSERT_EQ(alone.code, 0) << alone.err;
  const std::string formatLine = File("fw.bin") + ": binary, 64 bytes in 0000-003F";
  ASSERT_EQ(Lines(alone.out).front(), formatLine);

  const JobRun gang = Run(Gang("write " + File("fw.bin")));
  ASSERT_EQ(gang.code, 0) << gang.err;
  const std::vector<std::string> lines = Lines(gang.out);
  for (const std::string& port : std::vector<std::string>{"lpt1", "lpt2"}) {
    SCOPED_TRACE(port);
    const auto told = std::find(lines.begin(), lines.end(), port + ": " + formatLine);
    ASSERT_NE(told, lines.end()) << gang.out;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), port + ": " + formatLine), 1);
    const auto verdict = std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.rfind(port + ": write: ", 0) == 0;
    });
    ASSERT_NE(verdict, lines.end()) << gang.out;
    EXPECT_LT(told, verdict);
  }
}

TEST_F(GangFormatLine, NotWithQuietNorJson) {
  for (const std::string& option :
       std::vector<std::string>{"-q", "--json", "--log=" + File("log")}) {
    SCOPED_TRACE(option);
    const JobRun gang = Run(Gang(option + " write " + File("fw.bin")));
    EXPECT_EQ(gang.code, 0) << gang.err;
    const bool told = gang.out.find(File("fw.bin") + ": binary") != std::string::npos;
    EXPECT_EQ(told, option.rfind("--log", 0) == 0) << gang.out;
  }
}

}  // namespace

namespace {

// The line tells the file: a serial number put in the chip is no byte of it.
TEST_F(GangFormatLine, ASerialNumberIsNoByteOfTheFile) {
  const JobRun gang = Run(Gang("--serial=0100,2,1 write " + File("fw.bin")));
  ASSERT_EQ(gang.code, 0) << gang.err;
  EXPECT_NE(gang.out.find("lpt1: " + File("fw.bin") + ": binary, 64 bytes in 0000-003F\n"),
            std::string::npos)
      << gang.out;
}

}  // namespace
