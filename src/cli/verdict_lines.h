#pragma once
// The presenter lines: what an operation's typed result says in words, the same for a
// job alone and for each port of a gang (the presenters only place the lines).

#include <string>

#include "cli/arguments.h"
#include "cli/operations.h"

namespace r5x {

// A job's verdict as its presenter gets it: the message, its first line already naming
// what the job ran on, and the lines under it (the differences of a verify).
struct JobVerdict {
  bool failed = false;  // an error's verdict ("r5x: " in front when alone)
  bool toErr = false;   // on standard error (an error, or `read -`'s verdict)
  std::string message;
  std::string details;  // whole lines, or ""
};

// The verdict's words for `result`, an operation that took `seconds`: "blank: 0000-0FFF
// blank, 0.4 s", "verify: fw.hex and the chip differ, 1.2 s" and its listing.
std::string VerdictMessage(const CliRequest& request, const OperationResult& result,
                           double seconds);

// Ends the result's record as its verdict tells it (ok, exit code, message, seconds) and
// returns the verdict; `where` (what the station is: "the simulated board") ends the
// first line of a verdict on the chip.
JobVerdict Conclude(const CliRequest& request, OperationResult& result, double seconds,
                    const std::string& where);

// What the settle of a station returns, a line for each file, as one line of a record.
std::string OneLine(const std::string& lines);

// The record of a station whose run could not be written out (`error`): the job fails
// with exit code 3 unless it failed already, and its message says why. Returns the code.
int RecordNotWritten(JobReport& record, int code, const std::string& error);

// What a stopped chip's record says: "write: stopped by SIGINT during program; the adapter
// was made safe". `during`: " during program", or "" between phases.
std::string StoppedMessage(CliCommand command, const std::string& during);

// The --json object of a job a stop signal cut short in `phase` ("" when between phases),
// as far as it got: "stopped", 128 + the signal, and `bytes` done.
JobReport StoppedRecord(const JobReport& sofar, const std::string& phase, double seconds);

}  // namespace r5x
