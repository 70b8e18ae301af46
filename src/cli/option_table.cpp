/*
 * Holds the one table of command-line options and the questions asked of it: which row a word
 * names, whether the next word is its value, whether it goes with a command, and what the help
 * says. The lookups go through FindOption, so a name and its alias get the same answer.
 * JoinOptionValues brings "--option value" into the "--option=value" form, and OptionsHelp puts a
 * part's entries together. Help that depends on the chips, formats or delays is built by a
 * function when asked for, so it follows those tables.
 */
#include "cli/option_table.h"

#include "cli/option_parsers.h"
#include "formats/format_table.h"
#include "records/chips.h"
#include "records/program_delays.h"
#include "stack/hardware_options.h"

namespace r5x {

namespace {
using C = CliCommand;
using V = OptionValue;
using P = OptionPart;
using K = OptionCompletion;

// The commands of the station runner, from the command table.
constexpr unsigned OnStationsCommands() {
  // Gathers the bits from the command table at compile time. A command newly marked onStations
  // there gets --device, --force and --delay without a change here.
  unsigned bits = 0;
  for (const CommandSpec& spec : kCommands) {
    if (spec.onStations) bits |= CommandBit(spec.command);
  }
  return bits;
}

constexpr unsigned kAdapterCommands = OnStationsCommands();
constexpr unsigned kRangeCommands =
    CommandBit(C::Read) | CommandBit(C::Verify) | CommandBit(C::Write);
constexpr unsigned kFileCommands = kRangeCommands | CommandBit(C::Info);
// Every bit but that of None, so a command added later takes --json and --quiet at once.
constexpr unsigned kEveryCommand = ~CommandBit(C::None);
constexpr unsigned kWrite = CommandBit(C::Write);
constexpr unsigned kCheck = CommandBit(C::Check);

// "at89c51 (default) or at89c52": the chips --simulate takes, the board's default marked.
std::string SimulatedChipsText() {
  std::string text = ChipOptionsText();
  // The default is read from a freshly made HardwareOptions, so the help follows a change of it.
  // The insert needs that chip's option name to be in the list from ChipOptionsText, since the
  // mark goes right behind the place where it is found.
  const std::string_view fallback = ChipOf(HardwareOptions{}.simChip).option;
  return text.insert(text.find(fallback) + fallback.size(), " (default)");
}

std::string SimulateHelp() {
  return "  --simulate[=CHIP]   use the simulated R5X board; CHIP is " + SimulatedChipsText() +
         "\n"
         "                      (the chip only after =: --simulate=at89c52)\n";
}

std::string DeviceHelp() {
  return WrappedHelp("  --device=CHIP       ",
                     "the chip expected: " + ChipOptionsText() + " (signature checked)");
}

// The --format option: the names it takes and the extension guess.
std::string FormatHelp() {
  return WrappedHelp("  --format=FORMAT     ", FormatOptionsText() +
                                                   "; by default from the content of a file "
                                                   "read, from the extension of a file written (" +
                                                   FormatExtensionsText() + ")");
}

std::string DelayHelp() {
  // The default comes from kStartDelayMs and the values from the step table. The list starts on
  // its own line, so WrappedHelp gets 22 blanks in place of an option's name.
  return "  --delay=MS          the program delay in ms, one of the Setup menu's values\n"
         "                      (default " +
         std::to_string(kStartDelayMs) + "):\n" +
         WrappedHelp(std::string(22, ' '), DelayValuesText());
}
}  // namespace

// The size here must match the header and the number of rows. One row too many does not compile,
// but one too few does: it leaves a row with an empty name at the end, which FindOption passes
// over. A row has either a help text or a makeHelp function, and its entry ends with a line break
// because OptionsHelp joins entries as they are. Hardware, program and database rows have no
// command bits.
const std::array<OptionSpec, 35> kOptions{{
    {"--port", "", V::Required, P::Hardware, 0,
     "  --port=DEVICE       use DEVICE (e.g. /dev/parport0) as the next of LPT1..LPT3\n", nullptr,
     K::Port, kHardwareValue<ParsePortOption>},
    {"--simulate", "", V::Optional, P::Hardware, 0, "", SimulateHelp, K::Chip, ParseSimulateOption},
    {"--image", "", V::Required, P::Hardware, 0,
     "  --image=FILE        keep the simulated chip's flash in FILE (lock bits in FILE.lock);\n"
     "                      implies --simulate\n",
     nullptr, K::File, kHardwareValue<ParseImageOption>},
    {"--instant", "", V::None, P::Hardware, 0,
     "  --instant           simulated waits take no time\n", nullptr, K::None,
     kHardwareFlag<&HardwareOptions::instant>},
    {"--trace", "", V::Required, P::Hardware, 0,
     "  --trace=FILE        log every port access and wait to FILE (not a file of the\n"
     "                      job); the adapter never waits for the trace's reader\n",
     nullptr, K::File, kHardwareValue<ParseTraceOption>},
    {"--no-realtime", "", V::None, P::Hardware, 0,
     "  --no-realtime       do not ask for real-time scheduling during programming\n", nullptr,
     K::None, kHardwareFlag<&HardwareOptions::realtime, false>},
    {"--sim-signature", "", V::Required, P::Hardware, 0,
     "  --sim-signature=XXYYZZ|none\n"
     "                      test aid: the simulated chip answers these signature bytes\n"
     "                      (e.g. 1E5205), or its socket is empty; implies --simulate\n",
     nullptr, K::Signature, kHardwareValue<ParseSimSignatureOption>},
    {"--sim-fault", "", V::Required, P::Hardware, 0,
     "  --sim-fault=FAULT   test aid: the simulated board has FAULT (no-adapter,\n"
     "                      empty-socket, no-vpp, swap-nibbles, stuck:P0.N=0|1,\n"
     "                      swap:P0.N,P0.M, never-programs:ADDR, wide-pulse:MS,\n"
     "                      stuck:AN=0|1, open:AN, short:AN,AM, weak-cell:ADDR);\n"
     "                      may be given several times; implies --simulate\n"
     "                      (remarked-4k: a 4 KB chip that answers 1E 52 FF)\n",
     nullptr, K::Fault, kHardwareValue<ParseSimFaultOption>},
    {"--help", "-h", V::None, P::Program, 0, "  -h, --help          show this help and exit\n",
     nullptr, K::None, kProgramFlag<&ProgramRequest::help>},
    {"--version", "-V", V::None, P::Program, 0, "  -V, --version       show the version and exit\n",
     nullptr, K::None, kProgramFlag<&ProgramRequest::version>},

    {"--device", "", V::Required, P::Job, kAdapterCommands | kCheck, "", DeviceHelp, K::Chip,
     kJobValue<ParseDeviceOption>},
    {"--force", "", V::None, P::Job, kAdapterCommands,
     "  --force             go on when the signature does not match or is unknown\n"
     "                      (needs --device, which then gives the chip's size)\n",
     nullptr, K::None, kJobFlag<&CliRequest::force>},
    {"--range", "", V::Required, P::Job, kRangeCommands,
     "  --range=START-END   chip addresses in hexadecimal; default the whole chip\n", nullptr,
     K::None, kJobValue<ParseRangeOption>},
    {"--offset", "", V::Required, P::Job, CommandBit(C::Verify) | kWrite,
     "  --offset=ADDR       verify, write: the chip address (hexadecimal) of a binary\n"
     "                      file's first byte; default the start of --range, else 0000\n",
     nullptr, K::None, kJobValue<ParseOffsetOption>},
    {"--format", "", V::Required, P::Job, kFileCommands, "", FormatHelp, K::Format,
     kJobValue<ParseFormatOption>},
    {"--overwrite", "", V::None, P::Job, CommandBit(C::Read),
     "  --overwrite         read: replace FILE when it is there (without it a file\n"
     "                      that is there is kept and the read refused)\n",
     nullptr, K::None, kJobFlag<&CliRequest::overwrite>},
    {"--no-erase", "", V::None, P::Job, kWrite,
     "  --no-erase          write without the erase and blank check; the verify\n"
     "                      compares only the bytes the file gives\n",
     nullptr, K::None, kJobFlag<&CliRequest::noErase>},
    {"--erase-all", "", V::None, P::Job, kWrite,
     "  --erase-all         write --range: erase the whole chip, the bytes outside the\n"
     "                      range too (the chip has only a chip erase)\n",
     nullptr, K::None, kJobFlag<&CliRequest::eraseAll>},
    {"--delay", "", V::Required, P::Job, kAdapterCommands | kCheck | CommandBit(C::Pins), "",
     DelayHelp, K::Delay, kJobValue<ParseDelayOption>},
    {"--lock", "", V::Required, P::Job, kWrite,
     "  --lock=N            write: program lock bits 1..N after a good verify\n", nullptr, K::Lock,
     kJobValue<ParseLockLevel>},
    {"--all", "", V::None, P::Job, CommandBit(C::Verify),
     "  --all               verify: list every difference, not only the first 20\n", nullptr,
     K::None, kJobFlag<&CliRequest::all>},
    {"--json", "", V::None, P::Job, kEveryCommand,
     "  --json              print the result as one JSON object on standard output\n"
     "                      (a refused job too: result failed, exit_code, message)\n",
     nullptr, K::None, kJobFlag<&CliRequest::json>},
    {"--quiet", "-q", V::None, P::Job, kEveryCommand, "  -q, --quiet         print only errors\n",
     nullptr, K::None, kJobFlag<&CliRequest::quiet>},
    {"--empty-socket", "", V::None, P::Job, kCheck,
     "  --empty-socket      check: the socket is empty; test the adapter's data path\n", nullptr,
     K::None, kJobFlag<&CliRequest::emptySocket>},
    {"--chip", "", V::None, P::Job, kCheck,
     "  --chip              check: a chip is in the socket; judge its signature\n", nullptr,
     K::None, kJobFlag<&CliRequest::chipStage>},
    {"--test-chip", "", V::None, P::Job, kCheck,
     "  --test-chip         check: the self-test that erases and programs the chip\n", nullptr,
     K::None, kJobFlag<&CliRequest::testChip>},
    {"--yes", "", V::None, P::Job, kCheck,
     "  --yes               check --test-chip: erase the chip without asking\n", nullptr, K::None,
     kJobFlag<&CliRequest::yes>},

    {"--repeat", "", V::None, P::Production, kWrite,
     "  --repeat            after each round ask for the next chips: Enter goes on;\n"
     "                      q, quit, exit, n, no or the end of the input ends with a\n"
     "                      summary; another answer is refused and asked again\n",
     nullptr, K::None, kProductionFlag<&ProductionOptions::repeat>},
    {"--serial", "", V::Required, P::Production, kWrite,
     "  --serial=ADDRESS,BYTES,FIRST\n"
     "                      put a number big-endian in BYTES (1 to 4) bytes at\n"
     "                      ADDRESS (hex): FIRST in the first good chip, then one\n"
     "                      more; the numbers used up end the loop; a number that\n"
     "                      may be in a failed chip is void, never used again\n",
     nullptr, K::None, kProductionValue<ParseSerialOption>},
    {"--log", "", V::Required, P::Production, kWrite,
     "  --log=FILE          append one JSON object per chip to FILE, whole lines only;\n"
     "                      each serial number is reserved there before it is\n"
     "                      programmed, and numbering resumes after the log's highest\n",
     nullptr, K::File, kProductionValue<ParseLogOption>},
    {"--no-resume", "", V::None, P::Production, kWrite,
     "  --no-resume         with --serial and --log: start at FIRST all the same\n", nullptr,
     K::None, kProductionFlag<&ProductionOptions::fromFirst>},
    {"--db", "", V::Required, P::Production, kWrite,
     "  --db=TARGET         also a row per chip in the database (below); refused\n"
     "                      before any chip when it cannot be reached (exit code 4)\n",
     nullptr, K::File, kProductionValue<ParseDbOption>},
    {"--serial", "", V::Required, P::Production, kWrite,
     "  --serial=NAME       with --db: the numbers of series NAME, each drawn there\n"
     "                      before any byte of it is programmed; programmed after a\n"
     "                      good verify, void when it may be in a failed or stopped\n"
     "                      chip, returned when none of it reached the chip; at start\n"
     "                      the numbers this bench's dead runs left reserved are told\n"
     "                      and voided\n",
     nullptr, K::None, kProductionValue<ParseSerialOption>},

    {"--since", "", V::Required, P::Database, 0,
     "  --since=TIME        export, report: the chips from TIME on (2024-05-01,\n"
     "                      2024-05-01T14:00 local time, or 2024-05-01T14:00:00+02:00)\n",
     nullptr, K::None, nullptr},
    {"--until", "", V::Required, P::Database, 0,
     "  --until=TIME        export, report: the chips before TIME\n", nullptr, K::None, nullptr},
}};

// The first matching row wins. The two --serial rows therefore have to agree in value, part,
// commands and parser; they differ only in their help. The name must be the bare word:
// "--range=0-FF" finds nothing.
const OptionSpec* FindOption(std::string_view name) {
  for (const OptionSpec& option : kOptions) {
    // Most rows have "" as their alias; without the test for it an empty word would match the
    // first of them.
    if (!option.name.empty() &&
        (name == option.name || (!option.alias.empty() && name == option.alias))) {
      return &option;
    }
  }
  return nullptr;
}

// An Optional value does not count: in "--simulate read" the second word has to stay a word of its
// own. The database rows are left out because their options belong to a line read elsewhere, which
// is also why they have no parser.
bool TakesSeparateValue(std::string_view arg) {
  const OptionSpec* option = FindOption(arg);
  return option && option->value == OptionValue::Required && option->part != OptionPart::Database;
}

bool DatabaseTakesValue(std::string_view arg) {
  const OptionSpec* option = FindOption(arg);
  // Production options such as --db and --log count here as well as in TakesSeparateValue; --since
  // and --until count only here.
  return option && option->value == OptionValue::Required &&
         (option->part == OptionPart::Database || option->part == OptionPart::Production);
}

// An unknown name fits no command. Neither does a row whose bits are 0, such as --port or --help,
// so false for one of those does not mean it is out of place on the line.
bool OptionFitsCommand(std::string_view name, CliCommand command) {
  const OptionSpec* option = FindOption(name);
  return option && (option->commands & CommandBit(command)) != 0;
}

std::string NeedsValueText(std::string_view name) {
  const std::string n(name);
  return n + " needs a value (" + n + "=VALUE or " + n + " VALUE)";
}

// Changes only the form of the words, not their order, and checks no value. For example, "write",
// "--range", "0000-07FF" becomes "write", "--range=0000-07FF".
std::vector<std::string> JoinOptionValues(const std::vector<std::string>& args) {
  std::vector<std::string> joined;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    // Stays true once "--" is met, so that word and those after it are copied as they are, even
    // one that reads "--port".
    optionsEnded = optionsEnded || args[i] == "--";
    // The next word is taken as the value whatever it looks like, another option or "--" included.
    // An option that ends the line has no next word and is copied alone, without "=". Words
    // already in the "=" form match no row and pass through unchanged.
    if (!optionsEnded && TakesSeparateValue(args[i]) && i + 1 < args.size()) {
      joined.push_back(args[i] + "=" + args[i + 1]);
      // Steps over the value, which would otherwise appear a second time as a word of its own.
      ++i;
    } else {
      joined.push_back(args[i]);
    }
  }
  return joined;
}

