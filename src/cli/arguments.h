#pragma once
// The command line of a job: one command with its argument and the options that shape it.
// The hardware options (--port, --simulate, ...) are not parsed here: they are handed back
// to the caller, which opens the hardware.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/file_format.h"
#include "records/address_range.h"
#include "records/setup_choices.h"

namespace r5x {

enum class CliCommand { None, Id, Blank, Erase, Read, Verify, Write, Lock, Info, Check, Pins };

struct CliRequest {
  CliCommand command = CliCommand::None;
  std::string file;   // read, verify, write, info; "-" standard input or output
  int lockLevel = 0;  // lock N, or write --lock=N; 0 = no lock bits
  std::optional<DeviceType> device;
  bool force = false;
  bool overwrite = false;  // read: replace a file that is there
  bool simulated = false;  // the job runs on the simulated board (--simulate and the like)
  std::optional<AddressRange> range;
  std::optional<uint32_t> offset;  // the chip address of a binary file's first byte
  std::optional<FileFormat> format;
  bool noErase = false;
  bool eraseAll = false;  // write --erase-all: the whole chip is erased for a --range
  unsigned delayMs = kStartDelayMs;
  bool all = false;
  bool json = false;
  bool quiet = false;
  bool emptySocket = false;  // check --empty-socket: the user states the socket is empty
  bool chipStage = false;    // check --chip: a chip is in the socket
  bool testChip = false;     // check --test-chip: the destructive self-test with the chip
  bool yes = false;          // check --yes: the self-test may erase the chip unasked
  std::string pinsStart;     // pins STEP: the step to start at (a signal, or a socket pin)
};

// A command of a job's line: the word that names it, whether an argument follows it, and
// whether it is an operation of the station runner (it drives the adapter, alone and on a
// gang, and takes the options of the chip: --device, --force, --delay); for an operation,
// whether it changes the chip (a chip of the 5 V kind is refused: the adapter applies
// 12 V) and whether its argument is a chip file it reads whole before the chip is touched.
struct CommandSpec {
  std::string_view name;
  CliCommand command;
  bool takesArgument;
  bool onStations;
  bool changesChip;
  bool readsFile;
};

// The commands, in the order the help lists them (db and report read a line of their own:
// production/db_commands.h).
inline constexpr std::array kCommands = std::to_array<CommandSpec>({
    // name, command, argument, on stations, changes the chip, reads its file
    {"id", CliCommand::Id, false, true, false, false},
    {"blank", CliCommand::Blank, false, true, false, false},
    {"erase", CliCommand::Erase, false, true, true, false},
    {"read", CliCommand::Read, true, true, false, false},
    {"verify", CliCommand::Verify, true, true, false, true},
    {"write", CliCommand::Write, true, true, true, true},
    {"lock", CliCommand::Lock, true, true, true, false},
    {"info", CliCommand::Info, true, false, false, false},
    {"check", CliCommand::Check, false, false, false, false},
    {"pins", CliCommand::Pins, false, false, false, false},
});

// The row of `command`; None's is all false.
constexpr CommandSpec CommandOf(CliCommand command) {
  for (const CommandSpec& spec : kCommands) {
    if (spec.command == command) return spec;
  }
  return {"", command, false, false, false, false};
}

// The command a word names ("write"), and whether an argument follows it.
struct CommandWord {
  CliCommand command;
  bool takesArgument;
};
std::optional<CommandWord> FindCommand(std::string_view word);

// Takes the command, its argument and the job options out of `args`, in any order; every
// other argument (hardware options, --help, --version, anything unknown) is appended to
// `rest` in order. Returns "" or what is wrong, for the usage message. Without a command
// the request's command is None, and no job option may be given. The job's part of the
// one reading of a line (ReadLine, cli/command_line.h).
std::string ParseJobArguments(const std::vector<std::string>& args, CliRequest& request,
                              std::vector<std::string>& rest);

// --range and --offset within `chip` (the simulated socket's), else the one --device names;
// within the largest chip when neither is known before the signature is read. "" or the
// usage error, naming the chip's own range.
std::string CheckAddresses(const CliRequest& request, std::optional<DeviceType> chip);

// The name of a command as typed ("write"), and of a chip ("AT89C52").
std::string CommandName(CliCommand command);
std::string ChipName(DeviceType type);

// The commands, the job options and the exit codes, for --help.
std::string JobHelpText();

// --help (or -h) anywhere before "--" asks for the help, whatever else the line holds:
// the command it names (the first word that is one; None when there is none). Nullopt
// when no help is asked for.
std::optional<CliCommand> HelpRequest(const std::vector<std::string>& args);
// One command's help: its usage line, what it does, the options that go with it.
std::string CommandHelpText(CliCommand command);

}  // namespace r5x
