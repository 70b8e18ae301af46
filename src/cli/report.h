#pragma once
// What a job tells: its verdict in a line or two, the verify listing, and the same
// result as one JSON object.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/arguments.h"

namespace r5x {

struct Difference {
  uint32_t address = 0;
  uint8_t file = 0;
  uint8_t chip = 0;
};

struct Checksums {
  uint16_t file = 0;
  uint16_t chip = 0;
};

struct JobReport {
  std::string port;  // the port's name in a gang ("lpt2"); "" for a job on one port
  CliCommand command = CliCommand::None;
  std::string chip;       // "AT89C52", or "" when not known
  std::string signature;  // "1E 52 FF", or "" when not read
  std::optional<AddressRange> range;
  unsigned bytes = 0;
  std::vector<Difference> differences;
  std::optional<Checksums> checksums;
  double seconds = 0;
  bool ok = false;
  std::string message;  // the verdict in words
};

// "8.3 s"
std::string SecondsText(double seconds);
// The verify listing: the count, the first 20 (all with `all`) as "0123: file 12 chip FF",
// and both checksums over the range.
std::string DifferenceListing(const JobReport& report, bool all);
// One JSON object, one line.
std::string ReportJson(const JobReport& report);
// A JSON string literal.
std::string JsonString(const std::string& text);

}  // namespace r5x
