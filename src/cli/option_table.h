#pragma once
// Every option of the command line, one row each: its name, whether it takes a value,
// which part of the program reads it, the commands it goes with, its help entry, what its
// value completes to and its parser. The parse (ReadLine), --help and the checks of the
// manual and the completion read this table.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/arguments.h"
#include "cli/command_line.h"

namespace r5x {

enum class OptionValue {
  None,      // --instant
  Required,  // --port=DEVICE or --port DEVICE
  Optional,  // --simulate[=CHIP]: the value only after "="
};

// Which part of the program reads the option.
enum class OptionPart {
  Hardware,    // the ports and the simulated board, for the jobs and the full screen
  Program,     // --help, --version
  Job,         // a command-line job's options
  Production,  // write's production loop
  Database,    // the db and report commands only
};

// What the completion offers as the option's value.
enum class OptionCompletion { None, File, Port, Chip, Format, Lock, Delay, Signature, Fault };

struct OptionSpec {
  std::string_view name;   // "--quiet"
  std::string_view alias;  // "-q", or ""
  OptionValue value;
  OptionPart part;
  unsigned commands;          // a bit for each CliCommand it goes with (CommandBit); hardware: 0
  std::string_view help;      // its help entry, whole lines; "" when `makeHelp` makes it
  std::string (*makeHelp)();  // the entry, for one that names a table's rows
  OptionCompletion completion;
  OptionParser parse;  // puts its value into the record it fills; nullptr: the db line's
};

constexpr unsigned CommandBit(CliCommand command) { return 1u << static_cast<unsigned>(command); }

// The rows, in the order --help lists them within each part. An option given in two
// forms (--serial=ADDRESS,BYTES,FIRST and --serial=NAME) has a row for each.
extern const std::array<OptionSpec, 35> kOptions;

// The row of `name` or its alias ("--range", "-q"); nullptr when there is none.
const OptionSpec* FindOption(std::string_view name);
// Whether `arg` (a whole word, no "=") is an option whose value may be the next word, on
// the line of a job or the full screen (the db and report commands read their own line:
// DatabaseTakesValue).
bool TakesSeparateValue(std::string_view arg);
// The same on the line of the db and report commands: the database's and production's
// options with a value.
bool DatabaseTakesValue(std::string_view arg);
// Whether option `name` goes with `command`.
bool OptionFitsCommand(std::string_view name, CliCommand command);
// "--range needs a value (--range=VALUE or --range VALUE)"
std::string NeedsValueText(std::string_view name);

// The command line in one form: each "--option value" of a value it requires as
// "--option=value", and "--" kept where it was; after it no word is an option.
std::vector<std::string> JoinOptionValues(const std::vector<std::string>& args);

// The help entries of one part, in the table's order.
std::string OptionsHelp(OptionPart part);

// Words for the help text in 79 columns, each line after the first indented under the
// option's text; the first line starts with `first`.
std::string WrappedHelp(const std::string& first, const std::string& words);
// The values --delay takes: "0, 4, 8, ...".
std::string DelayValuesText();

}  // namespace r5x
