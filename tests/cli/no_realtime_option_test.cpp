// --no-realtime: accepted before a job and the full-screen program alike, on by default,
// and in the usage text.

#include <gtest/gtest.h>

#include "cli/job_fixture.h"
#include "shell/options.h"

using namespace r5x;

namespace {

TEST(NoRealtimeOption, TurnsTheRealTimeWaitsOff) {
  Options plain;
  EXPECT_EQ(ParseOptions({"--port=/dev/parport0"}, plain), "");
  EXPECT_TRUE(plain.hardware.realtime);
  Options off;
  EXPECT_EQ(ParseOptions({"--no-realtime", "--port=/dev/parport0"}, off), "");
  EXPECT_FALSE(off.hardware.realtime);
  EXPECT_NE(UsageText().find("  --no-realtime "), std::string::npos);
}

class NoRealtimeJob : public JobTest {};

TEST_F(NoRealtimeJob, AJobRunsWithIt) {
  PutFirmware(64);
  const JobRun run = Run("--no-realtime --simulate --instant --image=" + File("chip.img") +
                         " --delay=0 -q write " + File("fw.bin"));
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const JobRun help = Run("--help");
  EXPECT_NE(help.out.find("--no-realtime"), std::string::npos);
}

}  // namespace