// Walks the table in order, so moving a row within its part moves its entry in the help. Both
// --serial rows are printed, one for each form.
std::string OptionsHelp(OptionPart part) {
  std::string text;
  for (const OptionSpec& option : kOptions) {
    if (option.part != part) continue;
    // A makeHelp function goes before the fixed text, which is "" in the rows that have one.
    text += option.makeHelp ? option.makeHelp() : std::string(option.help);
  }
  return text;
}

// Breaks only at blanks and never inside a word. `first` should be 22 columns wide, as in the
// calls above: only then does the first word follow it directly and line up with the lines below.
std::string WrappedHelp(const std::string& first, const std::string& words) {
  const std::string indent(22, ' ');
  std::string text, line = first;
  // The added blank ends the last word too, so each find in the loop succeeds and needs no case
  // for the end of the text.
  const std::string spaced = words + " ";
  size_t start = 0;
  while (start < spaced.size()) {
    const size_t end = spaced.find(' ', start);
    const std::string word = spaced.substr(start, end - start);
    // The 1 stands for the blank before the word. A line of 70 takes a word of 8 and becomes 79
    // wide; a word of 9 would make 80, so the line is put out and the word starts the next one.
    if (line.size() + word.size() + 1 > 79) {
      text += line + "\n";
      line = indent;
    }
    // A line of just 22 columns holds no word yet, so no blank goes in front. Two words of 10 and
    // 7 bring it to 32, then to 40.
    line += (line.size() > indent.size() ? " " : "") + word;
    start = end + 1;
  }
  return text + line + "\n";
}

// Lists the same steps ParseDelayOption compares with, so the help and the refusal message name
// the values it takes.
std::string DelayValuesText() {
  std::string text;
  // Starts at a value taken to be no delay. With 0 here, a first step of 0 ms would pass for a
  // repeat and be missing from the list.
  unsigned previous = ~0u;
  for (int step = kFirstDelayStep; step <= kLastDelayStep; ++step) {
    const unsigned ms = DelayMsForStep(step);
    // Neighbouring steps with the same delay are named once. Only the step just before is
    // compared, which is enough while equal values stand side by side.
    if (ms == previous) continue;
    if (!text.empty()) text += ", ";
    text += std::to_string(ms);
    previous = ms;
  }
  return text;
}

}  // namespace r5x
