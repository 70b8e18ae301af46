// A job refused on the simulated board leaves no chip image behind that it made, and the
// messages name the way on: the chip --simulate puts in the socket, a new image.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/job_fixture.h"

namespace {

namespace fs = std::filesystem;

class RefusedJobImage : public JobTest {
 protected:
  JobRun OnNewImage(const std::string& args) const {
    return Run("--instant --delay=0 --image=" + File("chip.img") + " " + args);
  }
  bool ImageLeft() const {
    return fs::exists(File("chip.img")) || fs::exists(File("chip.img.lock"));
  }
};

TEST_F(RefusedJobImage, ARefusedJobLeavesNoNewImage) {
  PutFirmware(64);
  const std::string fw = File("fw.bin");
  for (const std::string& job : std::vector<std::string>{
           "--device=at89c52 id", "--device=at89c52 write " + fw, "--device=at89c52 blank",
           "--device=at89c52 read " + File("out.bin"), "verify " + fw}) {
    const JobRun run = OnNewImage(job);
    EXPECT_EQ(run.code, 1) << job << "\n" << run.err;
    EXPECT_FALSE(ImageLeft()) << job;
    fs::remove(File("chip.img"));
    fs::remove(File("chip.img.lock"));
  }
}

// On the simulated board the chip in the socket is the one --simulate names.
TEST_F(RefusedJobImage, AnotherChipThanDeviceOnTheSimulatedBoardPointsToSimulate) {
  PutFirmware(64);
  const JobRun run = OnNewImage("--device=at89c52 write " + File("fw.bin"));
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("write: expected an AT89C52 (--device), found an AT89C51 (12 V "
                         "programming), signature 1E 51 FF; nothing written (--simulate=at89c52 "
                         "puts an AT89C52 in the simulated socket)"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find("--force"), std::string::npos) << run.err;
}

// An image that was there, or one the job changed, stays.
TEST_F(RefusedJobImage, AnImageThatWasThereOrWasChangedStays) {
  PutImage(Erased(4096));
  JobRun run = OnNewImage("--device=at89c52 blank");
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(Image(), Erased(4096));
  fs::remove(File("chip.img"));
  PutFirmware(64);
  run = OnNewImage("--sim-fault=never-programs:0010 write " + File("fw.bin"));
  EXPECT_EQ(run.code, 1) << run.err;
  ASSERT_TRUE(fs::exists(File("chip.img")));
  EXPECT_NE(Image(), Erased(4096));
}

// An image of another chip's size: the message says how to go on.
TEST_F(RefusedJobImage, AnImageOfTheOtherChipsSizeSaysHowToGoOn) {
  PutImage(Erased(4096));
  const JobRun run = Run("--simulate=at89c52 --instant --image=" + File("chip.img") + " id");
  EXPECT_EQ(run.code, 3);
  const std::string image = File("chip.img");
  EXPECT_NE(run.err.find(image +
                         ": 4096 bytes, but the AT89C52 image has 8192; it is an "
                         "AT89C51's: give --simulate=at89c51 for it, or remove " +
                         image + " and " + image + ".lock to start with a new one"),
            std::string::npos)
      << run.err;
  PutImage(Erased(100));
  const JobRun odd = Run("--simulate --instant --image=" + File("chip.img") + " id");
  EXPECT_NE(odd.err.find(": 100 bytes, but the AT89C51 image has 4096; remove " + image + " and " +
                         image + ".lock to start with a new one"),
            std::string::npos)
      << odd.err;
}

}  // namespace
