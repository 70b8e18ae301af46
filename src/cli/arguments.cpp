#include "cli/arguments.h"

#include <array>
#include <cctype>
#include <cstdlib>

#include "cli/chip_file.h"
#include "cli/option_table.h"
#include "formats/format_table.h"
#include "records/program_delays.h"

namespace r5x {

namespace {
struct CommandSpec {
  const char* name;
  CliCommand command;
  bool takesArgument;
};
constexpr std::array<CommandSpec, 10> kCommands{{
    {"id", CliCommand::Id, false},
    {"blank", CliCommand::Blank, false},
    {"erase", CliCommand::Erase, false},
    {"read", CliCommand::Read, true},
    {"verify", CliCommand::Verify, true},
    {"write", CliCommand::Write, true},
    {"lock", CliCommand::Lock, true},
    {"info", CliCommand::Info, true},
    {"check", CliCommand::Check, false},
    {"pins", CliCommand::Pins, false},
}};

bool TakeValue(const std::string& arg, const std::string& name, std::string& value) {
  if (arg.rfind(name + "=", 0) != 0) return false;
  value = arg.substr(name.size() + 1);
  return true;
}

// Whole text as hexadecimal, at most eight digits, with or without 0x in front.
bool ParseHex(std::string text, uint32_t& value) {
  if (text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0) text.erase(0, 2);
  if (text.empty() || text.size() > 8) return false;
  char* end = nullptr;
  const unsigned long parsed = std::strtoul(text.c_str(), &end, 16);
  if (*end != '\0' || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
    return false;
  }
  value = static_cast<uint32_t>(parsed);
  return true;
}

std::string ParseRange(const std::string& text, AddressRange& range) {
  const size_t dash = text.find('-');
  if (dash == std::string::npos || !ParseHex(text.substr(0, dash), range.first) ||
      !ParseHex(text.substr(dash + 1), range.last)) {
    return "--range needs START-END in hexadecimal (e.g. 0000-07FF), not '" + text + "'";
  }
  if (range.first > range.last) return "--range starts after its end: " + text;
  return {};
}

std::string ParseOffset(const std::string& text, std::optional<uint32_t>& offset) {
  uint32_t value = 0;
  if (!ParseHex(text, value)) {
    return "--offset needs a chip address in hexadecimal (e.g. 1000), not '" + text + "'";
  }
  offset = value;
  return {};
}

std::string ParseDelay(const std::string& text, unsigned& delayMs) {
  for (int step = kFirstDelayStep; step <= kLastDelayStep; ++step) {
    if (std::to_string(DelayMsForStep(step)) == text) {
      delayMs = DelayMsForStep(step);
      return {};
    }
  }
  return "--delay must be one of " + DelayValuesText() + " (milliseconds), not '" + text + "'";
}

std::string ParseDevice(const std::string& text, std::optional<DeviceType>& device) {
  const ChipSpec* chip = FindChipByName(text);
  if (!chip) return "unknown chip type '" + text + "' (use " + ChipOptionsText() + ")";
  device = chip->type;
  return {};
}

std::string ParseFormat(const std::string& text, std::optional<FileFormat>& format) {
  const FormatSpec* spec = FindFormatByOption(text);
  if (!spec) return "--format must be " + FormatOptionsText() + ", not '" + text + "'";
  format = spec->format;
  return {};
}

// The texts below name the levels of every chip in the table.
static_assert(MostLockBits() == 3, "the lock level texts say 1, 2 or 3");

std::string ParseLockLevel(const std::string& text, int& level) {
  if (text != "1" && text != "2" && text != "3") {
    return "the lock level must be 1, 2 or 3, not '" + text + "'";
  }
  level = text[0] - '0';
  return {};
}

// The job options seen, by name, so that each can be checked against the command.
struct Seen {
  std::vector<std::string> names;
  bool lockOption = false;
};

// One job option; false when `arg` is not one.
bool ParseOption(const std::string& arg, CliRequest& request, Seen& seen, std::string& error) {
  std::string value;
  const auto note = [&](const char* name) { seen.names.emplace_back(name); };
  if (TakeValue(arg, "--device", value)) {
    note("--device");
    error = ParseDevice(value, request.device);
  } else if (arg == "--force") {
    note("--force");
    request.force = true;
  } else if (TakeValue(arg, "--range", value)) {
    note("--range");
    AddressRange range;
    error = ParseRange(value, range);
    request.range = range;
  } else if (TakeValue(arg, "--offset", value)) {
    note("--offset");
    error = ParseOffset(value, request.offset);
  } else if (TakeValue(arg, "--format", value)) {
    note("--format");
    error = ParseFormat(value, request.format);
  } else if (arg == "--overwrite") {
    note("--overwrite");
    request.overwrite = true;
  } else if (arg == "--no-erase") {
    note("--no-erase");
    request.noErase = true;
  } else if (arg == "--erase-all") {
    note("--erase-all");
    request.eraseAll = true;
  } else if (TakeValue(arg, "--delay", value)) {
    note("--delay");
    error = ParseDelay(value, request.delayMs);
  } else if (arg == "--all") {
    note("--all");
    request.all = true;
  } else if (arg == "--json") {
    note("--json");
    request.json = true;
  } else if (arg == "--empty-socket") {
    note("--empty-socket");
    request.emptySocket = true;
  } else if (arg == "--chip") {
    note("--chip");
    request.chipStage = true;
  } else if (arg == "--test-chip") {
    note("--test-chip");
    request.testChip = true;
  } else if (arg == "--yes") {
    note("--yes");
    request.yes = true;
  } else if (arg == "-q" || arg == "--quiet") {
    note("--quiet");
    request.quiet = true;
  } else if (TakeValue(arg, "--lock", value)) {
    note("--lock");
    seen.lockOption = true;
    error = ParseLockLevel(value, request.lockLevel);
  } else {
    const OptionSpec* option = FindOption(arg);
    if (!option || option->part != OptionPart::Job || option->value != OptionValue::Required) {
      return false;
    }
    error = NeedsValueText(arg);
  }
  return true;
}

std::string CheckCombination(const CliRequest& request, const Seen& seen) {
  if (request.command == CliCommand::None) {
    return seen.names.empty() ? "" : seen.names.front() + " needs a command (see --help)";
  }
  for (const std::string& name : seen.names) {
    if (!OptionFitsCommand(name, request.command)) {
      return name + " does not go with " + CommandName(request.command);
    }
  }
  if (request.force && !request.device) return "--force needs --device (the chip you expect)";
  if (request.noErase && request.eraseAll) {
    return "--no-erase and --erase-all do not go together: the chip is erased or it is not";
  }
  if (request.command == CliCommand::Read && request.file == "-") {
    // Standard output carries the file alone: the format cannot come from a name.
    if (!request.format) return "read - needs --format (" + FormatOptionsText() + ")";
    if (request.json) return "--json does not go with read - (the file is on standard output)";
  }
  if (request.emptySocket && request.chipStage) {
    return "--empty-socket and --chip do not go together: the socket is either empty or not";
  }
  if (request.emptySocket && request.testChip) {
    return "--empty-socket and --test-chip do not go together: the test needs a chip";
  }
  if (request.yes && !request.testChip) return "--yes goes with --test-chip only";
  return CheckAddresses(request, std::nullopt);
}

// "lock -1" is a wrong level, not an option.
bool LockLevelWanted(const CliRequest& request, bool wantsArgument, const std::string& arg) {
  return wantsArgument && request.command == CliCommand::Lock &&
         std::isdigit(static_cast<unsigned char>(arg[1]));
}

std::string TakePositional(const std::string& arg, CliRequest& request, bool& wantsArgument) {
  if (wantsArgument) {
    wantsArgument = false;
    if (request.command == CliCommand::Lock) return ParseLockLevel(arg, request.lockLevel);
    request.file = arg;
    return {};
  }
  if (request.command == CliCommand::Pins && request.pinsStart.empty()) {
    request.pinsStart = arg;  // the step to start at, checked against the steps by pins
    return {};
  }
  if (request.command != CliCommand::None) return "unexpected argument '" + arg + "'";
  for (const CommandSpec& spec : kCommands) {
    if (arg == spec.name) {
      request.command = spec.command;
      wantsArgument = spec.takesArgument;
      return {};
    }
  }
  return "unknown command '" + arg + "'";
}
}  // namespace

std::string ParseJobArguments(const std::vector<std::string>& args, CliRequest& request,
                              std::vector<std::string>& rest) {
  Seen seen;
  bool wantsArgument = false;
  bool optionsEnded = false;  // after "--" every argument is a command word or a file
  for (const std::string& arg : args) {
    std::string error;
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-' &&
               !LockLevelWanted(request, wantsArgument, arg)) {
      if (!ParseOption(arg, request, seen, error)) rest.push_back(arg);
    } else {
      error = TakePositional(arg, request, wantsArgument);
    }
    if (!error.empty()) return error;
  }
  if (wantsArgument) {
    return CommandName(request.command) +
           (request.command == CliCommand::Lock ? " needs a level (1, 2 or 3)" : " needs a FILE");
  }
  return CheckCombination(request, seen);
}

