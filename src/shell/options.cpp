#include "shell/options.h"

#include <array>
#include <cstdio>

#include "cli/arguments.h"
#include "cli/chip_file.h"
#include "cli/option_table.h"
#include "host/hex.h"
#include "records/chips.h"

#ifndef R5X_VERSION
#define R5X_VERSION "0"
#endif

namespace r5x {

namespace {
bool TakeValue(const std::string& arg, const std::string& name, std::string& value) {
  if (arg.rfind(name + "=", 0) != 0) return false;
  value = arg.substr(name.size() + 1);
  return true;
}

// "AT89C51/AT89C52", for the help's first line.
std::string ChipNamesSlashed() {
  std::string text;
  for (const ChipSpec& chip : kChips) text.append(text.empty() ? "" : "/").append(chip.name);
  return text;
}

std::string ParseSimulate(const std::string& chip, HardwareOptions& options) {
  options.simulate = true;
  const ChipSpec* found = FindChipByName(chip);
  if (!found) return "unknown chip type '" + chip + "' (use " + ChipOptionsText() + ")";
  options.simChip = found->type;
  return {};
}

std::string ParseSimSignature(const std::string& text, HardwareOptions& options) {
  options.simulate = true;
  if (text == "none") {
    options.simEmptySocket = true;
    return {};
  }
  std::array<uint8_t, 3> bytes{};
  if (text.size() != 6 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
    return "--sim-signature needs six hexadecimal digits (e.g. 1E5205) or none";
  }
  for (size_t i = 0; i < 3; ++i) {
    bytes[i] = static_cast<uint8_t>(std::stoul(text.substr(2 * i, 2), nullptr, 16));
  }
  options.simSignature = bytes;
  return {};
}

// The chip in the simulated socket, when the options say which before it is asked.
std::optional<DeviceType> SimulatedSocketChip(const HardwareOptions& hardware) {
  if (!hardware.simulate || hardware.simSignature || hardware.simEmptySocket) return std::nullopt;
  return hardware.simChip;
}

std::string ParseOne(const std::string& arg, Options& options) {
  std::string value;
  HardwareOptions& hardware = options.hardware;
  if (arg == "--help" || arg == "-h") {
    options.help = true;
  } else if (arg == "--version" || arg == "-V") {
    options.version = true;
  } else if (arg == "--simulate") {
    hardware.simulate = true;
  } else if (TakeValue(arg, "--simulate", value)) {
    return ParseSimulate(value, hardware);
  } else if (TakeValue(arg, "--sim-signature", value)) {
    return ParseSimSignature(value, hardware);
  } else if (TakeValue(arg, "--sim-fault", value)) {
    hardware.simulate = true;
    const std::string error = AddSimFault(value, hardware.simFaults);
    return error.empty() ? error : "--sim-fault=" + value + ": " + error;
  } else if (arg == "--instant") {
    hardware.instant = true;
  } else if (arg == "--no-realtime") {
    hardware.realtime = false;
  } else if (TakeValue(arg, "--image", value)) {
    if (value.empty()) return "--image needs a file name";
    hardware.simulate = true;  // the image is the simulated chip's
    if (hardware.imagePaths.size() == 3) return "at most three --image files (LPT1 to LPT3)";
    hardware.imagePath = value;
    hardware.imagePaths.push_back(value);
  } else if (TakeValue(arg, "--trace", value)) {
    if (value.empty()) return "--trace needs a file name";
    hardware.tracePath = value;
  } else if (TakeValue(arg, "--port", value)) {
    if (value.empty()) return "--port needs a device";
    if (hardware.portDevices.size() == 3) return "at most three --port devices (LPT1 to LPT3)";
    hardware.portDevices.push_back(value);
  } else if (TakesSeparateValue(arg)) {
    return NeedsValueText(arg);
  } else {
    return "unknown option '" + arg + "'";
  }
  return {};
}
}  // namespace

// A byte that never programs beyond the chip in the socket would fail none of its own.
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

std::string ParseOptions(const std::vector<std::string>& args, Options& options) {
  for (const auto& arg : args) {
    if (std::string error = ParseOne(arg, options); !error.empty()) return error;
  }
  return FaultsOutsideTheChip(options.hardware);
}

std::optional<StartFailure> ParseCommandLine(const std::vector<std::string>& args,
                                             CliRequest& request, ProductionOptions& production,
                                             Options& options) {
  std::vector<std::string> jobArgs = JoinOptionValues(args);
  if (const std::optional<CliCommand> helped = HelpRequest(jobArgs)) {
    options.help = true;
    request.command = *helped;
    return std::nullopt;
  }
  std::vector<std::string> hardwareArgs;
  std::string error = TakeProductionOptions(jobArgs, production);
  if (error.empty()) {
    error = ParseJobArguments(jobArgs, request, hardwareArgs);
    // An option that is not known explains what follows from it ("write -x fw.hex" is
    // not "write needs a FILE"), so it is told first.
    if (std::string optionError = ParseOptions(hardwareArgs, options); !optionError.empty()) {
      error = optionError;
    }
  }
  // The simulated socket's chip is known now: an address beyond it is told as its own.
  if (const std::optional<DeviceType> socket = SimulatedSocketChip(options.hardware);
      socket && !request.device &&
      (error.empty() || error == CheckAddresses(request, std::nullopt))) {
    error = CheckAddresses(request, socket);
  }
  if (error.empty() && request.command == CliCommand::None && production.Any()) {
    error = "--repeat, --serial, --log and --db need the write command";
  }
  if (error.empty()) return std::nullopt;
  return StartFailure{FailureKind::Usage, error};
}

std::string UsageText() {
  return "Usage: r5x [HARDWARE OPTION]...                        the full-screen program\n"
         "       r5x [HARDWARE OPTION]... [OPTION]... COMMAND [ARGUMENT]   one job\n"
         "Programmer for " +
         ChipNamesSlashed() +
         " chips on the R5X parallel-port adapter.\n"
         "\n"
         "Hardware options:\n" +
         OptionsHelp(OptionPart::Hardware) + OptionsHelp(OptionPart::Program) +
         "A value follows = or comes as the next word (--port /dev/parport1); addresses are\n"
         "hexadecimal, with or without 0x.\n"
         "A command runs on the first port given (or found), or on every port given (see\n"
         "Several ports below); on the simulated board only with --simulate, --image,\n"
         "--sim-signature or --sim-fault. Without them and without a port it fails (exit\n"
         "code 4) and says what to check. Each verdict ends with what it ran on\n"
         "(\", on /dev/parport0\", \", on the simulated board\"). Without a command and\n"
         "without a parallel port, the full-screen program runs on the simulated board and\n"
         "says so on its second line.\n"
         "\n" +
         JobHelpText();
}

std::string HelpText(CliCommand command) {
  return command == CliCommand::None ? UsageText() : CommandHelpText(command);
}

std::string VisibleText(const std::string& text, bool keepNewlines) {
  if (!keepNewlines) return Escaped(text);
  std::string shown;
  for (size_t start = 0;;) {
    const size_t end = text.find('\n', start);
    shown += Escaped(std::string_view(text).substr(start, end - start));
    if (end == std::string::npos) return shown;
    shown += '\n';
    start = end + 1;
  }
}

std::string VersionText() { return std::string("r5x ") + R5X_VERSION + "\n"; }

}  // namespace r5x
