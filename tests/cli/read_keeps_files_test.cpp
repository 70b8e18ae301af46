// `read` never replaces a file that is there unless told --overwrite: a `read` typed for a
// `write` must not destroy the firmware. A new file, standard output and a device are
// written as before.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cli/job_fixture.h"

namespace {

class ReadKeepsFiles : public JobTest {
 protected:
  void SetUp() override {
    JobTest::SetUp();
    PutImage(Erased(4096));
  }
  std::string KeptMessage(const std::string& path) const {
    return "r5x: read: " + path +
           " is there already and read does not replace it: --overwrite replaces it, or name "
           "a new file; nothing was done\n";
  }
};

TEST_F(ReadKeepsFiles, AFileThatIsThereIsKeptAndNothingIsDone) {
  Put(File("fw.bin"), "firmware");
  namespace fs = std::filesystem;
  fs::create_symlink(File("fw.bin"), File("link.bin"));
  for (const std::string name : {"fw.bin", "link.bin"}) {
    fs::remove(File("trace.log"));
    const JobRun run = Sim("at89c51", "read " + File(name));
    EXPECT_EQ(run.code, 3) << name << ": " << run.err;
    EXPECT_EQ(run.err, KeptMessage(File(name))) << name;
    EXPECT_EQ(Slurp(File("fw.bin")), "firmware") << name;
    EXPECT_FALSE(fs::exists(File("trace.log"))) << name << ": the chip was read";
  }
  const JobRun json = Sim("at89c51", "--json read " + File("fw.bin"));
  EXPECT_EQ(json.code, 3);
  EXPECT_NE(json.out.find("\"exit_code\":3"), std::string::npos) << json.out;
  EXPECT_EQ(Slurp(File("fw.bin")), "firmware");
}

TEST_F(ReadKeepsFiles, OverwriteReplacesIt) {
  Put(File("fw.bin"), "firmware");
  const JobRun run = Sim("at89c51", "read --overwrite " + File("fw.bin"));
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(Slurp(File("fw.bin")), std::string(4096, '\xFF'));
}

// Scripts that read into a new file, to standard output or into a device work as before.
TEST_F(ReadKeepsFiles, ANewFileStandardOutputAndADeviceAreWritten) {
  JobRun run = Sim("at89c51", "read " + File("new.bin"));
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(Slurp(File("new.bin")).size(), 4096u);
  run = Sim("at89c51", "--format=bin read -");
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out.size(), 4096u);
  run = Sim("at89c51", "read /dev/null");
  EXPECT_EQ(run.code, 0) << run.err;
}

// On several boards each port's file is kept, and none is written when one is there.
TEST_F(ReadKeepsFiles, OnSeveralPortsEveryPortsFileIsKept) {
  PutImage(Erased(4096));
  std::filesystem::copy_file(File("chip.img"), File("two.img"));
  Put(File("fw-lpt2.bin"), "firmware");
  const JobRun run = Run("--simulate --instant --image=" + File("chip.img") +
                         " --image=" + File("two.img") + " read " + File("fw.bin"));
  EXPECT_EQ(run.code, 3) << run.err;
  EXPECT_EQ(run.err, KeptMessage(File("fw-lpt2.bin")));
  EXPECT_FALSE(std::filesystem::exists(File("fw-lpt1.bin")));
  EXPECT_EQ(Slurp(File("fw-lpt2.bin")), "firmware");
}

}  // namespace