std::string CheckAddresses(const CliRequest& request, std::optional<DeviceType> chip) {
  if (!chip) chip = request.device;
  const uint32_t top = chip ? ChipOf(*chip).lastAddress : LargestChip().lastAddress;
  const std::string outside = chip ? "the " + ChipName(*chip) + " (" + RangeText({0, top}) + ")"
                                   : "every chip (the largest, the " +
                                         std::string(LargestChip().name) + ", ends at " +
                                         Hex(top, 4) + ")";
  if (request.range && request.range->last > top) {
    return "--range " + RangeText(*request.range) + " is outside " + outside;
  }
  if (request.offset && *request.offset > top) {
    return "--offset " + Hex(*request.offset, 4) + " is outside " + outside;
  }
  return {};
}

std::string CommandName(CliCommand command) {
  for (const CommandSpec& spec : kCommands) {
    if (spec.command == command) return spec.name;
  }
  return "";
}

std::string ChipName(DeviceType type) { return std::string(ChipOf(type).name); }

namespace {

// The help's lists: each entry a line at two spaces and the lines indented under it.
std::string CommandsHelp() {
  return "  id                  read the chip's signature and name the chip\n"
         "  blank               blank-check the whole chip\n"
         "  erase               erase the chip\n"
         "  read FILE           read the chip (or --range) into FILE, a new file unless\n"
         "                      --overwrite\n"
         "  verify FILE         compare the chip with FILE and list the differences\n"
         "  write FILE          erase, blank check, program, verify (then --lock=N)\n"
         "  lock N              program lock bits 1..N (N = 1, 2 or 3)\n"
         "  info FILE           describe FILE: format, ranges, bytes, checksum, chips\n"
         "  db SUBCOMMAND       the production database: series add, serials, void,\n"
         "                      import, export (see Production database below)\n"
         "  report [FILE]       the yield report as one HTML page, from --db or --log\n"
         "  check               diagnose the bench stage by stage: the port, the adapter\n"
         "                      (socket empty) and the chip; on a terminal it asks for\n"
         "                      the socket to be emptied, then for the chip; in scripts\n"
         "                      it runs the port and chip stages, or with --empty-socket\n"
         "                      the port and adapter stages; exit code 5 when all that\n"
         "                      ran passed but what proves the board programs did not;\n"
         "                      with --test-chip also erase, program a test pattern and\n"
         "                      erase a chip you can spare: names every failing address\n"
         "                      and data line, no 12 V or PROG, a weak cell (--yes in\n"
         "                      scripts)\n"
         "  pins [STEP]         on a terminal, socket empty: a step-by-step meter check\n"
         "                      of every pin the adapter drives (Enter next, Backspace\n"
         "                      back, b blink, q quit); the programming voltage last,\n"
         "                      confirmed; STEP (a signal such as P0.3, or a socket pin)\n"
         "                      starts there\n";
}

// The entries of one of the help's lists.
std::vector<std::string> HelpEntries(const std::string& list) {
  std::vector<std::string> entries;
  for (size_t start = 0; start < list.size();) {
    const size_t end = list.find('\n', start);
    const std::string line = list.substr(start, end - start + 1);
    if (entries.empty() || (line.size() > 2 && line[2] != ' ')) entries.emplace_back();
    entries.back() += line;
    start = end == std::string::npos ? list.size() : end + 1;
  }
  return entries;
}

// What an entry names: "write FILE" of the command's, "--quiet" of "  -q, --quiet".
std::string EntryWords(const std::string& entry) {
  const size_t end = entry.find("  ", 2);
  return entry.substr(2, end == std::string::npos ? std::string::npos : end - 2);
}
}  // namespace

