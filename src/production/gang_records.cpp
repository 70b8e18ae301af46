// The production loop's records: each chip's --json object and log line, the fates of
// its serial number, what a stop signal's records are made of, and the summary.

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "cli/file_place.h"
#include "cli/progress_bar.h"
#include "cli/verdict_lines.h"
#include "host/process.h"
#include "production/gang_write.h"

namespace r5x {

// One port's chip as --json and the log tell it.
JobReport GangWrite::Report(const PortWorker& worker) const {
  const ChipResult& result = worker.result();
  JobReport report;
  report.port = worker.name();
  report.where = worker.station().where;
  report.command = CliCommand::Write;
  report.chip = result.chip ? ChipName(*result.chip) : "";
  report.signature = result.signatureRead ? SignatureText(result.signature) : "";
  report.file = request_.file;
  report.fileChecksum = result.checksum;
  report.sha256 = result.sha256;
  report.serial = result.Ok() ? result.serial : std::nullopt;
  report.serialNumber = result.number;
  report.serialState = result.serialState;
  report.chipSha256 = result.chipSha256;
  report.range = result.range;
  report.bytes = result.range ? result.bytes : 0;
  if (result.phase == WritePhase::Verify && result.address) {
    report.differences.push_back({*result.address, *result.expected, *result.found});
  }
  RecordWriteEnd(result, report);
  if (result.widestPulseMs > 1) report.widestPulseMs = result.widestPulseMs;
  report.seconds = result.seconds;
  report.ok = result.Ok();
  report.exitCode = ToInt(result.code);
  report.message = result.message;
  return report;
}

// The file's format line, as a write alone tells it, the first time the file fits the
// port's chip: the file is the same for every chip after it.
void GangWrite::TellFormat(const PortWorker& worker, size_t port) {
  const ChipResult& result = worker.result();
  if (formatTold_[port] || !result.range || !result.chip || request_.quiet || request_.json) return;
  formatTold_[port] = true;
  // Placed again: the engine's image holds the serial number by now, the file does not.
  PlacedFile placed;
  if (PlaceFile(request_, contents_, *result.chip, placed)) return;
  Say(worker.name() + ": " +
      PlacedText(request_.file, contents_, placed, ChipOf(*result.chip).lastAddress) + "\n");
}

// Counts and tells one port's chip; a chip whose line could not be written to the log or
// to standard output is kept in `lost_`.
void GangWrite::Note(PortWorker& worker, size_t port) {
  const ChipResult& result = worker.result();
  PortTally& tally = tallies_[port];
  (result.Ok() ? tally.good : tally.bad) += 1;
  tally.seconds += result.seconds;
  if (!result.Ok()) Failed(result.code);
  TellFormat(worker, port);
  const std::string& where = worker.station().where;
  const std::string line = worker.name() + ": " + result.message + ", " +
                           SecondsText(result.seconds) + (where.empty() ? "" : ", on " + where) +
                           "\n";
  if (result.Ok()) {
    if (!request_.json) Say(line);
  } else {
    streams_.err(line);
  }
  if (request_.json) streams_.out(ReportJson(Report(worker)));
  // Once standard output failed, every line after it is lost as well.
  const bool toOut = request_.json || (result.Ok() && !request_.quiet);
  std::string error = logErrors_[port];
  if (error.empty() && toOut) error = OutError();
  if (error.empty()) return;
  if (std::find(lostBecause_.begin(), lostBecause_.end(), error) == lostBecause_.end()) {
    lostBecause_.push_back(error);
  }
  std::string chip = worker.name() + " (round " + std::to_string(rounds_);
  if (result.Ok() && result.serial) chip += ", serial " + std::to_string(*result.serial);
  lost_.push_back(chip + (result.Ok() ? ", good)" : ", failed)"));
}

// Logs a chip once its outcome is known: after the round, its run written out. A stop
// signal before that logs what the round's chips came to (RecordStopped).
void GangWrite::Log(const PortWorker& worker) {
  if (!log_ && !db_) return;
  ChipRecord record;
  static_cast<JobReport&>(record) = Report(worker);
  record.time = std::chrono::system_clock::now();
  if (db_) db_->Record(record);  // a failure is the link's, told after the round
  if (!log_) return;
  std::string& error = logErrors_[worker.index()];
  const std::string appended = log_->Append(record);
  if (error.empty()) error = appended;
}

// The chip's record waits for what its run writes out (the chip image, the trace): one
// that could not be written fails the chip's record with it.
void GangWrite::Settle(PortWorker& worker) {
  const Station& station = worker.station();
  if (!station.settle) return;
  if (const std::string error = OneLine(station.settle()); !error.empty()) {
    worker.RecordFailed(error);
    Failed(ExitCode::FileError);
  }
}

namespace {
// True when none of the chip's number can be in it: its first byte did not program and
// reads FF (a chip gone from the socket, a byte that takes no pulse).
bool NumberMissedTheChip(const ChipResult& result) {
  return result.phase == WritePhase::Program && result.serialPlace && result.address &&
         *result.address == result.serialPlace->first && result.found == uint8_t{0xFF};
}
}  // namespace

// What became of the number the chip was given: the good chip holds it; a chip that
// failed or whose record failed once its number was being programmed may hold it, so it
// is void and never handed out again; one that never reached the chip goes back.
void GangWrite::SerialFate(PortWorker& worker) {
  const ChipResult& result = worker.result();
  if (!result.number || !serials_) return;
  const SerialClaim who = Claim(worker);
  std::string error;
  if (result.Ok()) {
    worker.SerialState("programmed");
    error = serials_->Programmed(who, *result.number);
  } else if (worker.finishing() && !NumberMissedTheChip(result)) {
    worker.SerialState("void");
    error = serials_->Void(who, *result.number, result.message);
  } else {
    worker.SerialState("returned");
    error = serials_->GiveBack(who, *result.number);
  }
  {
    std::lock_guard lock(pendingMutex_);
    pending_[worker.index()].settled = true;
  }
  std::string& logError = logErrors_[worker.index()];
  if (logError.empty()) logError = error;
}

// Each chip that programmed takes its number, in port order, reserved before any of it is
// programmed. A number that cannot be reserved (the log cannot be written, the series is
// used up, the database is lost) is not programmed: the chip is left unnumbered and
// failed, and so is every chip after it.
bool GangWrite::Reserve(std::vector<std::optional<uint64_t>>& numbers) {
  Reservation refused;
  for (size_t i = 0; i < workers_.size(); ++i) {
    PortWorker& worker = *workers_[i];
    if (!serials_ || !worker.programmed()) continue;
    uint64_t number = 0;
    if (refused.Ok()) refused = serials_->Reserve(Claim(worker), number);
    if (!refused.Ok()) {
      Unnumbered(worker, refused);
      continue;
    }
    numbers[i] = number;
    worker.Number(number);
    std::lock_guard lock(pendingMutex_);
    pending_[i].report.serialNumber = number;
  }
  return refused.Ok();
}

// A chip that programmed but got no number fails, as its reservation tells.
void GangWrite::Unnumbered(PortWorker& worker, const Reservation& refused) {
  const std::string unnumbered = "; the chip was not numbered";
  switch (refused.fault) {
    case ReserveFault::None:
      return;
    case ReserveFault::NotRecorded:
      worker.Abandon(
          "the serial number could not be reserved in the log: " + refused.error + unnumbered,
          ExitCode::FileError);
      if (logErrors_[worker.index()].empty()) logErrors_[worker.index()] = refused.error;
      return;
    case ReserveFault::UsedUp:
      worker.Abandon(refused.error + unnumbered);
      end_ = LoopEnd::SerialsUsedUp;
      return;
    case ReserveFault::StoreLost:  // told after the round (DatabaseLost)
      worker.Abandon("no serial number could be drawn: " + refused.error + unnumbered,
                     ExitCode::DatabaseError);
      return;
  }
}

// The port's chip as far as it got, for a stop signal's record; `ended`: its result is
// final.
void GangWrite::Snapshot(const PortWorker& worker, bool ended) {
  JobReport report = Report(worker);
  std::lock_guard lock(pendingMutex_);
  Pending& pending = pending_[worker.index()];
  pending.report = std::move(report);
  pending.ended = ended;
}

// A phase began: the chip and the file fitted to it are known, though nothing the phase
// does is counted yet.
void GangWrite::Identified(const PortWorker& worker) {
  TellWriteTime(worker);
  const JobReport report = Report(worker);
  std::lock_guard lock(pendingMutex_);
  JobReport& known = pending_[worker.index()].report;
  known.chip = report.chip;
  known.signature = report.signature;
  known.range = report.range;
  known.fileChecksum = report.fileChecksum;
  known.sha256 = report.sha256;
}

void GangWrite::Logged(size_t port) {
  std::lock_guard lock(pendingMutex_);
  pending_[port].logged = true;
}

bool GangWrite::InLog(size_t port) {
  std::lock_guard lock(pendingMutex_);
  return pending_[port].logged;
}

void GangWrite::Recorded(size_t port) {
  std::lock_guard lock(pendingMutex_);
  pending_[port].open = false;
}

// A round whose records could not all be written ends the loop: the chips are named, so
// that the operator can set them aside or record them by hand.
bool GangWrite::RecordsLost() {
  if (lost_.empty()) return false;
  std::string text, chips;
  for (const std::string& error : lostBecause_) text += "r5x: " + error + "\n";
  for (const std::string& chip : lost_) chips += (chips.empty() ? "" : ", ") + chip;
  text += lost_.size() == 1 ? "r5x: the record of " + chips + " was not written"
                            : "r5x: the records of " + chips + " were not written";
  streams_.err(text + (production_.repeat ? "; the loop stops\n" : "; the job stops\n"));
  Failed(ExitCode::FileError);
  end_ = LoopEnd::RecordsLost;
  return true;
}

// The database failed during the round: the loop ends after it, every adapter idle; the
// records are in --log (if given), to be imported when the database is back.
bool GangWrite::DatabaseLost() {
  if (!db_) return false;
  const std::string error = db_->error();
  if (error.empty()) return false;
  streams_.err(
      "r5x: " + error + "; the database was lost, the loop stops" +
      (log_ ? " (the records are in " + production_.logPath + ": r5x db import)\n" : "\n"));
  Failed(ExitCode::DatabaseError);
  end_ = LoopEnd::DatabaseLost;
  return true;
}

void GangWrite::Summary() {
  std::string text = "summary:\n";
  std::string ports;
  for (size_t i = 0; i < workers_.size(); ++i) {
    const PortTally& t = tallies_[i];
    const unsigned chips = t.good + t.bad;
    text += "  " + workers_[i]->name() + ": " + std::to_string(t.good) + " good, " +
            std::to_string(t.bad) + " bad";
    if (chips > 0) text += ", " + SecondsText(t.seconds / chips) + " per chip";
    text += "\n";
    char perChip[32];
    std::snprintf(perChip, sizeof perChip, "%.3f", chips > 0 ? t.seconds / chips : 0.0);
    ports += std::string(ports.empty() ? "" : ",") +
             "{\"port\":" + JsonQuoted(workers_[i]->name()) +
             ",\"good\":" + std::to_string(t.good) + ",\"bad\":" + std::to_string(t.bad) +
             ",\"seconds_per_chip\":" + perChip + "}";
  }
  const std::string ended =
      end_ == LoopEnd::Signal ? "stopped by " + SignalName(StopSignal()) : LoopEndName(end_);
  text += "  " + std::to_string(rounds_) + " round(s), ended: " + ended + "\n";
  // With --json standard output holds the chips' objects and, last, the summary's.
  if (request_.json) {
    streams_.out("{\"summary\":{\"rounds\":" + std::to_string(rounds_) +
                 ",\"ended\":" + JsonQuoted(ended) + ",\"ports\":[" + ports +
                 "],\"exit_code\":" + std::to_string(firstFailure_) + "}}\n");
  }
  if (request_.quiet) return;
  (request_.json ? streams_.err : streams_.out)(text);
}

// "serial number 5 may be in the chip on lpt2" or "serial numbers 4, 5 and 6 may be in the
// chips of this round": those of the round's chips whose records are not written and which
// are not known good.
std::string GangWrite::StoppedNumbers() {
  std::vector<uint64_t> numbers;
  std::string port;
  {
    std::lock_guard lock(pendingMutex_);
    for (const Pending& pending : pending_) {
      const bool good = pending.ended && pending.report.ok;
      if (pending.open && !good && pending.report.serialNumber) {
        numbers.push_back(*pending.report.serialNumber);
        port = pending.report.port;
      }
    }
  }
  if (numbers.empty()) return "";
  std::string list;
  for (size_t i = 0; i < numbers.size(); ++i) {
    const char* before = i == 0 ? "" : i + 1 == numbers.size() ? " and " : ", ";
    list += before + std::to_string(numbers[i]);
  }
  if (numbers.size() == 1) return "serial number " + list + " may be in the chip on " + port;
  return "serial numbers " + list + " may be in the chips of this round";
}

// A stop signal cut the round short: each chip whose records were not all written gets
// them now, its real result where its port had ended, else "stopped" with the number it
// may hold; with --repeat the summary follows.
void GangWrite::RecordStopped() {
  std::vector<Pending> open;
  {
    std::lock_guard lock(pendingMutex_);
    for (Pending& pending : pending_) {
      if (pending.open) open.push_back(pending);
      pending.open = false;
    }
  }
  const int stopCode = 128 + StopSignal();
  for (const Pending& pending : open) {
    ChipRecord record;
    static_cast<JobReport&>(record) = pending.report;
    const Station& station = workers_[pending.index]->station();
    // A line already in the log is told as it was logged.
    const std::string error = station.settle && !pending.logged ? OneLine(station.settle()) : "";
    if (!pending.ended) {
      record.record = "stopped";
      record.ok = false;
      record.exitCode = stopCode;
      record.seconds = SteadySeconds() - pending.started;
      record.message = StoppedMessage(CliCommand::Write, progress_.PhaseOf(pending.index));
      // The phase it was stopped in, not the last one that ended before it.
      if (std::string phase = progress_.Phase(pending.index); !phase.empty()) record.phase = phase;
      // Stopped in the file's programming run: the bytes it had put in, as a write alone
      // counts them (after the run the count is already the file's).
      if (record.phase == "program" && record.bytes == 0) {
        record.bytes = workers_[pending.index]->ProgrammedBefore(progress_.Done(pending.index));
      }
    } else if (!error.empty()) {
      record.ok = false;
      record.exitCode = ToInt(ExitCode::FileError);
      record.message += "; " + error;
    }
    if (record.serialNumber) record.serialState = record.ok ? "programmed" : "void";
    if (record.serialNumber && serials_ && !pending.settled) {
      const SerialClaim who{record.port, record.where, record.file};
      static_cast<void>(record.ok ? serials_->Programmed(who, *record.serialNumber)
                                  : serials_->Void(who, *record.serialNumber, record.message));
    }
    if (!record.ok) record.serial = std::nullopt;
    PortTally& tally = tallies_[pending.index];
    (record.ok ? tally.good : tally.bad) += 1;
    tally.seconds += record.seconds;
    record.time = std::chrono::system_clock::now();
    if (db_ && !pending.logged) db_->Record(record);
    if (log_ && !pending.logged) static_cast<void>(log_->Append(record));
    if (request_.json) streams_.out(ReportJson(record));
  }
  firstFailure_ = stopCode;
  end_ = LoopEnd::Signal;
  if (production_.repeat) Summary();
}

}  // namespace r5x
