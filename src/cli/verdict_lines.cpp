/*
 * Puts an operation's typed result into words and closes its record. Conclude is the way in: it
 * has VerdictMessage choose the sentence by the result's `ending`, with Done going on by command,
 * and stores that sentence, the time and the exit code in the record. The verdict handed to the
 * presenter may also name the place the job ran on. RecordNotWritten can later turn the record
 * into a failure; StoppedRecord builds one for a job cut short. Optional fields are read
 * unchecked, so the operation must have filled those its ending needs.
 */
#include "cli/verdict_lines.h"

#include <vector>

#include "cli/chip_file.h"
#include "cli/job.h"
#include "host/process.h"

namespace r5x {

namespace {

// The data lines of `mask` named: "P0.1 and P0.4"; "" for none.
std::string LinesText(uint8_t mask) {
  std::vector<std::string> lines;
  for (unsigned bit = 0; bit < 8; ++bit) {
    if ((mask & (1u << bit)) != 0) lines.push_back("P0." + std::to_string(bit));
  }
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    // The first name is tested before the last, so a single line gets no " and ". Mask 13 (hex)
    // has bits 0, 1 and 4 set and gives "P0.0, P0.1 and P0.4".
    text += (i == 0 ? "" : i + 1 == lines.size() ? " and " : ", ") + lines[i];
  }
  return text;
}

// What a reading job cannot tell from its bytes: a chip with lock bit 2 reads FF
// throughout, as a blank one does, and a data line stuck high reads as the 1 it gives.
std::string ReadingNotes(const OperationResult& result, bool lockNote) {
  // Each note starts with a newline and so stands under the verdict's first line; Conclude looks
  // for that newline to find where the first line ends.
  std::string notes;
  if (lockNote)
    notes += "\nnote: a programmed chip with lock bit 2 set reads the same (FF throughout)";
  if (const std::string lines = LinesText(result.highLines); !lines.empty()) {
    notes += "\nnote: " + lines + " read 1 in every byte, as a line stuck high would; `r5x " +
             "check --empty-socket` proves the data path";
  }
  return notes;
}

std::string IdMessage(const CliRequest& request, const OperationResult& result) {
  const std::string line = IdentityLine(result.signature);
  switch (result.ending) {
    case Ending::IdEmpty:
      return "id: " + line + "; " + kCheckSeated;
    case Ending::IdUnknown:
      return "id: " + line;
    default:
      break;
  }
  // What is left is a chip other than the one --device named, so the option must be set here. An
  // empty socket gets no article before "no chip" and the advice on seating after it.
  const bool empty = result.identity.kind == ChipKind::Empty;
  return "id: expected an " + ChipName(*request.device) + " (--device), found " +
         (empty ? "" : "an ") + DescribeChip(result.identity) + ", signature " +
         SignatureText(result.signature) + (empty ? std::string("; ") + kCheckSeated : "");
}

std::string DoneMessage(const CliRequest& request, const OperationResult& result,
                        const std::string& time) {
  const JobReport& record = result.record;
  switch (request.command) {
    case CliCommand::Id:
      return IdentityLine(result.signature);
    case CliCommand::Blank:
      return "blank: " + RangeText(*record.range) + " blank, " + time +
             ReadingNotes(result, /*lockNote=*/true);
    case CliCommand::Erase:
      if (result.probedLockBits) {
        return "erase: chip erased, no lock bit left (0000 programmed and erased again), " + time;
      }
      return "erase: chip erased, " + time;
    // Only a reading that is FF throughout leaves lock bit 2 in doubt, so that note hangs on
    // `allFF`; a passed blank check has seen nothing but FF and gets it each time.
    case CliCommand::Read:
      return "read: " + std::to_string(record.bytes) + " bytes " + RangeText(*record.range) +
             " into " + (result.toOutput ? "standard output" : ShownName(request.file)) + " (" +
             FormatName(result.format) + "), checksum " + Hex(record.checksums->chip, 4) + ", " +
             time + (result.allFF ? ", every byte FF" : "") + ReadingNotes(result, result.allFF);
    case CliCommand::Verify:
      return "verify: " + std::to_string(record.bytes) + " bytes " + RangeText(*record.range) +
             " match " + ShownName(request.file) + ", checksum " + Hex(record.checksums->chip, 4) +
             ", " + time;
    case CliCommand::Lock:
      return "lock: " + LockVerdictText(*result.lock) + ", " + time;
    default:
      break;
  }
  // write
  const WriteResult& written = *result.write;
  const std::string lock = written.lock ? "\nlock: " + LockVerdictText(*written.lock) : "";
  return ProgrammedText(written) + ", verify ok" + ComparedNote(written, request.noErase) +
         WidePulseNote(written) + ", " + time + lock;
}

// A lock failure comes after a good program and verify, so these are told as done and the failure
// follows on a second line with its own "r5x: ". A phase before the verify has only the engine's
// message to show.
std::string WriteFailedMessage(const CliRequest& request, const WriteResult& written,
                               const std::string& time) {
  if (written.phase == WritePhase::Lock) {
    return ProgrammedText(written) + ", verify ok" + ComparedNote(written, request.noErase) +
           WidePulseNote(written) + ", " + time + "\nr5x: lock: " + LockVerdictText(*written.lock);
  }
  if (written.phase != WritePhase::Verify) return written.message;
  // The engine's "write: verify error at 0100", and what it knows of the byte.
  const std::string error = written.message.substr(written.message.find("verify error"));
  return ProgrammedText(written) + ", " + error + ", " + time;
}

}  // namespace