std::optional<CliCommand> HelpRequest(const std::vector<std::string>& args) {
  bool help = false;
  CliCommand command = CliCommand::None;
  bool optionsEnded = false;
  for (const std::string& arg : args) {
    if (arg == "--") optionsEnded = true;
    if (!optionsEnded && (arg == "--help" || arg == "-h")) help = true;
    for (const CommandSpec& spec : kCommands) {
      if (command == CliCommand::None && arg == spec.name) command = spec.command;
    }
  }
  if (!help) return std::nullopt;
  return command;
}

std::string CommandHelpText(CliCommand command) {
  std::string usage, options;
  for (const std::string& entry : HelpEntries(CommandsHelp())) {
    const std::string words = EntryWords(entry);
    if (words.substr(0, words.find(' ')) == CommandName(command)) {
      usage = "Usage: r5x [HARDWARE OPTION]... [OPTION]... ";
      usage.append(words).append("\n").append(entry);
    }
  }
  for (const OptionSpec& option : kOptions) {
    if (option.part == OptionPart::Job && OptionFitsCommand(option.name, command)) {
      options += option.makeHelp ? option.makeHelp() : std::string(option.help);
    }
  }
  std::string text = usage + "\nOptions:\n" + options;
  if (command == CliCommand::Write)
    text += "\nProduction options:\n" + OptionsHelp(OptionPart::Production);
  return text + "\nThe hardware options, the other commands and the exit codes: r5x --help.\n";
}

