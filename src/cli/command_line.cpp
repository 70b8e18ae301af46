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

std::string ReadLine(const std::vector<std::string>& words, unsigned parts, CommandLine& line,
                     std::vector<std::string>* others) {
  const bool readsJob = (parts & PartBit(OptionPart::Job)) != 0;
  const CliRequest unread = line.request;
  Mistakes mistakes;
  JobWords job;
  bool optionsEnded = false;
  const auto unknown = [&](const std::string& word) {
    if (others) {
      others->push_back(word);
    } else if (mistakes.other.empty()) {
      mistakes.other = "unknown option '" + word + "'";
    }
  };
  for (const std::string& word : words) {
    if (!mistakes.production.empty()) break;
    const bool jobStopped = !mistakes.job.empty();
    // "lock -1" is a wrong level, not an option.
    const bool level = job.wantsArgument && line.request.command == CliCommand::Lock &&
                       word.size() > 1 && std::isdigit(static_cast<unsigned char>(word[1]));
    if (!optionsEnded && word == "--") {
      optionsEnded = true;
    } else if (optionsEnded || word.size() < 2 || word[0] != '-' || level) {
      if (jobStopped) continue;
      if (readsJob) {
        mistakes.job = TakePositional(word, line.request, job);
      } else {
        unknown(word);
      }
    } else if (const OptionWord option = FindOptionWord(word); !option.row) {
      if (!jobStopped) unknown(word);
    } else if (!(parts & PartBit(option.row->part))) {
      if (jobStopped) continue;
      if (others) {
        others->push_back(word);
      } else if (option.missingValue) {
        if (mistakes.other.empty()) mistakes.other = NeedsValueText(word);
      } else {
        unknown(word);
      }
    } else {
      const Teller teller = option.missingValue && option.row->part != OptionPart::Job
                                ? Teller::Other
                                : TellerOf(option.row->part);
      std::string& mistake = mistakes.Of(teller);
      if (teller != Teller::Production && (jobStopped || !mistake.empty())) continue;
      if (teller == Teller::Job) job.seen.push_back(option.row->name);
      mistake = option.missingValue ? NeedsValueText(word) : option.row->parse(option.value, line);
    }
  }
  if (mistakes.production.empty() && (parts & PartBit(OptionPart::Production))) {
    mistakes.production = ProductionEnd(line.production);
  }
  if (!mistakes.production.empty()) {
    line.request = unread;
    return mistakes.production;
  }
  if (mistakes.other.empty() && (parts & PartBit(OptionPart::Hardware))) {
    mistakes.other = FaultsOutsideTheChip(line.hardware);
  }
  if (mistakes.job.empty() && readsJob) mistakes.job = JobEnd(line.request, job);
  return mistakes.other.empty() ? mistakes.job : mistakes.other;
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
  const std::string error = ReadLine(args, PartBit(OptionPart::Job), line, &rest);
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
