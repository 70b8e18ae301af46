#pragma once
// The command line: bare, the program behaves as it always has; the options choose the
// hardware and help users debug it.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/setup_choices.h"

struct Options {
  bool help = false;
  bool version = false;
  std::vector<std::string> portDevices;  // --port=DEVICE, up to three: LPT1..LPT3
  bool simulate = false;                 // --simulate[=at89c51|at89c52]
  DeviceType simChip = DeviceType::AT89C51;
  std::string imagePath;  // --image=FILE (the last one given)
  // Every --image in order, up to three: a command-line job's gang of simulated boards.
  std::vector<std::string> imagePaths;
  bool instant = false;   // --instant
  std::string tracePath;  // --trace=FILE
  // --sim-signature=XXYYZZ: the simulated chip answers these signature bytes; =none: the
  // socket is empty. For tests of the chip identification.
  std::optional<std::array<uint8_t, 3>> simSignature;
  bool simEmptySocket = false;
};

// Returns an empty text on success, else what was wrong (for the usage message).
std::string ParseOptions(const std::vector<std::string>& args, Options& options);
std::string UsageText();
std::string VersionText();