std::string JobHelpText() {
  return "Commands:\n" + CommandsHelp() +
         "Every command but info reads the signature first: an empty socket (FF FF FF),\n"
         "an unknown chip or another chip than --device names fails the job.\n"
         "FILE - is standard input (verify, write, info) or standard output (read, with\n"
         "--format). A file read is Intel HEX or S-record by its content, else binary;\n"
         "text that is neither, or record lines with stray bytes, is refused unless\n"
         "--format=bin.\n"
         "Intel HEX and S-record files carry their addresses. A binary file's first byte\n"
         "is at the start of --range (0000 without one) for read, verify and write alike:\n"
         "  r5x --range=0100-01FF read p.bin   then   r5x --range=0100-01FF verify p.bin\n"
         "compares p.bin with 0100-01FF, as write puts it there; --offset=ADDR names\n"
         "another address for the first byte:\n"
         "  r5x --range=1000-1FFF --offset=0000 write full.bin\n"
         "programs 1000-1FFF of a whole-chip image. A write or verify of a range the file\n"
         "gives nothing in is refused (exit code 3) before the chip is touched.\n"
         "\n"
         "Options:\n" +
         OptionsHelp(OptionPart::Job) +
         "\n"
         "Several ports (--port up to three times, or with --simulate one board for each\n"
         "--image=FILE, up to three) run the command on every port at once. Each port's\n"
         "lines start with its name (\"lpt2: ...\"); the exit code is 0 only when every\n"
         "port succeeded, else that of the first port that failed. read FILE writes a\n"
         "file per port, the port before the extension (fw.hex: fw-lpt1.hex, ...).\n"
         "--json prints one object per port on a line of its own, with its \"port\".\n"
         "Each --trace line starts with its port (lpt2 out data 5A).\n"
         "\n"
         "Production options, with write (on one port or several):\n" +
         OptionsHelp(OptionPart::Production) +
         "A database lost during a run stops the loop after its round, every adapter\n"
         "idle (exit code 4); r5x db import sends the --log records later.\n"
         "A chip's line that cannot be written to the log or standard output stops the\n"
         "loop after its round, naming the chips whose records were lost (exit code 3).\n"
         "\n"
         "Production database: --db=TARGET is a SQLite file (made on first use) or a\n"
         "postgresql:// URI (postgresql: alone takes the PG* environment). No password\n"
         "on the command line: give it in PGPASSWORD, ~/.pgpass or the file PGPASSFILE\n"
         "names.\n"
         "  db series add NAME --serial=ADDRESS,BYTES,FIRST[,LAST]\n"
         "                      define a series of serial numbers (LAST: by default the\n"
         "                      largest BYTES hold); benches draw from it, each number\n"
         "                      once\n"
         "  db serials NAME     the series' numbers by state: programmed, void, reserved,\n"
         "                      returned (never in a chip, drawn again first)\n"
         "  db void NAME N      void number N by hand (a chip scrapped later)\n"
         "  db import LOG       load the chip records of a --log file; lines already in\n"
         "                      the database are skipped, so a log may be sent again\n"
         "  db export           write the chip records as JSON lines to standard output\n"
         "  report [FILE]       write the yield report (FILE, else standard output):\n"
         "                      chips per hour per station, yield per station and per\n"
         "                      firmware, failures by phase and address, serial numbers,\n"
         "                      time per chip\n" +
         OptionsHelp(OptionPart::Database) +
         "\n"
         "Exit codes:\n"
         "  0  success\n"
         "  1  the chip failed the job (not blank, differences, a byte that did not\n"
         "     program, signature mismatch, no chip), or another r5x has the --image\n"
         "  2  usage error\n"
         "  3  file error (missing, unreadable, malformed, does not fit the chip; an\n"
         "     --image deleted or replaced during the run; a record that could not be\n"
         "     written)\n"
         "  4  port error (no port and no --simulate, or the port cannot be opened or\n"
         "     claimed; no thread for each port); the database cannot be reached or used\n"
         "  5  check: every stage that ran passed, but the board is not proven to\n"
         "     program (no check --test-chip, or stopped at a question)\n";
}

}  // namespace r5x
