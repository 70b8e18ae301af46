// The forms of the command line users expect: a value after "=" or as the next word,
// addresses with or without 0x, and a usage error of one line that names what was wrong.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/job_fixture.h"

namespace {

class CommandLineForms : public JobTest {
 protected:
  void SetUp() override {
    JobTest::SetUp();
    std::filesystem::create_directories(dir_ / "dev");
    ::setenv("R5X_PORT_PREFIX", File("dev/parport").c_str(), 1);  // no port of this machine
    PutFirmware(64);
  }
  void TearDown() override {
    ::unsetenv("R5X_PORT_PREFIX");
    JobTest::TearDown();
  }
  // The words FW (the firmware), OUT, LOG, IMG and TRACE of `line` as files of the
  // scratch folder.
  std::string Files(std::string line) const {
    const std::pair<const char*, const char*> files[] = {
        {"FW", "fw.bin"}, {"OUT", "out"}, {"LOG", "log"}, {"IMG", "img"}, {"TRACE", "trace"}};
    for (const auto& [word, name] : files) {
      const std::string path = File(name);
      for (size_t at = line.find(word); at != std::string::npos;
           at = line.find(word, at + path.size())) {
        line.replace(at, std::string(word).size(), path);
      }
    }
    return line;
  }
};

// Each job given both ways does the same: the value after "=" or as the next word. Every
// value option of the hardware, the job and the production loop is here.
TEST_F(CommandLineForms, AValueAfterEqualsOrAsTheNextWord) {
  struct Case {
    const char* withEquals;
    const char* withSpace;
    const char* told;  // a part of standard output
  };
  const Case cases[] = {
      {"--simulate=at89c52 --device=at89c52 id", "--simulate=at89c52 --device at89c52 id",
       "1E 52 FF  AT89C52 (12 V programming), on the simulated board"},
      {"--range=0000-000F read OUT", "--range 0x0000-0x000F read OUT",
       "read: 16 bytes 0000-000F into"},
      {"--range=0010-001F read OUT", "--range=0x10-0X1f read OUT", "read: 16 bytes 0010-001F"},
      {"--format=ihex read OUT", "--format ihex read OUT", "(Intel HEX)"},
      {"--delay=0 --lock=2 write FW", "--delay 0 --lock 2 write FW",
       "lock: lock bits 1 to 2 programmed"},
      {"--sim-signature=1E5205 id", "--sim-signature 1E5205 id", "AT89C52 (5 V programming)"},
      {"--serial=0040,1,7 write FW", "--serial 0x0040,1,7 write FW", "serial 7"},
      {"--log=LOG write FW", "--log LOG write FW", "verify ok"},
      {"--simulate write FW", "--simulate write FW", "verify ok"},
  };
  for (const Case& c : cases) {
    for (const std::string& form :
         {"--instant --image=IMG --trace=TRACE " + std::string(c.withEquals),
          "--instant --image IMG --trace TRACE " + std::string(c.withSpace)}) {
      std::filesystem::remove(File("img"));
      std::filesystem::remove(File("trace"));
      std::filesystem::remove(File("out"));
      const JobRun run = Run(Files(form));
      EXPECT_EQ(run.code, 0) << form << "\n" << run.err;
      EXPECT_NE(run.out.find(c.told), std::string::npos) << form << "\n" << run.out;
      EXPECT_TRUE(std::filesystem::exists(File("img"))) << form;
      EXPECT_GT(Slurp(File("trace")).size(), 0u) << form;
    }
  }
  EXPECT_NE(Slurp(File("log")).find(File("fw.bin")), std::string::npos);  // the chips logged
  // A device given as the next word is the one opened.
  const JobRun port = Run("--port " + File("dev/none") + " id");
  EXPECT_EQ(port.code, 4) << port.err;
  EXPECT_NE(port.err.find(File("dev/none")), std::string::npos) << port.err;
}

// A usage error is one line naming what was wrong, then where the help is; what came
// from the command line is shown with its control bytes escaped.
TEST_F(CommandLineForms, AUsageErrorIsOneLineAndPointsToTheHelp) {
  struct Case {
    const char* args;
    const char* message;  // the one line after "r5x: "
  };
  const Case cases[] = {
      {"--bogus", "unknown option '--bogus'"},
      {"write -x FW", "unknown option '-x'"},
      {"write -x", "unknown option '-x'"},
      {"-x write FW", "unknown option '-x'"},
      {"frobnicate", "unknown command 'frobnicate'"},
      {"--simulate write", "write needs a FILE"},
      {"--simulate at89c52 id", "unknown command 'at89c52'"},
      {"--simulate write FW --port", "--port needs a value (--port=VALUE or --port VALUE)"},
      {"--simulate write FW --log", "--log needs a value (--log=VALUE or --log VALUE)"},
      {"--simulate --range 0000-2000 read OUT",
       "--range 0000-2000 is outside the AT89C51 (0000-0FFF)"},
      {"--simulate --range 0000-1000 read OUT",
       "--range 0000-1000 is outside the AT89C51 (0000-0FFF)"},
      {"--simulate=at89c52 --offset 2000 write FW",
       "--offset 2000 is outside the AT89C52 (0000-1FFF)"},
      {"\"$(printf 'bad\\rname')\"", "unknown command 'bad\\rname'"},
      {"--simulate \"$(printf 'id\\ttab')\"", "unknown command 'id\\ttab'"},
      {"\"$(printf -- '--\\033[2Jx')\"", "unknown option '--\\x1B[2Jx'"},
  };
  for (const Case& c : cases) {
    const JobRun run = Run(Files(c.args));
    EXPECT_EQ(run.code, 2) << c.args;
    EXPECT_EQ(run.out, "") << c.args;
    EXPECT_EQ(run.err, "r5x: " + Files(c.message) + "\nTry 'r5x --help'.\n") << c.args;
  }
  EXPECT_FALSE(std::filesystem::exists(File("out")));
}

}  // namespace
