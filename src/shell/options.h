#pragma once
// The command line: bare, the program behaves as it always has; the options choose the
// hardware and help users debug it.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "records/setup_choices.h"
#include "shell/start_failure.h"

struct Options {
  bool help = false;
  bool version = false;
  std::vector<std::string> portDevices;  // --port=DEVICE, up to three: LPT1..LPT3
  bool simulate = false;                 // --simulate[=at89c51|at89c52]
  DeviceType simChip = DeviceType::AT89C51;
  std::string imagePath;  // --image=FILE
  bool instant = false;   // --instant
  std::string tracePath;  // --trace=FILE
  // --sim-signature=XXYYZZ: the simulated chip answers these signature bytes; =none: the
  // socket is empty. For tests of the chip identification.
  std::optional<std::array<uint8_t, 3>> simSignature;
  bool simEmptySocket = false;
};

// Returns an empty text on success, else what was wrong (for the usage message).
std::string ParseOptions(const std::vector<std::string>& args, Options& options);
// The whole command line: a job's command and its options go to `request`, the rest to
// `options`. A failure is a usage error.
std::optional<StartFailure> ParseCommandLine(const std::vector<std::string>& args,
                                             CliRequest& request, Options& options);
std::string UsageText();
std::string VersionText();
