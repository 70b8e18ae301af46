// A write on several ports tells how long it will take as a write alone does: once the
// chip is identified and the file fitted to it, before the erase, so that what the line
// says (the chip's size for --erase-all) is about the chip in the socket, and a gang in
// which no chip answers tells no estimate at all.

#include <gtest/gtest.h>

#include <string>

#include "cli/job_fixture.h"

namespace {

class GangWriteTimeLine : public JobTest {
 protected:
  void SetUp() override {
    JobTest::SetUp();
    PutFirmware(256);
  }
  std::string Gang(const std::string& chip, const std::string& args) const {
    return "--simulate=" + chip + " --instant --delay=0 --image=" + File(chip + "-a.img") +
           " --image=" + File(chip + "-b.img") + " " + args;
  }
};

TEST_F(GangWriteTimeLine, ComesAfterTheChipIsIdentifiedAndBeforeTheErase) {
  struct Case {
    const char* chip;
    const char* lost;  // what --erase-all of 0000-00FF loses on that chip
  } cases[] = {
      {"at89c51", "0100-0FFF"},  // 4 KB
      {"at89c52", "0100-1FFF"},  // 8 KB
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chip);
    const JobRun run = Run(Gang(c.chip, "write --erase-all --range=0000-00FF " + File("fw.bin")));
    ASSERT_EQ(run.code, 0) << run.err;
    const std::string erased =
        std::string("write: the whole chip is erased: ") + c.lost + " are lost (--erase-all)\n";
    const size_t told = run.err.find(erased);
    ASSERT_NE(told, std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("are lost", told + erased.size()), std::string::npos) << run.err;
    const std::string time = "write: 256 bytes to program in 0000-00FF, about ";
    const size_t estimate = run.err.find(time);
    ASSERT_EQ(estimate, told + erased.size()) << run.err;
    EXPECT_EQ(run.err.find(time, estimate + 1), std::string::npos) << "told once: " << run.err;
    // Before any phase of any port.
    EXPECT_EQ(run.err.find("lpt"), run.err.find('\n', estimate) + 1) << run.err;
  }
}

TEST_F(GangWriteTimeLine, NoChipNoEstimate) {
  const JobRun run = Run(Gang("at89c52", "--sim-fault=empty-socket write " + File("fw.bin")));
  EXPECT_EQ(run.code, 1) << run.err;
  EXPECT_NE(run.err.find("lpt1: write: found no chip"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("to program in"), std::string::npos) << run.err;
}

TEST_F(GangWriteTimeLine, NotWithQuietNorJson) {
  for (const std::string option : {"-q", "--json"}) {
    SCOPED_TRACE(option);
    const JobRun run = Run(Gang("at89c52", option + " write " + File("fw.bin")));
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.err.find("to program in"), std::string::npos) << run.err;
  }
}

}  // namespace
