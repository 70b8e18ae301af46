// Jobs tell no more and no less than they did: output to a
// closed standard output, a --no-erase verify of bytes the file does not give, counts and
// checksums of the record, the stop message of a plain write, and refusals with --json.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

#include "cli/job_fixture.h"
#include "production/gang_job.h"
#include "support/device_files.h"
#include "support/json_value.h"

namespace {

class ToldAsDone : public JobTest {
 protected:
  void SetUp() override {
    JobTest::SetUp();
    // holes.hex: 0000-000F of 11 and 0100-01FF of 22; p2.hex: 0800-08FF of 33.
    std::string holes;
    for (uint16_t a = 0; a < 0x10; a += 0x10) holes += HexRecord(a, std::vector<uint8_t>(16, 0x11));
    for (uint16_t a = 0x100; a < 0x200; a += 0x10) {
      holes += HexRecord(a, std::vector<uint8_t>(16, 0x22));
    }
    Put(File("holes.hex"), holes + ":00000001FF\n");
    std::string p2;
    for (uint16_t a = 0x800; a < 0x900; a += 0x10)
      p2 += HexRecord(a, std::vector<uint8_t>(16, 0x33));
    Put(File("p2.hex"), p2 + ":00000001FF\n");
  }

  // The real binary with `args` on one simulated AT89C52 board (with `board`), `input` on
  // standard input; standard output (or error) closed at the start when `closeOut`
  // (`closeErr`).
  JobRun Start(const std::string& args, const std::string& input = "", bool closeOut = false,
               bool closeErr = false, bool board = true) const {
    Put(File("stdin.txt"), input);
    const std::string on =
        board ? " --simulate=at89c52 --instant --delay=0 --image=" + File("chip.img") + " " : " ";
    const std::string command = std::string(R5X_BINARY) + on + args + " <" + File("stdin.txt") +
                                (closeOut ? " >&-" : " >" + File("stdout.txt")) +
                                (closeErr ? " 2>&-" : " 2>" + File("stderr.txt"));
    std::filesystem::remove(File("stdout.txt"));
    std::filesystem::remove(File("stderr.txt"));
    const int status = std::system(command.c_str());
    JobRun run;
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = Slurp(File("stdout.txt"));
    run.err = Slurp(File("stderr.txt"));
    return run;
  }
};

// A job whose output goes to a standard output closed at the start (`>&-`) has not told
// its result: it fails with exit 3 and says so, and the production loop stops after the
// round whose records were lost. A quiet job that writes nothing there is not affected.
TEST_F(ToldAsDone, OutputToAClosedStandardOutputFailsTheJob) {
  PutFirmware(256);
  const std::string fw = File("fw.bin");
  const struct {
    const char* name;
    std::string args;
    std::string input;
    int code;
    const char* told;
    bool board = true;
  } cases[] = {
      {"json loop", "--json write " + fw + " --repeat --serial=1FFC,2,1", "\n\nq\n", 3,
       "the record of lpt1 (round 1, serial 1, good) was not written; the loop stops"},
      {"json write", "--json write " + fw, "", 3,
       "standard output is closed; the result was not written"},
      {"text write", "write " + fw, "", 3, "standard output is closed; the result was not written"},
      {"json id", "--json id", "", 3, "standard output is closed; the result was not written"},
      {"read -", "read - --format=ihex", "", 3, "standard output is closed"},
      {"info", "info " + fw, "", 3, "standard output is closed; the result was not written", false},
      {"quiet write", "-q write " + fw, "", 0, ""},
  };
  for (const auto& c : cases) {
    PutImage(Erased(8192));
    const JobRun run = Start(c.args, c.input, /*closeOut=*/true, false, c.board);
    EXPECT_EQ(run.code, c.code) << c.name << "\n" << run.err;
    EXPECT_NE(run.err.find(c.told), std::string::npos) << c.name << "\n" << run.err;
    EXPECT_EQ(run.err.find("into standard output"), std::string::npos) << c.name << run.err;
    EXPECT_EQ(run.err.find(kNextChipPrompt), std::string::npos) << c.name << ": no next round";
  }
  // The loop programmed one chip, serial 1, and stopped.
  PutImage(Erased(8192));
  Start(cases[0].args, cases[0].input, true);
  EXPECT_EQ(Image()[0x1FFD], 1);
  // A closed standard error is the error stream: nothing else to tell it on.
  PutImage(Erased(8192));
  const JobRun silent = Start("write " + fw, "", false, /*closeErr=*/true);
  EXPECT_EQ(silent.code, 0);
  EXPECT_NE(silent.out.find("write: 256 bytes programmed 0000-00FF, verify ok"), std::string::npos)
      << silent.out;
}

// With --no-erase the addresses the file does not give keep the chip's old bytes: only
// those the file gives are compared, and the verdict says which. Without it the whole
// range is compared, as the holes must read FF after the erase.
TEST_F(ToldAsDone, NoEraseComparesOnlyTheBytesTheFileGives) {
  for (const char* gang : {"", "--log=" /* the gang's path */}) {
    SCOPED_TRACE(*gang ? "gang" : "single");
    std::filesystem::remove(File("chip.img"));
    const std::string log = *gang ? std::string(gang) + File("log") + " " : "";
    ASSERT_EQ(Start(log + "write " + File("holes.hex")).code, 0);
    const JobRun run = Start(log + "write --no-erase --range=0000-0FFF " + File("p2.hex"));
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("256 bytes programmed 0000-0FFF, verify ok (compared 0800-08FF)"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.err.find("verify: 256 bytes compared"), std::string::npos) << run.err;
    std::vector<uint8_t> expected = Erased(8192);
    std::fill(expected.begin(), expected.begin() + 0x10, 0x11);
    std::fill(expected.begin() + 0x100, expected.begin() + 0x200, 0x22);
    std::fill(expected.begin() + 0x800, expected.begin() + 0x900, 0x33);
    EXPECT_EQ(Image(), expected);
    // Two runs are named; a chip byte the file gives that did not take still fails.
    const JobRun both = Start(log + "write --no-erase " + File("holes.hex"));
    EXPECT_EQ(both.code, 0) << both.err;
    EXPECT_NE(both.out.find("(compared 0000-000F and 0100-01FF)"), std::string::npos) << both.out;
  }
  const JobRun erased = Start("write --erase-all --range=0000-0FFF " + File("p2.hex"));
  EXPECT_EQ(erased.code, 0) << erased.err;
  EXPECT_NE(erased.err.find("verify: 8192 bytes compared"), std::string::npos) << erased.err;
  EXPECT_NE(erased.out.find("verify ok (compared 0000-1FFF)"), std::string::npos) << erased.out;
}

// The record counts the bytes programmed: the file's bytes on success, those before the
// failing address when programming stops; its checksum is the sum of the bytes the file
// gives in the range, as `info` has it.
TEST_F(ToldAsDone, RecordsCountTheBytesProgrammedAndSumTheFilesBytes) {
  PutFirmware(2048);  // no byte is FF: every one programs
  for (const char* gang : {"", "--log=LOG "}) {
    SCOPED_TRACE(*gang ? "gang" : "single");
    PutImage(Erased(8192));
    std::string options = gang;
    if (*gang) options.replace(options.find("LOG"), 3, File("log"));
    std::filesystem::remove(File("log"));
    const JobRun run =
        Start("--sim-fault=never-programs:0100 " + options + "--json write " + File("fw.bin"));
    EXPECT_EQ(run.code, 1) << run.err;
    const std::vector<JsonValue> lines = JsonLines(run.out);
    ASSERT_EQ(lines.size(), 1u) << run.out;
    EXPECT_EQ(lines[0]["bytes"].text, "256") << run.out;
    EXPECT_EQ(lines[0]["failed_at"].text, "0100") << run.out;
    if (*gang) {
      const std::vector<JsonValue> logged = JsonLines(Slurp(File("log")));
      ASSERT_EQ(logged.size(), 1u);
      EXPECT_EQ(logged[0]["bytes"].text, "256");
    }
  }
  // holes.hex: 16 x 11 + 256 x 22 = 2310, as info says, in --json and in the log.
  const JobRun info = Start("info " + File("holes.hex"), "", false, false, /*board=*/false);
  EXPECT_NE(info.out.find("checksum: 2310"), std::string::npos) << info.out;
  for (const char* gang : {"", "--log=LOG "}) {
    std::string options = gang;
    if (*gang) options.replace(options.find("LOG"), 3, File("log"));
    std::filesystem::remove(File("log"));
    const JobRun run = Start(options + "--json write " + File("holes.hex"));
    ASSERT_EQ(run.code, 0) << run.err;
    const std::vector<JsonValue> lines = JsonLines(run.out);
    ASSERT_EQ(lines.size(), 1u) << run.out;
    EXPECT_EQ(lines[0]["checksum"].text, "2310") << run.out;
    EXPECT_EQ(lines[0]["bytes"].text, "272") << run.out;
    if (*gang) {
      EXPECT_EQ(JsonLines(Slurp(File("log")))[0]["checksum"].text, "2310");
    }
  }
}

// The serial number's programming run counts its bytes; the time line names the bytes to
// program and the range, not the range's size.
TEST_F(ToldAsDone, TheSerialRunAndTheTimeLineCountTheBytesToProgram) {
  PutFirmware(256);
  JobRun run = Start("write --serial=1FFC,4,77 " + File("fw.bin"));
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.err.find("lpt1: program: 256 bytes programmed"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("lpt1: program: 4 bytes programmed"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("program: 0 bytes programmed"), std::string::npos) << run.err;
  PutFirmware(2048);
  for (const char* gang : {"", "--log=LOG "}) {
    std::string options = gang;
    if (*gang) options.replace(options.find("LOG"), 3, File("log"));
    run = Start(options + "write --erase-all --range=1000-1FFF " + File("fw.bin"));
    ASSERT_EQ(run.code, 0) << run.err;
    // After the line that names what --erase-all takes.
    EXPECT_NE(run.err.find("(--erase-all)\nwrite: 2048 bytes to program in 1000-1FFF, about "),
              std::string::npos)
        << run.err;
  }
}

// Without --repeat there is no loop to stop.
TEST_F(ToldAsDone, ALostRecordOfAPlainWriteStopsTheJob) {
  SKIP_UNLESS_CHARACTER_DEVICE("/dev/full");
  PutFirmware(256);
  const JobRun run = Start("--log=/dev/full write " + File("fw.bin"));
  EXPECT_EQ(run.code, 3) << run.err;
  EXPECT_NE(run.err.find("the record of lpt1 (round 1, good) was not written; the job stops"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find("loop"), std::string::npos) << run.err;
}

// With --json a job that ends without its result prints one object saying why, so that a
// script reading standard output always gets one; a usage error before --json was read
// has none.
TEST_F(ToldAsDone, EveryRefusalWithJsonPrintsOneObject) {
  PutFirmware(256);
  const std::string fw = File("fw.bin");
  const struct {
    const char* name;
    std::string args;
    const char* command;
    int code;
    const char* message;
    bool board = true;
  } cases[] = {
      {"info of no file", "--json info " + File("none.hex"), "info", 3, "none.hex", false},
      {"gang write of no file", "--json --log=" + File("log") + " write " + File("none.hex"),
       "write", 3, "none.hex"},
      {"log that cannot be opened", "--json --log=" + File("no/log") + " write " + fw, "write", 3,
       "log"},
      {"gang verify of no file", "--json --image=" + File("b.img") + " verify " + File("none.hex"),
       "verify", 3, "none.hex"},
      {"--repeat with read", "--json --repeat read " + File("out.bin"), "read", 2, "--repeat"},
      {"unknown option", "--json write -x " + fw, "write", 2, "-x"},
  };
  for (const auto& c : cases) {
    const JobRun run = Start(c.args, "", false, false, c.board);
    EXPECT_EQ(run.code, c.code) << c.name << "\n" << run.err;
    const std::vector<JsonValue> lines = JsonLines(run.out);
    ASSERT_EQ(lines.size(), 1u) << c.name << "\n" << run.out;
    EXPECT_EQ(lines[0]["command"].text, c.command) << c.name;
    EXPECT_EQ(lines[0]["result"].text, "failed") << c.name;
    EXPECT_EQ(lines[0]["exit_code"].text, std::to_string(c.code)) << c.name;
    EXPECT_NE(lines[0]["message"].text.find(c.message), std::string::npos) << c.name;
  }
  // No port and no --simulate: exit 4, with the checklist in the message.
  std::filesystem::create_directories(dir_ / "dev");
  const std::string command = "R5X_PORT_PREFIX=" + File("dev/parport") + " " + R5X_BINARY +
                              " --json write " + fw + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int status = pclose(pipe);
  EXPECT_EQ(WEXITSTATUS(status), 4);
  const std::vector<JsonValue> lines = JsonLines(out);
  ASSERT_EQ(lines.size(), 1u) << out;
  EXPECT_EQ(lines[0]["exit_code"].text, "4");
  EXPECT_NE(lines[0]["message"].text.find("modprobe ppdev"), std::string::npos);
  // --json after the error was not read: the usage error alone.
  const JobRun early = Start("write " + fw + " extra --json");
  EXPECT_EQ(early.code, 2);
  EXPECT_EQ(early.out, "");
}

}  // namespace
