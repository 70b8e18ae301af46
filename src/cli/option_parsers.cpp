/*
 * Turns the text of each command-line option into a field of the request, hardware or production
 * record. The option table points at these functions, mostly through Valued, which passes a
 * missing value as "". An empty string returned means the value was taken; other text is the
 * message for the user. Chips, formats and delays are looked up in their own tables, so the
 * accepted values and those a message lists follow these. Ports, images and simulated faults add
 * up over repeated options, while a repeated --trace, --log or --db keeps the last.
 */
#include "cli/option_parsers.h"

#include <array>
#include <cctype>
#include <cstdlib>

#include "cli/option_table.h"
#include "formats/format_table.h"
#include "records/chips.h"
#include "records/program_delays.h"

namespace r5x {

namespace {
// Whole text as hexadecimal, at most eight digits, with or without 0x in front.
bool ParseHex(std::string text, uint32_t& value) {
  // The text is this function's own copy, so cutting the prefix leaves the caller's string whole.
  // A bare "0x" becomes empty and is refused below.
  if (text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0) text.erase(0, 2);
  // Eight digits are the most 32 bits hold, so the cast below loses nothing. Leading zeros count
  // too: "000001000" is refused.
  if (text.empty() || text.size() > 8) return false;
  char* end = nullptr;
  const unsigned long parsed = std::strtoul(text.c_str(), &end, 16);
  // strtoul alone would also take leading blanks, a sign or a second 0x; the digit check refuses
  // "-1" and "0x0x10".
  if (*end != '\0' || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
    return false;
  }
  value = static_cast<uint32_t>(parsed);
  return true;
}

std::string UnknownChipText(const std::string& text) {
  return "unknown chip type '" + text + "' (use " + ChipOptionsText() + ")";
}
}  // namespace

std::string ParseDeviceOption(const std::string& text, CliRequest& request) {
  const ChipSpec* chip = FindChipByName(text);
  if (!chip) return UnknownChipText(text);
  request.device = chip->type;
  return {};
}

std::string ParseRangeOption(const std::string& text, CliRequest& request) {
  AddressRange range;
  const size_t dash = text.find('-');
  // Split at the first dash: "0000-07FF" gives 0 and 0x7FF. A second dash lands in the end's text,
  // where ParseHex refuses it. The chip's size is not looked at here.
  const bool read = dash != std::string::npos && ParseHex(text.substr(0, dash), range.first) &&
                    ParseHex(text.substr(dash + 1), range.last);
  request.range = range;
  if (!read) return "--range needs START-END in hexadecimal (e.g. 0000-07FF), not '" + text + "'";
  if (range.first > range.last) return "--range starts after its end: " + text;
  return {};
}

std::string ParseOffsetOption(const std::string& text, CliRequest& request) {
  uint32_t value = 0;
  if (!ParseHex(text, value)) {
    return "--offset needs a chip address in hexadecimal (e.g. 1000), not '" + text + "'";
  }
  request.offset = value;
  return {};
}

std::string ParseFormatOption(const std::string& text, CliRequest& request) {
  const FormatSpec* spec = FindFormatByOption(text);
  if (!spec) return "--format must be " + FormatOptionsText() + ", not '" + text + "'";
  request.format = spec->format;
  return {};
}

std::string ParseDelayOption(const std::string& text, CliRequest& request) {
  for (int step = kFirstDelayStep; step <= kLastDelayStep; ++step) {
    // Compared as text, so "04" or "4ms" never matches a step.
    if (std::to_string(DelayMsForStep(step)) == text) {
      request.delayMs = DelayMsForStep(step);
      return {};
    }
  }
  return "--delay must be one of " + DelayValuesText() + " (milliseconds), not '" + text + "'";
}

// The text below names the levels of every chip in the table.
static_assert(MostLockBits() == 3, "the lock level text says 1, 2 or 3");

std::string ParseLockLevel(const std::string& text, CliRequest& request) {
  if (text != "1" && text != "2" && text != "3") {
    return "the lock level must be 1, 2 or 3, not '" + text + "'";
  }
  // The check above leaves one digit, so '2' - '0' gives 2.
  request.lockLevel = text[0] - '0';
  return {};
}

std::string ParsePortOption(const std::string& text, HardwareOptions& hardware) {
  if (text.empty()) return "--port needs a device";
  if (hardware.portDevices.size() == 3) return "at most three --port devices (LPT1 to LPT3)";
  hardware.portDevices.push_back(text);
  return {};
}

// Takes the optional itself and not Valued's text, which would make a missing chip look like an
// empty one. Without a chip simChip stays as it was.
std::string ParseSimulateOption(const OptionText& chip, CommandLine& line) {
  line.hardware.simulate = true;
  if (!chip) return {};
  const ChipSpec* found = FindChipByName(*chip);
  if (!found) return UnknownChipText(*chip);
  line.hardware.simChip = found->type;
  return {};
}

std::string ParseImageOption(const std::string& text, HardwareOptions& hardware) {
  if (text.empty()) return "--image needs a file name";
  hardware.simulate = true;  // the image is the simulated chip's
  if (hardware.imagePaths.size() == 3) return "at most three --image files (LPT1 to LPT3)";
  // imagePath holds the last file given, imagePaths all of them in order.
  hardware.imagePath = text;
  hardware.imagePaths.push_back(text);
  return {};
}

std::string ParseTraceOption(const std::string& text, HardwareOptions& hardware) {
  if (text.empty()) return "--trace needs a file name";
  hardware.tracePath = text;
  return {};
}

std::string ParseSimSignatureOption(const std::string& text, HardwareOptions& hardware) {
  hardware.simulate = true;
  if (text == "none") {
    hardware.simEmptySocket = true;
    return {};
  }
  std::array<uint8_t, 3> bytes{};
  if (text.size() != 6 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
    return "--sim-signature needs six hexadecimal digits (e.g. 1E5205) or none";
  }
  // Two digits a byte: "1E5205" gives 0x1E, 0x52, 0x05. The digits were checked above, so stoul
  // cannot throw.
  for (size_t i = 0; i < 3; ++i) {
    bytes[i] = static_cast<uint8_t>(std::stoul(text.substr(2 * i, 2), nullptr, 16));
  }
  hardware.simSignature = bytes;
  return {};
}

std::string ParseSimFaultOption(const std::string& text, HardwareOptions& hardware) {
  hardware.simulate = true;
  const std::string error = AddSimFault(text, hardware.simFaults);
  return error.empty() ? error : "--sim-fault=" + text + ": " + error;
}

std::string ParseSerialOption(const std::string& text, ProductionOptions& production) {
  // A name, not ADDRESS,BYTES,FIRST: a series of the database.
  if (!text.empty() && text.find(',') == std::string::npos &&
      !std::isdigit(static_cast<unsigned char>(text[0]))) {
    production.seriesName = text;
    return {};
  }
  // Text with a comma or a leading digit comes here, so a series name can have neither. The local
  // copy keeps production.serial unchanged when the text is refused.
  SerialNumber serial;
  if (std::string error = ParseSerialNumber(text, serial); !error.empty()) return error;
  production.serial = serial;
  return {};
}

std::string ParseLogOption(const std::string& text, ProductionOptions& production) {
  if (text.empty()) return "--log needs a file name";
  production.logPath = text;
  return {};
}

std::string ParseDbOption(const std::string& text, ProductionOptions& production) {
  if (text.empty()) return "--db needs a file (SQLite) or a postgresql:// URI";
  production.dbTarget = text;
  return {};
}

}  // namespace r5x
