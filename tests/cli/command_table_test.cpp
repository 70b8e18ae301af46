// The command table drives the line's commands: each row's word is found with its
// argument, names its command back, has its help entry, and a command of the station
// runner takes the chip's options. A command added to the table and not to the help, or
// to the help and not to the table, is caught here.

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/job_fixture.h"
#include "cli/option_table.h"
#include "cli/sim_gang.h"
#include "cli/station_runner.h"
#include "shell/hardware.h"
#include "sim/sim_board.h"

using namespace r5x;

namespace {

// The command's words on a line: its name, and an argument where it takes one.
std::vector<std::string> LineOf(const CommandSpec& spec) {
  std::vector<std::string> line{std::string(spec.name)};
  if (spec.takesArgument) line.push_back(spec.command == CliCommand::Lock ? "1" : "x");
  return line;
}

TEST(CommandTable, EachRowIsFoundByItsWordAndNamedBack) {
  std::set<CliCommand> seen;
  for (const CommandSpec& spec : kCommands) {
    SCOPED_TRACE(spec.name);
    EXPECT_TRUE(seen.insert(spec.command).second) << "a second row for the command";
    const std::optional<CommandWord> word = FindCommand(spec.name);
    ASSERT_TRUE(word.has_value());
    EXPECT_EQ(word->command, spec.command);
    EXPECT_EQ(word->takesArgument, spec.takesArgument);
    EXPECT_EQ(CommandName(spec.command), spec.name);
  }
  EXPECT_FALSE(FindCommand("none").has_value());
}

// `r5x CMD --help` starts with CMD's usage line and what it does: an entry of the
// commands' help that names it.
TEST(CommandTable, EachCommandsHelpStartsWithItsUsage) {
  const std::string usage = "Usage: r5x [HARDWARE OPTION]... [OPTION]... ";
  for (const CommandSpec& spec : kCommands) {
    SCOPED_TRACE(spec.name);
    const std::string help = CommandHelpText(spec.command);
    ASSERT_EQ(help.rfind(usage + std::string(spec.name), 0), 0u) << help;
    const std::string entry = "\n  " + std::string(spec.name);
    EXPECT_NE(help.find(entry), std::string::npos) << help;
    EXPECT_NE(JobHelpText().find(entry), std::string::npos);
  }
}

// A command of the station runner goes with the options of the chip it drives (--device,
// --delay: check and pins take them too); --force, which overrides the signature check
// of an operation, with those alone.
TEST(CommandTable, TheRunnersCommandsTakeTheChipsOptions) {
  for (const CommandSpec& spec : kCommands) {
    SCOPED_TRACE(spec.name);
    EXPECT_EQ(OptionFitsCommand("--force", spec.command), spec.onStations);
    if (!spec.onStations) continue;
    std::vector<std::string> line{"--device=at89c52", "--force", "--delay=15"};
    for (const std::string& word : LineOf(spec)) line.push_back(word);
    CliRequest request;
    std::vector<std::string> rest;
    EXPECT_EQ(ParseJobArguments(line, request, rest), "");
    EXPECT_EQ(request.command, spec.command);
    EXPECT_EQ(request.device, DeviceType::AT89C52);
    EXPECT_TRUE(request.force);
    EXPECT_EQ(request.delayMs, 15u);
  }
}

// The columns of an operation held to what it does: on the simulated chip, and through
// the real binary.
class CommandTableJob : public JobTest {
 protected:
  // An instant AT89C51 board holding a byte at 0123, as the program opens one.
  std::unique_ptr<Hardware> OpenBoard() const {
    auto hw = OpenSimulatedGang({File("board.img")}, DeviceType::AT89C51);
    EXPECT_NE(hw, nullptr);
    if (hw) hw->gangPort(0).board->chip().flash()[0x0123] = 0x5A;
    return hw;
  }
  CliRequest Request(const CommandSpec& spec) const {
    CliRequest request;
    request.command = spec.command;
    request.delayMs = 0;
    request.simulated = true;
    request.quiet = true;
    request.file = File(spec.command == CliCommand::Read ? "out.bin" : "fw.bin");
    request.lockLevel = spec.command == CliCommand::Lock ? 1 : 0;
    return request;
  }
  // The operation's typed result on the board.
  static OperationResult Run(const CliRequest& request, Hardware& hw) {
    Station station = hw.gangPort(0);
    station.name = "";
    JobStreams streams;
    streams.out = [](const std::string&) {};
    streams.err = [](const std::string&) {};
    std::vector<OperationResult> results;
    RunOnStations(request, {station}, streams, nullptr, /*alone=*/true, &results);
    EXPECT_EQ(results.size(), 1u);
    return results.empty() ? OperationResult{} : results.front();
  }
};

// An operation changes the chip when the chip sees a programming, erase or lock bit pulse;
// those refuse the 5 V kind (1E 51 05), which the adapter's 12 V would harm. The others
// read it.
TEST_F(CommandTableJob, WhatPulsesTheChipRefusesTheFiveVoltKind) {
  PutFirmware(256);
  for (const CommandSpec& spec : kCommands) {
    if (!spec.onStations) continue;
    SCOPED_TRACE(spec.name);
    std::filesystem::remove(File("out.bin"));
    auto hw = OpenBoard();
    ASSERT_NE(hw, nullptr);
    const SimChip& chip = hw->gangPort(0).board->chip();
    Run(Request(spec), *hw);
    unsigned pulses = 0;
    for (const ChipMode mode :
         {ChipMode::WriteCode, ChipMode::WriteLockBit1, ChipMode::WriteLockBit2,
          ChipMode::WriteLockBit3, ChipMode::ChipErase}) {
      pulses += chip.Pulses(mode);
    }
    EXPECT_EQ(pulses > 0, spec.changesChip) << pulses << " pulses";
    hw.reset();
    std::filesystem::remove(File("out.bin"));
    hw = OpenBoard();
    ASSERT_NE(hw, nullptr);
    hw->gangPort(0).board->chip().signature = std::array<uint8_t, 3>{0x1E, 0x51, 0x05};
    const OperationResult fiveVolt = Run(Request(spec), *hw);
    const bool refused = fiveVolt.record.message.find("programmed at 5 V") != std::string::npos;
    EXPECT_EQ(refused, spec.changesChip) << fiveVolt.record.message;
    if (refused) {
      EXPECT_EQ(fiveVolt.code, ExitCode::ChipFailed);
    }
  }
}

// A command given a FILE that is not there either writes it (read) or fails the job
// (exit 3) before the adapter is touched, so that the trace, made only once the adapter
// was driven, is never made: the commands that read their file, as the table says. None
// may pass on a file that is not there. (lock's argument is its level.)
TEST_F(CommandTableJob, AFileThatIsNotThereIsWrittenOrRefusedBeforeTheChip) {
  for (const CommandSpec& spec : kCommands) {
    if (!spec.onStations || !spec.takesArgument || spec.command == CliCommand::Lock) continue;
    SCOPED_TRACE(spec.name);
    std::filesystem::remove(File("missing.bin"));
    std::filesystem::remove(File("trace.log"));
    const JobRun run = JobTest::Run("--simulate --instant --trace=" + File("trace.log") + " " +
                                    std::string(spec.name) + " " + File("missing.bin"));
    const bool wrote = run.code == 0 && std::filesystem::exists(File("missing.bin"));
    const bool refused = run.code == 3 && !std::filesystem::exists(File("trace.log"));
    EXPECT_TRUE(wrote || refused) << run.code << " " << run.out << run.err;
    EXPECT_EQ(refused, spec.readsFile) << run.code << " " << run.err;
  }
}

}  // namespace
