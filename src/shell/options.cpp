/*
 * Turns the words after the program name into option values, and builds the help, version and
 * message texts shown for them. Both parsers work on a CommandLine filled from the caller's
 * current values, let a reader change it, then copy the parts back. An error comes back as text,
 * and an empty text means success. The text functions hold no state, and HelpText chooses between
 * the full usage and one command's help.
 */
#include "shell/options.h"

#include <cstdio>

#include "cli/arguments.h"
#include "cli/command_line.h"
#include "cli/option_table.h"
#include "formats/text_bytes.h"
#include "records/chips.h"

#ifndef R5X_VERSION
// Used when the build defines no version. A value from the build must be a string literal, since
// VersionText joins it to a std::string.
#define R5X_VERSION "0"
#endif

namespace r5x {

namespace {
// "AT89C51/AT89C52", for the help's first line.
std::string ChipNamesSlashed() {
  std::string text;
  for (const ChipSpec& chip : kChips) text.append(text.empty() ? "" : "/").append(chip.name);
  return text;
}
}  // namespace

// Seeding the line with the current options keeps each value that no word changes. The copy back
// runs on an error too, so the caller must test the returned text before using the options.
std::string ParseOptions(const std::vector<std::string>& args, Options& options) {
  CommandLine line;
  line.hardware = options.hardware;
  line.program = {options.help, options.version};
  // The two part bits limit what is accepted to hardware and program options.
  std::string error =
      ReadLine(args, PartBit(OptionPart::Hardware) | PartBit(OptionPart::Program), line);
  options.hardware = line.hardware;
  options.help = line.program.help;
  options.version = line.program.version;
  return error;
}

std::optional<StartFailure> ParseCommandLine(const std::vector<std::string>& args,
                                             CliRequest& request, ProductionOptions& production,
                                             Options& options) {
  const std::vector<std::string> words = JoinOptionValues(args);
  // Help is looked for before the line is read, so a help request is answered even when other
  // words would be usage errors. On this path production, the hardware options and the version
  // flag keep their old values.
  if (const std::optional<CliCommand> helped = HelpRequest(words)) {
    options.help = true;
    request.command = *helped;
    return std::nullopt;
  }
  CommandLine line;
  line.request = request;
  line.production = production;
  line.hardware = options.hardware;
  line.program = {options.help, options.version};
  const std::string error = ReadCommandLine(words, line);
  // Copied back before the error is tested, so after a Usage failure the outputs may hold part of
  // the line.
  request = line.request;
  production = line.production;
  options.hardware = line.hardware;
  options.help = line.program.help;
  options.version = line.program.version;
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
         "hexadecimal, with or without 0x. -- ends the options: every word after it is the\n"
         "command or its argument (r5x write -- -fw.hex programs the file -fw.hex).\n"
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
  // None stands for help without a command and gives the full text.
  return command == CliCommand::None ? UsageText() : CommandHelpText(command);
}

std::string VisibleText(const std::string& text, bool keepNewlines) {
  if (!keepNewlines) return Escaped(text);
  std::string shown;
  for (size_t start = 0;;) {
    const size_t end = text.find('\n', start);
    // On the last line end is npos, and substr cuts the oversized count to what is left. For
    // "a\tb\nc" the first pass adds a, the two characters \t and b, then a real newline, and the
    // second adds c and returns. A text ending in a newline leaves start at its size, which substr
    // accepts as an empty piece.
    shown += Escaped(std::string_view(text).substr(start, end - start));
    if (end == std::string::npos) return shown;
    shown += '\n';
    start = end + 1;
  }
}

std::string VersionText() { return std::string("r5x ") + R5X_VERSION + "\n"; }

}  // namespace r5x
