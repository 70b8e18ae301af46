#pragma once
// The one reading of a command line, a job's or the full screen's: each option is found
// in the option table and its value handed to the row's parser, which fills the record
// the option belongs to; the other words are the command and its argument. "--" ends the
// options: every word after it is the command or its argument.

#include <optional>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/production_options.h"
#include "stack/hardware_options.h"

namespace r5x {

enum class OptionPart;

// --help and --version.
struct ProgramRequest {
  bool help = false;
  bool version = false;
};

// Every record the options of a line fill, one per part of the program that reads them.
struct CommandLine {
  CliRequest request;            // the job: its command, argument and options
  ProductionOptions production;  // write's production loop
  HardwareOptions hardware;      // the ports and the simulated board
  ProgramRequest program;        // --help, --version
};

// The value of an option as given: after "=", or none ("--simulate", "--quiet").
using OptionText = std::optional<std::string>;
// A row's parser: puts the value into its record; "" or what is wrong, for the usage
// message.
using OptionParser = std::string (*)(const OptionText& value, CommandLine& line);

constexpr unsigned PartBit(OptionPart part) { return 1u << static_cast<unsigned>(part); }

// Reads `words` (each "--option value" already one word: JoinOptionValues) into `line`:
// the options of the parts `parts` names (PartBit), and the command and its argument
// when they name the job's. A word of another part, and one that is no option, goes to
// `others` when given, else is refused as an unknown option.
//
// Of several mistakes the one told is the production options' first (they decide what
// kind of run it is; the job is then not read at all), then an unknown or a hardware
// option's (it explains what follows from it: "write -x fw.hex" is not "write needs a
// FILE"), then the job's. Within each the first on the line, and the job's mistake ends
// the reading of what is not production's: an unknown option after it is not reached.
std::string ReadLine(const std::vector<std::string>& words, unsigned parts, CommandLine& line,
                     std::vector<std::string>* others = nullptr);

// The whole line of a job or the full screen, every part; then the addresses against the
// simulated socket's chip, and the production options without a command.
std::string ReadCommandLine(const std::vector<std::string>& words, CommandLine& line);

// A byte that never programs beyond the chip in the simulated socket would fail none of
// its own: "" or the usage error.
std::string FaultsOutsideTheChip(const HardwareOptions& hardware);

}  // namespace r5x
