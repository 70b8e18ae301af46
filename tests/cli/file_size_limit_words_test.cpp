// A write past the file size limit (ulimit -f) is called what it is wherever r5x writes a
// file of its own: the chip image and the log, not "File too large" or a full disk.

#include <string>

#include "job_fixture.h"

namespace {

class FileSizeLimitWords : public JobTest {
 protected:
  // r5x under a limit of one 1024-byte block, with SIGXFSZ ignored as a shell would leave
  // it. Run() puts the binary first: a harmless --version, then the limited run, whose
  // standard error Run() keeps.
  JobRun Limited(const std::string& args) {
    return Run("--version >/dev/null; bash -c 'trap \"\" XFSZ; ulimit -f 1; exec " +
               std::string(R5X_BINARY) + " " + args + "'");
  }
};

TEST_F(FileSizeLimitWords, TheImageAndTheLogSayTheLimit) {
  PutFirmware(0x40);
  // The AT89C51's image is 4 KB: it cannot even be made under the limit.
  const JobRun image =
      Limited("--simulate --instant --image=" + File("chip.img") + " write " + File("fw.bin"));
  EXPECT_NE(image.code, 0);
  EXPECT_NE(image.err.find("file too large for the limit"), std::string::npos) << image.err;
  EXPECT_EQ(image.err.find("File too large"), std::string::npos) << image.err;

  Put(File("batch.jsonl"), std::string(1000, 'x') + "\n");  // near the limit already
  const JobRun log =
      Limited("--simulate --instant write " + File("fw.bin") + " --log=" + File("batch.jsonl"));
  EXPECT_EQ(log.code, 3) << log.err;
  EXPECT_NE(log.err.find("file too large for the limit"), std::string::npos) << log.err;
  EXPECT_EQ(log.err.find("No space left"), std::string::npos) << log.err;
}

}  // namespace
