#pragma once
// The command line: bare, the program behaves as it always has; the options choose the
// hardware and help users debug it.

#include <optional>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/production_options.h"
#include "shell/hardware.h"
#include "shell/start_failure.h"

namespace r5x {

struct Options {
  bool help = false;
  bool version = false;
  HardwareOptions hardware;  // --port, --simulate, --image, --instant, --trace, --sim-signature
  bool outClosed = false;    // standard output was closed at the start: results go nowhere
};

// The hardware options, --help and --version alone: any other word is refused. Returns
// an empty text on success, else what was wrong (for the usage message).
std::string ParseOptions(const std::vector<std::string>& args, Options& options);
// The whole command line, read once (ReadCommandLine): a job's command and its options go
// to `request`, the production options (--repeat, --serial, --log, --db) to
// `production`, the rest to `options`. A failure is a usage error.
std::optional<StartFailure> ParseCommandLine(const std::vector<std::string>& args,
                                             CliRequest& request, ProductionOptions& production,
                                             Options& options);
std::string UsageText();
// What --help prints: the whole help, or the command's when the line names one.
std::string HelpText(CliCommand command);
// What follows a usage error's one line.
inline constexpr const char* kTryHelp = "Try 'r5x --help'.\n";
// `text` with its control bytes, and the bytes that are not part of well-formed UTF-8,
// shown as \r, \t, \n or \xHH (newlines kept with `keepNewlines`), so that an argument
// echoed in a message cannot garble the line.
std::string VisibleText(const std::string& text, bool keepNewlines);
std::string VersionText();

}  // namespace r5x
