// The command table drives the line's commands: each row's word is found with its
// argument, names its command back, has its help entry, and a command of the station
// runner takes the chip's options. A command added to the table and not to the help, or
// to the help and not to the table, is caught here.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/option_table.h"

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

}  // namespace
