#pragma once
// `r5x check`: a staged diagnosis of the bench, one line per stage (port, adapter, chip,
// and with --test-chip program) with ok, FAIL or skipped and, on a failure, the one next
// step. It stops at the first stage that fails; when none did, a "board" line says whether
// the board is proven to program, or what was not tested.

#include <functional>
#include <optional>
#include <string>

#include "cli/arguments.h"
#include "cli/job.h"
#include "stack/station.h"

namespace r5x {

// The port stage, worked out by whoever opens the hardware.
struct PortCheck {
  bool ok = false;
  std::string detail;  // what was found
  std::string next;    // on a failure, what to do
};

// Asks the user to get the socket ready and waits for the answer; false when the user
// stops (q or the end of the input). Empty on a script: nothing is asked.
using CheckPrompt = std::function<bool(const std::string& question)>;

// Runs the stages and returns the exit code: 4 when the port stage failed, 1 when the
// adapter, the chip or the program stage did; when every stage that ran passed, 0 only if
// they prove the board can program (the data path, the chip and the self-test, which
// --test-chip runs), else 5, with a "board" line that lists what was not tested. A
// question answered q (or the end of the input) stops the stages: not a success either.
// `hardware` is empty when the port stage failed. With a prompt every stage runs, the
// socket asked to be emptied for the adapter stage and filled for the chip stage; without
// one the port stage runs, then the adapter stage with --empty-socket, else the chip
// stage. The self-test, which erases the chip, runs with --yes or once `confirm` agrees.
int RunCheck(const CliRequest& request, const PortCheck& port,
             const std::optional<Station>& hardware, const JobStreams& streams,
             const CheckPrompt& prompt, const CheckPrompt& confirm = {});

// The socket questions of an interactive check.
inline constexpr const char* kEmptySocketQuestion =
    "Take any chip out of the socket, then press Enter (q to stop)";
inline constexpr const char* kInsertChipQuestion =
    "Put the chip in the socket, pin 1 toward the lever, close the lever, then press "
    "Enter (q to stop)";

inline constexpr const char* kTestChipQuestion =
    "check --test-chip erases the chip in the socket, programs a test pattern into it and "
    "erases it again. Type yes and Enter to go on (anything else stops)";

}  // namespace r5x
