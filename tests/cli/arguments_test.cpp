// The job's command line: commands, options, what goes to the hardware, usage errors.

#include "cli/arguments.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace r5x;

namespace {

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

struct Parsed {
  std::string error;
  CliRequest request;
  std::vector<std::string> rest;
};

Parsed Parse(const std::string& line) {
  Parsed parsed;
  parsed.error = ParseJobArguments(Words(line), parsed.request, parsed.rest);
  return parsed;
}

TEST(JobArguments, CommandsAndTheirArguments) {
  struct Case {
    const char* line;
    CliCommand command;
    const char* file;
    int lock;
  };
  const Case cases[] = {
      {"id", CliCommand::Id, "", 0},
      {"blank", CliCommand::Blank, "", 0},
      {"erase", CliCommand::Erase, "", 0},
      {"read out.hex", CliCommand::Read, "out.hex", 0},
      {"verify fw.bin", CliCommand::Verify, "fw.bin", 0},
      {"write fw.s19", CliCommand::Write, "fw.s19", 0},
      {"lock 2", CliCommand::Lock, "", 2},
      {"info fw.hex", CliCommand::Info, "fw.hex", 0},
      {"write fw.hex --lock=3", CliCommand::Write, "fw.hex", 3},
      {"read -- -odd-name", CliCommand::Read, "-odd-name", 0},
  };
  for (const Case& c : cases) {
    const Parsed p = Parse(c.line);
    EXPECT_EQ(p.error, "") << c.line;
    EXPECT_EQ(p.request.command, c.command) << c.line;
    EXPECT_EQ(p.request.file, c.file) << c.line;
    EXPECT_EQ(p.request.lockLevel, c.lock) << c.line;
  }
}

TEST(JobArguments, OptionsAnywhereAndHardwareOptionsPassedOn) {
  const Parsed p = Parse(
      "--simulate=at89c52 --device=at89c52 --force --range=0100-01ff --format=srec --delay=0 "
      "-q --json write fw.s19 --no-erase --instant --port=/dev/parport1");
  ASSERT_EQ(p.error, "");
  EXPECT_EQ(p.request.command, CliCommand::Write);
  EXPECT_EQ(p.request.device, DeviceType::AT89C52);
  EXPECT_TRUE(p.request.force);
  EXPECT_EQ(p.request.range, (AddressRange{0x100, 0x1FF}));
  EXPECT_EQ(p.request.format, FileFormat::SRecord);
  EXPECT_EQ(p.request.delayMs, 0u);
  EXPECT_TRUE(p.request.quiet);
  EXPECT_TRUE(p.request.json);
  EXPECT_TRUE(p.request.noErase);
  EXPECT_EQ(p.rest,
            (std::vector<std::string>{"--simulate=at89c52", "--instant", "--port=/dev/parport1"}));
}

TEST(JobArguments, DefaultsAreTheStartUpSettings) {
  const Parsed p = Parse("verify fw.hex");
  EXPECT_EQ(p.request.delayMs, 40u);
  EXPECT_FALSE(p.request.device.has_value());
  EXPECT_FALSE(p.request.range.has_value());
  EXPECT_FALSE(p.request.format.has_value());
  EXPECT_FALSE(p.request.all || p.request.json || p.request.quiet || p.request.force);
}

TEST(JobArguments, NoCommandLeavesTheFullScreenProgram) {
  const Parsed p = Parse("--simulate --trace=t.log");
  EXPECT_EQ(p.error, "");
  EXPECT_EQ(p.request.command, CliCommand::None);
  EXPECT_EQ(p.rest.size(), 2u);
}

// Every command that talks to the chip takes --force (with id it has nothing to override).
TEST(JobArguments, ForceGoesWithEveryChipCommand) {
  for (const char* command : {"id", "blank", "erase", "read x", "verify x", "write x", "lock 1"}) {
    const Parsed p = Parse(std::string("--device=at89c52 --force ") + command);
    EXPECT_EQ(p.error, "") << command;
    EXPECT_TRUE(p.request.force) << command;
  }
}

TEST(JobArguments, EveryDelayOfTheSetupMenuIsAccepted) {
  for (unsigned ms : {0u,  4u,   8u,   15u,  20u,  25u,  30u,  35u,  40u,  60u,  70u, 80u,
                      90u, 100u, 120u, 150u, 180u, 200u, 220u, 250u, 300u, 400u, 500u}) {
    const Parsed p = Parse("erase --delay=" + std::to_string(ms));
    EXPECT_EQ(p.error, "") << ms;
    EXPECT_EQ(p.request.delayMs, ms);
  }
}

TEST(JobArguments, UsageErrors) {
  struct Case {
    const char* line;
    const char* error;  // a part of the message
  };
  const Case cases[] = {
      {"frobnicate", "unknown command 'frobnicate'"},
      {"read", "read needs a FILE"},
      {"info", "info needs a FILE"},
      {"lock", "lock needs a level"},
      {"lock 4", "1, 2 or 3"},
      {"lock x", "1, 2 or 3"},
      {"id extra", "unexpected argument 'extra'"},
      {"read a b", "unexpected argument 'b'"},
      {"write fw.hex --lock=0", "1, 2 or 3"},
      {"--device=no-such-chip id", "unknown chip type 'no-such-chip'"},
      {"--device id", "--device needs a value"},
      {"--format=elf read x", "--format must be bin, ihex or srec"},
      {"--delay=41 erase", "--delay must be one of 0, 4, 8"},
      {"--delay=abc erase", "--delay must be one of"},
      {"--range=0100 read x", "--range needs START-END"},
      {"--range=0x-0FF read x", "--range needs START-END"},
      {"--range=0x0x0-0FF read x", "--range needs START-END"},
      {"--range=0200-0100 read x", "starts after its end"},
      {"--range=0000-2000 read x",
       "--range 0000-2000 is outside every chip (the largest, the AT89C52, ends at 1FFF)"},
      {"--device=at89c51 --range=0000-1000 read x",
       "--range 0000-1000 is outside the AT89C51 (0000-0FFF)"},
      {"--force write fw.hex", "--force needs --device"},
      {"--device=at89c51", "--device needs a command"},
      {"--json", "--json needs a command"},
      {"--all write fw.hex", "--all does not go with write"},
      {"--no-erase verify fw.hex", "--no-erase does not go with verify"},
      {"--lock=1 erase", "--lock does not go with erase"},
      {"--range=0-F blank", "--range does not go with blank"},
      {"--format=bin id", "--format does not go with id"},
      {"--force info x", "--force does not go with info"},
      {"--device=at89c51 info x", "--device does not go with info"},
      {"lock -1", "the lock level must be 1, 2 or 3, not '-1'"},
      {"read -", "read - needs --format (bin, ihex or srec)"},
      {"--json --format=ihex read -", "--json does not go with read -"},
      {"--offset=100 read x", "--offset does not go with read"},
      {"--offset=2000 write x",
       "--offset 2000 is outside every chip (the largest, the AT89C52, ends at 1FFF)"},
      {"--offset=1G write x", "--offset needs a chip address in hexadecimal"},
      {"--offset write x", "--offset needs a value"},
  };
  for (const Case& c : cases) {
    const Parsed p = Parse(c.line);
    EXPECT_NE(p.error.find(c.error), std::string::npos) << c.line << " gave: " << p.error;
  }
}

TEST(JobArguments, HelpListsCommandsOptionsAndExitCodes) {
  const std::string help = JobHelpText();
  for (const char* text : {"id",
                           "blank",
                           "erase",
                           "read FILE",
                           "verify FILE",
                           "write FILE",
                           "lock N",
                           "info FILE",
                           "--device=",
                           "--force",
                           "--range=",
                           "--format=",
                           "--no-erase",
                           "--delay=",
                           "--lock=N",
                           "--all",
                           "--json",
                           "-q, --quiet",
                           "0  success",
                           "1  the chip failed",
                           "2  usage error",
                           "3  file error",
                           "4  port error"}) {
    EXPECT_NE(help.find(text), std::string::npos) << text;
  }
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
}

}  // namespace
