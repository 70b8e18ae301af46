#pragma once
// The parsers of the option table's rows: each takes an option's value to the one record
// it fills. A value is whole or refused, with a message naming the option.

#include <string>

#include "cli/command_line.h"

namespace r5x {

// An option without a value: sets `Field` of the record `Record` of the line to `Value`.
template <auto Record, auto Field, bool Value = true>
std::string Flag(const OptionText&, CommandLine& line) {
  (line.*Record).*Field = Value;
  return {};
}

// An option with a value: `Parse` puts it into the record `Record` of the line.
template <auto Record, auto Parse>
std::string Valued(const OptionText& value, CommandLine& line) {
  return Parse(value.value_or(""), line.*Record);
}

template <auto Field>
constexpr OptionParser kJobFlag = &Flag<&CommandLine::request, Field>;
template <auto Parse>
constexpr OptionParser kJobValue = &Valued<&CommandLine::request, Parse>;
template <auto Field, bool Value = true>
constexpr OptionParser kHardwareFlag = &Flag<&CommandLine::hardware, Field, Value>;
template <auto Parse>
constexpr OptionParser kHardwareValue = &Valued<&CommandLine::hardware, Parse>;
template <auto Field>
constexpr OptionParser kProductionFlag = &Flag<&CommandLine::production, Field>;
template <auto Parse>
constexpr OptionParser kProductionValue = &Valued<&CommandLine::production, Parse>;
template <auto Field>
constexpr OptionParser kProgramFlag = &Flag<&CommandLine::program, Field>;

// The job's.
std::string ParseDeviceOption(const std::string& text, CliRequest& request);
std::string ParseRangeOption(const std::string& text, CliRequest& request);
std::string ParseOffsetOption(const std::string& text, CliRequest& request);
std::string ParseFormatOption(const std::string& text, CliRequest& request);
std::string ParseDelayOption(const std::string& text, CliRequest& request);
// --lock=N and lock N alike.
std::string ParseLockLevel(const std::string& text, CliRequest& request);

// The hardware's.
std::string ParsePortOption(const std::string& text, HardwareOptions& hardware);
// --simulate, or --simulate=CHIP.
std::string ParseSimulateOption(const OptionText& chip, CommandLine& line);
std::string ParseImageOption(const std::string& text, HardwareOptions& hardware);
std::string ParseTraceOption(const std::string& text, HardwareOptions& hardware);
std::string ParseSimSignatureOption(const std::string& text, HardwareOptions& hardware);
std::string ParseSimFaultOption(const std::string& text, HardwareOptions& hardware);

// The production loop's.
// --serial=ADDRESS,BYTES,FIRST, or --serial=NAME (a series of the database).
std::string ParseSerialOption(const std::string& text, ProductionOptions& production);
std::string ParseLogOption(const std::string& text, ProductionOptions& production);
std::string ParseDbOption(const std::string& text, ProductionOptions& production);

}  // namespace r5x
