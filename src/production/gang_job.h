#pragma once
// `write` on a gang of up to three ports at once, each on its own thread with its own
// driver object, and the production loop around it: `--repeat` asks for the next chips
// after each round, `--serial` numbers the good chips, `--log` records every chip.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/job.h"
#include "cli/production_options.h"
#include "cli/serial_number.h"
#include "host/delay.h"
#include "port/port_io.h"
#include "stack/station.h"

namespace r5x {

class TraceFile;

// The operator's answer after a round: a line, or nullopt at the end of the input.
using ReadAnswer = std::function<std::optional<std::string>()>;

// Runs `write FILE` on every station, round after round with --repeat. The exit code is 0
// when every chip was good, else that of the first failure (port order, then rounds).
// A fault switches every adapter off and is logged to `trace` (nullptr without one). A
// job-control stop is taken only where every port is idle: each port's thread holds at
// the end of its phase until all have got there.
int RunGangWrite(const CliRequest& request, const ProductionOptions& production,
                 const std::vector<Station>& stations, const JobStreams& streams,
                 const ReadAnswer& readAnswer, TraceFile* trace = nullptr);

// The prompt between rounds.
inline constexpr const char* kNextChipPrompt = "Insert the next chip(s) and press Enter, q to stop";

}  // namespace r5x
