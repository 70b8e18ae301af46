#include "cli/arguments.h"

#include "cli/chip_file.h"
#include "cli/option_table.h"
#include "formats/format_table.h"

namespace r5x {

std::optional<CommandWord> FindCommand(std::string_view word) {
  for (const CommandSpec& spec : kCommands) {
    if (word == spec.name) return CommandWord{spec.command, spec.takesArgument};
  }
  return std::nullopt;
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
    if (spec.command == command) return std::string(spec.name);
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
