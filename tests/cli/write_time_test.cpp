// The time a write will take, told before it starts: the waits the erase, blank check,
// programming, verify and lock bits prescribe at the chosen --delay, d ms.
//
// Worked from the operations' steps (mode selects and voltage switches 1 ms each, an
// Enable A switch d):
//   erase       d + 1 + 1 + (500 + 20d) + 1 + 2d + d + 2d  = 503 + 26d
//   blank       d + 1 + d                                  = 1 + 2d
//   program     100 + 1 + d + 1000 + 1 ... 1 + d + 10       = 1113 + 2d
//               + per byte programmed 1 + 1 + 1 (pulse) + 1 + d = 4 + d, per 0xFF byte 1
//   verify      d + 1 + d                                  = 1 + 2d
//   lock bits   d + 1 + n (1 + 25) + 1 + d                 = 2 + 2d + 26n
// A whole chip, every byte programmed: 1618 + 32d + bytes (4 + d) ms.

#include "cli/write_time.h"

#include <gtest/gtest.h>

#include <sstream>

#include "cli/job_fixture.h"

using namespace r5x;

namespace {

struct WholeChip {
  const char* chip;
  unsigned bytes;
  unsigned delay;
  unsigned ms;
  const char* about;
};

const WholeChip kWholeChips[] = {
    {"at89c51", 4096, 0, 1618 + 4096 * 4, "18 s"},                   // 18002 ms
    {"at89c51", 4096, 40, 1618 + 32 * 40 + 4096 * 44, "3 min 3 s"},  // 183122 ms
    {"at89c52", 8192, 0, 1618 + 8192 * 4, "34 s"},                   // 34386 ms
    {"at89c52", 8192, 40, 1618 + 32 * 40 + 8192 * 44, "6 min 3 s"},  // 363346 ms
};

TEST(WriteTime, WholeChipsAtDelaysZeroAndForty) {
  for (const WholeChip& c : kWholeChips) {
    EXPECT_EQ(WriteWaitMs(c.delay, c.bytes, 0, /*erase=*/true, 0), c.ms)
        << c.chip << " " << c.delay;
    EXPECT_EQ(AboutText(c.ms), c.about) << c.ms;
  }
}

TEST(WriteTime, SkippedBytesNoEraseAndLockBits) {
  // 100 programmed and 28 skipped at d = 10, no erase: program 1113 + 20 + 100 * 14 + 28,
  // verify 21, lock bits 1..3: 2 + 20 + 78, the byte read again for lock bit 2: 18 + 20,
  // the chip read before and after the write: 2 * (18 + 20).
  EXPECT_EQ(WriteWaitMs(10, 100, 28, /*erase=*/false, 3), 1133u + 1400 + 28 + 21 + 100 + 38 + 76);
  EXPECT_EQ(AboutText(2682), "2.7 s");
  EXPECT_EQ(AboutText(59'400), "59 s");
  EXPECT_EQ(AboutText(60'000), "1 min 0 s");
}

class WriteTimeJob : public JobTest {
 protected:
  // The job's first line of standard error.
  std::string FirstLine(const JobRun& run) const { return run.err.substr(0, run.err.find('\n')); }
};

TEST_F(WriteTimeJob, ToldBeforeTheWriteAtTheChosenDelay) {
  for (const WholeChip& c : kWholeChips) {
    PutFirmware(c.bytes);
    std::filesystem::remove(File("chip.img"));
    const std::string delay = std::to_string(c.delay);
    const JobRun run =
        Run(std::string("--simulate=") + c.chip + " --instant --image=" + File("chip.img") +
            " --delay=" + delay + " write " + File("fw.bin"));
    ASSERT_EQ(run.code, 0) << run.err;
    const std::string range = "0000-" + (c.bytes == 8192 ? std::string("1FFF") : "0FFF");
    EXPECT_EQ(FirstLine(run), "write: " + std::to_string(c.bytes) + " bytes to program in " +
                                  range + ", about " + c.about + " at --delay " + delay);
  }
  std::filesystem::remove(File("chip.img"));
  const JobRun quiet = Sim("at89c52", "-q write " + File("fw.bin"));
  EXPECT_EQ(quiet.err, "");
}

// A gang programs every port at once: one line for the round. 300 bytes at d = 40:
// 1618 + 32 * 40 + 300 * 44 = 16098 ms; a 2-byte serial number is one more programming run,
// 1113 + 2 * 40 + 2 * 44 = 1281 ms.
TEST_F(WriteTimeJob, ToldOnceForAGang) {
  PutFirmware(300);
  const std::string boards = "--simulate --instant --image=" + File("a.img") +
                             " --image=" + File("b.img") + " --delay=40 ";
  JobRun run = Run(boards + "write " + File("fw.bin"));
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(FirstLine(run), "write: 300 bytes to program in 0000-012B, about 16 s at --delay 40");
  EXPECT_EQ(run.err.find("about", run.err.find("about") + 1), std::string::npos) << run.err;
  std::filesystem::remove(File("a.img"));
  std::filesystem::remove(File("b.img"));
  run = Run(boards + "--serial=0F00,2,1 write " + File("fw.bin"));
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(FirstLine(run),
            "write: 300 bytes to program in 0000-012B and the 2-byte serial number, about 17 s "
            "at --delay 40");
}

// The estimate is the job's own waits: the trace's, less the reset (11 + d) and the
// signature read (2 + 2d) that come before it. Here d = 8.
TEST_F(WriteTimeJob, EqualsTheWaitsOfTheTrace) {
  std::string data(300, '\0');
  unsigned programmed = 0;
  for (size_t i = 0; i < data.size(); ++i) {
    data[i] = static_cast<char>(i % 3 == 0 ? 0xFF : i % 0xFF);
    programmed += i % 3 == 0 ? 0 : 1;
  }
  Put(File("fw.bin"), data);
  for (const std::string options : {"", "--no-erase --lock=2"}) {
    std::filesystem::remove(File("chip.img"));
    const JobRun run =
        Run("--simulate --instant --image=" + File("chip.img") + " --trace=" + File("trace.log") +
            " --delay=8 " + options + " write " + File("fw.bin"));
    ASSERT_EQ(run.code, 0) << run.err;
    std::istringstream trace(Slurp(File("trace.log")));
    unsigned waited = 0;
    for (std::string line; std::getline(trace, line);) {
      if (line.rfind("wait ", 0) == 0) waited += static_cast<unsigned>(std::stoul(line.substr(5)));
    }
    const bool erase = options.empty();
    EXPECT_EQ(waited - (11 + 8) - (2 + 2 * 8),
              WriteWaitMs(8, programmed, 300 - programmed, erase, erase ? 0 : 2))
        << options;
  }
}

}  // namespace
