#include "cli/command_line.h"

#include <cctype>

#include "cli/option_parsers.h"
#include "cli/option_table.h"
#include "formats/format_table.h"
#include "host/hex.h"
#include "records/chips.h"

namespace r5x {

namespace {
// Who tells a mistake: the order in which they are told (see ReadLine).
enum class Teller { Production, Other, Job };

struct Mistakes {
  std::string production, other, job;
  std::string& Of(Teller teller) {
    return teller == Teller::Production ? production : teller == Teller::Other ? other : job;
  }
};

// An option word as the table knows it.
struct OptionWord {
  const OptionSpec* row = nullptr;  // nullptr: no option of this line (an unknown option)
  OptionText value;                 // after "="
  bool missingValue = false;        // a value it requires is not there
};

OptionWord FindOptionWord(const std::string& word) {
  const size_t equals = word.find('=');
  OptionWord found;
  found.row = FindOption(word.substr(0, equals));
  if (equals != std::string::npos) found.value = word.substr(equals + 1);
  // The db and report commands' options are no job's; a value after "=" of an option
  // that takes none makes the word no option of the table.
  if (found.row && (found.row->part == OptionPart::Database ||
                    (found.row->value == OptionValue::None && found.value))) {
    found.row = nullptr;
  }
  found.missingValue = found.row && found.row->value == OptionValue::Required && !found.value;
  return found;
}

Teller TellerOf(OptionPart part) {
  return part == OptionPart::Production ? Teller::Production
         : part == OptionPart::Job      ? Teller::Job
                                        : Teller::Other;
}

// The reading of the command and its argument, and the job options seen in order.
struct JobWords {
  bool wantsArgument = false;
  std::vector<std::string_view> seen;
};

std::string TakePositional(const std::string& word, CliRequest& request, JobWords& job) {
  if (job.wantsArgument) {
    job.wantsArgument = false;
    if (request.command == CliCommand::Lock) return ParseLockLevel(word, request);
    request.file = word;
    return {};
  }
  if (request.command == CliCommand::Pins && request.pinsStart.empty()) {
    request.pinsStart = word;  // the step to start at, checked against the steps by pins
    return {};
  }
  if (request.command != CliCommand::None) return "unexpected argument '" + word + "'";
  const std::optional<CommandWord> command = FindCommand(word);
  if (!command) return "unknown command '" + word + "'";
  request.command = command->command;
  job.wantsArgument = command->takesArgument;
  return {};
}

std::string CheckCombination(const CliRequest& request, const JobWords& job) {
  if (request.command == CliCommand::None) {
    return job.seen.empty() ? "" : std::string(job.seen.front()) + " needs a command (see --help)";
  }
  for (const std::string_view name : job.seen) {
    if (!OptionFitsCommand(name, request.command)) {
      return std::string(name) + " does not go with " + CommandName(request.command);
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

std::string JobEnd(const CliRequest& request, const JobWords& job) {
  if (job.wantsArgument) {
    return CommandName(request.command) +
           (request.command == CliCommand::Lock ? " needs a level (1, 2 or 3)" : " needs a FILE");
  }
  return CheckCombination(request, job);
}

std::string ProductionEnd(const ProductionOptions& production) {
  if (production.fromFirst && (!production.serial || production.logPath.empty())) {
    return "--no-resume goes with --serial and --log";
  }
  if (!production.seriesName.empty() && production.dbTarget.empty()) {
    return "--serial=" + production.seriesName + " names a series of the database: it needs --db";
  }
  return {};
}

// The chip in the simulated socket, when the options say which before it is asked.
std::optional<DeviceType> SimulatedSocketChip(const HardwareOptions& hardware) {
  if (!hardware.simulate || hardware.simSignature || hardware.simEmptySocket) return std::nullopt;
  return hardware.simChip;
}
}  // namespace

namespace {
// One reading of a line, word by word, with the first mistake of each teller.
class LineReader {
 public:
  LineReader(unsigned parts, CommandLine& line, std::vector<std::string>* others)
      : parts_(parts), line_(line), others_(others), unread_(line.request) {}

  // False once nothing more is read: a production option's mistake.
  bool Read(const std::string& word) {
    // "lock -1" is a wrong level, not an option.
    const bool level = job_.wantsArgument && line_.request.command == CliCommand::Lock &&
                       word.size() > 1 && std::isdigit(static_cast<unsigned char>(word[1]));
    if (!optionsEnded_ && word == "--") {
      optionsEnded_ = true;
    } else if (optionsEnded_ || word.size() < 2 || word[0] != '-' || level) {
      Argument(word);
    } else if (const OptionWord option = FindOptionWord(word); !option.row) {
      if (!JobStopped()) Unknown(word);
    } else if (Reads(option.row->part)) {
      Option(option, word);
    } else if (!JobStopped()) {
      OfAnotherPart(option, word);
    }
    return mistakes_.production.empty();
  }

  std::string Finish() {
    if (mistakes_.production.empty() && Reads(OptionPart::Production)) {
      mistakes_.production = ProductionEnd(line_.production);
    }
    if (!mistakes_.production.empty()) {
      line_.request = unread_;  // the job is not read: nothing of it is told
      return mistakes_.production;
    }
    if (mistakes_.other.empty() && Reads(OptionPart::Hardware)) {
      mistakes_.other = FaultsOutsideTheChip(line_.hardware);
    }
    if (mistakes_.job.empty() && Reads(OptionPart::Job)) {
      mistakes_.job = JobEnd(line_.request, job_);
    }
    return mistakes_.other.empty() ? mistakes_.job : mistakes_.other;
  }

 private:
  bool Reads(OptionPart part) const { return (parts_ & PartBit(part)) != 0; }
  // The job's mistake ends the reading of all but the production options.
  bool JobStopped() const { return !mistakes_.job.empty(); }

  // The command or its argument.
  void Argument(const std::string& word) {
    if (JobStopped()) return;
    if (Reads(OptionPart::Job)) {
      mistakes_.job = TakePositional(word, line_.request, job_);
    } else {
      Unknown(word);
    }
  }

  void Option(const OptionWord& option, const std::string& word) {
    const OptionPart part = option.row->part;
    // A value missing is told with the unknown options, but the job's own.
    const Teller teller =
        option.missingValue && part != OptionPart::Job ? Teller::Other : TellerOf(part);
    std::string& mistake = mistakes_.Of(teller);
    if (teller != Teller::Production && (JobStopped() || !mistake.empty())) return;
    if (teller == Teller::Job) job_.seen.push_back(option.row->name);
    mistake = option.missingValue ? NeedsValueText(word) : option.row->parse(option.value, line_);
  }

  void OfAnotherPart(const OptionWord& option, const std::string& word) {
    if (others_) {
      others_->push_back(word);
    } else if (option.missingValue) {
      if (mistakes_.other.empty()) mistakes_.other = NeedsValueText(word);
    } else {
      Unknown(word);
    }
  }

  void Unknown(const std::string& word) {
    if (others_) {
      others_->push_back(word);
    } else if (mistakes_.other.empty()) {
      mistakes_.other = "unknown option '" + word + "'";
    }
  }

  const unsigned parts_;
  CommandLine& line_;
  std::vector<std::string>* const others_;
  const CliRequest unread_;
  Mistakes mistakes_;
  JobWords job_;
  bool optionsEnded_ = false;
};
}  // namespace

std::string ReadLine(const std::vector<std::string>& words, unsigned parts, CommandLine& line,
                     std::vector<std::string>* others) {
  LineReader reader(parts, line, others);
  for (const std::string& word : words) {
    if (!reader.Read(word)) break;
  }
  return reader.Finish();
}

std::string ReadCommandLine(const std::vector<std::string>& words, CommandLine& line) {
  const unsigned every = PartBit(OptionPart::Hardware) | PartBit(OptionPart::Program) |
                         PartBit(OptionPart::Job) | PartBit(OptionPart::Production);
  std::string error = ReadLine(words, every, line);
  const CliRequest& request = line.request;
  // The simulated socket's chip is known now: an address beyond it is told as its own.
  if (const std::optional<DeviceType> socket = SimulatedSocketChip(line.hardware);
      socket && !request.device &&
      (error.empty() || error == CheckAddresses(request, std::nullopt))) {
    error = CheckAddresses(request, socket);
  }
  if (error.empty() && request.command == CliCommand::None && line.production.Any()) {
    error = "--repeat, --serial, --log and --db need the write command";
  }
  return error;
}

std::string ParseJobArguments(const std::vector<std::string>& args, CliRequest& request,
                              std::vector<std::string>& rest) {
  CommandLine line;
  line.request = request;
  std::string error = ReadLine(args, PartBit(OptionPart::Job), line, &rest);
  request = line.request;
  return error;
}

std::string FaultsOutsideTheChip(const HardwareOptions& hardware) {
  const ChipSpec& chip = ChipOf(hardware.simChip);
  for (const SlowByte& slow : hardware.simFaults.slowBytes) {
    if (!slow.address || *slow.address <= chip.lastAddress) continue;
    return "--sim-fault=never-programs:" + HexText(*slow.address, 4) + ": the " +
           std::string(chip.name) + " in the simulated socket ends at " +
           HexText(chip.lastAddress, 4);
  }
  return {};
}

}  // namespace r5x