std::string VerdictMessage(const CliRequest& request, const OperationResult& result,
                           double seconds) {
  const std::string time = SecondsText(seconds);
  const std::string command = CommandName(request.command);
  switch (result.ending) {
    case Ending::Done:
      return DoneMessage(request, result, time);
    case Ending::Refused:
      return result.reason;
    case Ending::NoPort:
      return "no parallel port";
    case Ending::ChipRefused:
      return command + ": " + result.reason;
    case Ending::IdEmpty:
    case Ending::IdUnknown:
    case Ending::IdNotTheDevice:
      return IdMessage(request, result);
    case Ending::RangeOutside:
      return "--range " + RangeText(*request.range) + " is outside the " + ChipName(result.chip) +
             " (" + RangeText({0, ChipOf(result.chip).lastAddress}) + ")";
    case Ending::NotBlank:
      return "blank: not blank at " + Hex(static_cast<uint16_t>(*result.address), 4) + " (byte " +
             Hex(*result.found, 2) + ")";
    case Ending::NotBlankAfterErase:
      return NotBlankAfterEraseText("erase", *result.address);
    case Ending::NotProvenErased:
      return "erase: not proven erased: the chip read FF before and after the erase, as "
             "lock bit 2 also makes it read, and 0000 did not program after it (a lock bit "
             "still set, or no programming voltage)";
    case Ending::OutputClosed:
      return "read: " + std::string(kOutputClosed) + "; the " +
             std::to_string(result.record.bytes) + " bytes read were not written";
    case Ending::NotWritten:
      return "read: " + result.reason;
    case Ending::Differs:
      return "verify: " + ShownName(request.file) + " and the chip differ, " + time;
    case Ending::LockNotHeld:
      return "lock: " + LockVerdictText(*result.lock);
    case Ending::WriteFailed:
      return WriteFailedMessage(request, *result.write, time);
  }
  return result.reason;
}

JobVerdict Conclude(const CliRequest& request, OperationResult& result, double seconds,
                    const std::string& where) {
  JobReport& record = result.record;
  const bool ok = result.code == ExitCode::Ok;
  record.message = VerdictMessage(request, result, seconds);
  record.seconds = seconds;
  record.ok = ok;
  record.exitCode = ToInt(result.code);
  result.ended = true;
  // `toErr` starts true, which a failed verdict keeps; a passed one is decided just below. The
  // message is a copy, so the place inserted further down reaches the presenter but not the
  // record.
  JobVerdict verdict{!ok, true, record.message, ""};
  // `read -` has standard output for the file alone.
  if (ok) verdict.toErr = request.command == CliCommand::Read && request.file == "-";
  if (result.ending == Ending::Differs) verdict.details = DifferenceListing(record, request.all);
  // A verdict on the chip ends its first line with what the job ran on: a job on the
  // simulated board must never read as a real chip done.
  const bool aboutTheChip = ok || result.code == ExitCode::ChipFailed;
  if (aboutTheChip && result.touched && !where.empty()) {
    std::string& told = verdict.message;
    // A message of one line has no newline: find gives npos, and min turns that into the end of
    // the text. With a lock line below, "write: ..., 9.1 s" gets ", on the simulated board" before
    // the newline, not after the lock's text.
    told.insert(std::min(told.find('\n'), told.size()), ", on " + where);
  }
  return verdict;
}

std::string OneLine(const std::string& lines) {
  std::string line;
  for (const char c : lines) line += c == '\n' ? std::string("; ") : std::string(1, c);
  return line;
}

// Runs after Conclude, so the error is added behind the verdict already in the record. A job that
// had failed keeps its own exit code, since the first failure is the one to report; an empty error
// changes nothing.
int RecordNotWritten(JobReport& record, int code, const std::string& error) {
  if (error.empty()) return code;
  if (code == 0) code = ToInt(ExitCode::FileError);
  record.ok = false;
  record.exitCode = code;
  record.message += (record.message.empty() ? "" : "; ") + error;
  return code;
}

std::string StoppedMessage(CliCommand command, const std::string& during) {
  return CommandName(command) + ": stopped by " + SignalName(StopSignal()) + during +
         "; the adapter was made safe";
}

// Works on a copy, so the job's own record stays as it was. The exit code follows the shell's
// custom for a process ended by a signal: SIGINT is 2 and gives 130.
JobReport StoppedRecord(const JobReport& sofar, const std::string& phase, double seconds) {
  JobReport report = sofar;
  report.record = "stopped";
  report.ok = false;
  report.exitCode = 128 + StopSignal();
  report.seconds = seconds;
  report.message = StoppedMessage(sofar.command, phase.empty() ? "" : " during " + phase);
  // A write's record names the phase it ended in: here the one the stop came in.
  if (sofar.command == CliCommand::Write && !phase.empty()) report.phase = phase;
  return report;
}

}  // namespace r5x
