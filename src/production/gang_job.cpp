#include "production/gang_job.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>

#include "adapter/adapter.h"
#include "adapter/device_access.h"
#include "adapter/fault_stop.h"
#include "adapter/latch.h"
#include "adapter/signals.h"
#include "cli/chip_file.h"
#include "cli/device_job.h"
#include "cli/exit_codes.h"
#include "cli/file_place.h"
#include "cli/firmware_hash.h"
#include "cli/gang_progress.h"
#include "cli/job.h"
#include "cli/progress_bar.h"
#include "cli/report.h"
#include "cli/signature.h"
#include "cli/station_runner.h"
#include "cli/verdict_lines.h"
#include "cli/write_engine.h"
#include "host/process.h"
#include "production/chip_log.h"
#include "production/db_link.h"
#include "production/serial_source.h"

namespace r5x {

namespace {
// What one chip came to: the write's result, how long it took, and its serial number's
// part of the record.
struct ChipResult : WriteResult {
  double started = 0;
  double seconds = 0;
  std::optional<uint64_t> number;  // reserved for the chip
  std::string serialState;         // what became of it: "programmed", "void", "returned"
};

// One port: its fence and gate, its own driver object and its write engine, with its own
// copy of what is programmed. The engine's phases are this port's lines of the progress.
class PortWorker : private WriteFront {
 public:
  PortWorker(RunnerStation& drive, size_t index, const CliRequest& request, GangProgress& progress,
             GangPause& pause)
      : station_(drive.station()),
        request_(request),
        drive_(drive),
        adapter_(drive_.adapter()),
        progress_(progress),
        pause_(pause),
        ticks_(progress, index),
        index_(index),
        engine_(adapter_, setup_, *this, request, /*blankBarOverRange=*/false) {
    setup_.programDelayMs = request.delayMs;
    adapter_.Configure(setup_);
    SetAdapterBase(adapter_, station_.base);
  }

  const std::string& name() const { return station_.name; }
  const Station& station() const { return station_; }
  size_t index() const { return index_; }
  const ChipResult& result() const { return result_; }
  bool programmed() const { return programmed_; }
  void Reset() { ResetAdapter(adapter_); }
  // Both enables off and the data drive released, for a job-control stop between phases
  // (the end of programming leaves Enable A on).
  void Idle() { IdleAdapter(adapter_); }

  // Identifies the chip, erases it, checks it blank and programs the file's bytes.
  void Program(const FileContents& contents, const std::optional<SerialNumber>& serial);
  // Puts the serial number in, verifies what was programmed and programs the lock bits.
  void Finish(const std::optional<SerialNumber>& serial, std::optional<uint64_t> number);
  // The chip's job could not go on: no thread for its port.
  void Abandon(const std::string& message, ExitCode code = ExitCode::ChipFailed) {
    result_.code = code;
    result_.message = "write: " + message;
    programmed_ = false;
  }
  // What the run left to write out could not be written: the chip's record fails with it.
  void RecordFailed(const std::string& error) {
    result_.code = ExitCode::FileError;
    result_.message += "; " + error;
  }
  void Number(uint64_t number) { result_.number = number; }
  void SerialState(const char* state) { result_.serialState = state; }
  // Finish began: a number given to the chip may be in it from here on.
  bool finishing() const { return finishing_; }
  // Called on the port's thread as each phase begins, the result taken so far: what a stop
  // signal's record of the chip can tell (the chip, the file fitted to it).
  void OnPhase(std::function<void(const PortWorker&)> hook) { onPhase_ = std::move(hook); }

 private:
  TickSink& Ticks() override { return ticks_; }
  void Begin(WritePhase phase, unsigned bytes, uint32_t, const char*) override {
    if (onPhase_) {
      Take();
      onPhase_(*this);
    }
    progress_.Begin(index_, WritePhaseName(phase), bytes);
  }
  void End(const std::string& done) override {
    progress_.End(index_, done);
    pause_.AtPhaseEnd([this] { Idle(); });
  }
  // The engine's result so far, timed.
  void Take() {
    static_cast<WriteResult&>(result_) = engine_.result();
    result_.seconds = SteadySeconds() - result_.started;
  }

  const Station& station_;
  const CliRequest& request_;
  SetupChoices setup_;
  RunnerStation& drive_;  // the adapter, behind the fence and the gate over the station's port
  Adapter& adapter_;
  GangProgress& progress_;
  GangPause& pause_;
  PortTicks ticks_;
  size_t index_;
  WriteEngine engine_;
  ChipResult result_;
  bool programmed_ = false;
  bool finishing_ = false;
  std::function<void(const PortWorker&)> onPhase_;
};

void PortWorker::Program(const FileContents& contents, const std::optional<SerialNumber>& serial) {
  result_ = ChipResult{};
  result_.started = SteadySeconds();
  programmed_ = false;
  finishing_ = false;
  engine_.Start();
  ResetAdapter(adapter_);
  programmed_ = engine_.Identify() && engine_.Fit(contents, *engine_.result().chip, serial) &&
                engine_.Program();
  if (!programmed_) engine_.HashChip(/*readBack=*/true);
  Take();
}

void PortWorker::Finish(const std::optional<SerialNumber>& serial, std::optional<uint64_t> number) {
  finishing_ = true;
  const bool ok = engine_.Finish(serial, number);
  engine_.HashChip(/*readBack=*/true);
  Take();
  const std::string verified = ProgrammedText(result_) + ", verify ok" +
                               ComparedNote(result_, request_.noErase) + WidePulseNote(result_);
  if (!ok && result_.lock) result_.message = verified + ", but " + LockVerdictText(*result_.lock);
  if (!ok) return;
  result_.message = verified;
  if (result_.lock) result_.message += "; " + LockVerdictText(*result_.lock);
}

struct PortTally {
  unsigned good = 0;
  unsigned bad = 0;
  double seconds = 0;
};

// Why the production loop ended, as the summary tells it.
enum class LoopEnd {
  OneRound,
  Operator,
  EndOfInput,
  SerialsUsedUp,
  RecordsLost,
  NoThread,
  DatabaseLost,
  Signal
};

const char* LoopEndName(LoopEnd end) {
  switch (end) {
    case LoopEnd::OneRound:
      return "one round";
    case LoopEnd::Operator:
      return "stopped by the operator";
    case LoopEnd::EndOfInput:
      return "end of input";
    case LoopEnd::SerialsUsedUp:
      return "serial numbers used up";
    case LoopEnd::RecordsLost:
      return "records lost";
    case LoopEnd::NoThread:
      return "no thread for a port";
    case LoopEnd::DatabaseLost:
      return "database lost";
    case LoopEnd::Signal:
      return "stopped by a signal";
  }
  return "";
}

// The operator's answer at the prompt: go on, stop, or neither (asked again).
enum class Answer { Next, Stop, Unknown };

Answer ReadOperatorAnswer(const std::string& line) {
  const size_t first = line.find_first_not_of(" \t");
  if (first == std::string::npos) return Answer::Next;
  std::string word = line.substr(first, line.find_last_not_of(" \t") - first + 1);
  for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* stop : {"q", "quit", "exit", "n", "no"}) {
    if (word == stop) return Answer::Stop;
  }
  return Answer::Unknown;
}

class GangWrite {
 public:
  GangWrite(const CliRequest& request, const ProductionOptions& production,
            const std::vector<Station>& stations, const JobStreams& streams,
            const ReadAnswer& readAnswer, TraceFile* trace)
      : request_(request),
        production_(production),
        streams_(streams),
        readAnswer_(readAnswer),
        gang_(stations, request.delayMs, streams, request.quiet || request.json),
        progress_(gang_.progress()),
        tallies_(stations.size()),
        formatTold_(stations.size(), false),
        trace_(trace),
        logErrors_(stations.size()),
        pending_(stations.size()) {
    for (size_t i = 0; i < stations.size(); ++i) {
      workers_.push_back(
          std::make_unique<PortWorker>(gang_.drive(i), i, request, progress_, gang_.pause()));
      workers_.back()->OnPhase([this](const PortWorker& worker) { Identified(worker); });
    }
  }

  int Run();

 private:
  // Runs `work(worker)` on every port `chosen` takes at once, each on its own thread ("" when
  // all ran, else why none did).
  template <typename Work>
  std::string OnEvery(const std::function<bool(size_t)>& chosen, Work work) {
    return gang_.OnEvery(
        chosen, [this, &work](size_t port) { work(*workers_[port]); }, /*paused=*/true);
  }
  int Setup();
  int OpenDatabase();
  int ChooseSerials();
  void TellWriteTime(const PortWorker& worker);
  void Arm();
  bool Round();
  bool AskNext();
  bool NoThread(const std::string& error);
  bool Reserve(std::vector<std::optional<uint64_t>>& numbers);
  void Unnumbered(PortWorker& worker, const Reservation& refused);
  void Settle(PortWorker& worker);
  void SerialFate(PortWorker& worker);
  void Note(PortWorker& worker, size_t port);
  void TellFormat(const PortWorker& worker, size_t port);
  void Log(const PortWorker& worker);
  JobReport Report(const PortWorker& worker) const;
  SerialClaim Claim(const PortWorker& worker) const {
    return {worker.name(), worker.station().where, request_.file};
  }
  void Snapshot(const PortWorker& worker, bool ended);
  void Identified(const PortWorker& worker);
  void Logged(size_t port);
  bool InLog(size_t port);
  void Recorded(size_t port);
  std::string StoppedNumbers();
  void RecordStopped();
  bool RecordsLost();
  bool DatabaseLost();
  void Summary();
  void Failed(ExitCode code) {
    if (firstFailure_ == 0) firstFailure_ = ToInt(code);
  }
  // A refusal before any chip: with --json its object too.
  int Fail(ExitCode code, const std::string& message) {
    streams_.err("r5x: " + message + "\n");
    if (request_.json) streams_.out(RefusalJson(CliCommand::Write, ToInt(code), message));
    return ToInt(code);
  }
  void Say(const std::string& text) {
    if (!request_.quiet) streams_.out(text);
  }
  std::string OutError() const { return streams_.outError ? streams_.outError() : ""; }

  const CliRequest& request_;
  const ProductionOptions& production_;
  const JobStreams& streams_;
  const ReadAnswer& readAnswer_;
  RunnerGang gang_;  // every station's adapter, progress line, pause and stop guard
  GangProgress& progress_;
  std::vector<std::unique_ptr<PortWorker>> workers_;
  std::vector<PortTally> tallies_;
  std::vector<bool> formatTold_;  // each port's first chip the file fitted told its format
  std::once_flag timeTold_;       // the first chip the file fitted told the round's time
  TraceFile* trace_;
  std::unique_ptr<ChipLog> log_;
  std::vector<std::string> logErrors_;  // each port's, told with its chip
  FileContents contents_;
  std::unique_ptr<DbLink> db_;          // --db: every chip's row, and the numbers of --serial=NAME
  std::optional<SerialNumber> serial_;  // where the numbers go: --serial's, or the series'
  std::unique_ptr<SerialSource> serials_;  // with --serial
  int firstFailure_ = 0;
  unsigned rounds_ = 0;
  LoopEnd end_ = LoopEnd::OneRound;
  std::vector<std::string> lost_;         // the chips of this round whose record was not written
  std::vector<std::string> lostBecause_;  // the writes that failed, each once
  // What a stop signal's records are made of: each port's chip of this round whose record
  // is not written yet, as far as it got (its port's thread or the main thread puts it
  // here; the stop path takes it, on whichever thread the stop is taken).
  struct Pending {
    bool open = false;     // the chip's records (log, --json) are not all written yet
    bool logged = false;   // its log line (and database row) is written
    bool ended = false;    // its result is final
    bool settled = false;  // its number's fate is told to the serial source
    JobReport report;
    size_t index = 0;
    double started = 0;  // when the round began on the port
  };
  std::mutex pendingMutex_;
  std::vector<Pending> pending_;
};

// Everything that can be refused is refused before an adapter is touched.
int GangWrite::Setup() {
  if (std::string e = ReadChipFile(request_.file, request_.format, contents_); !e.empty()) {
    return Fail(ExitCode::FileError, e);
  }
  serial_ = production_.serial;
  if (int code = OpenDatabase(); code != 0) return code;
  // Without --device each chip's signature decides its size; a number that fits no chip
  // or lies over the file is refused here all the same.
  const DeviceType chip = request_.device.value_or(LargestChip().type);
  PlacedFile placed;
  if (const PlaceRefusal refusal = PlaceFile(request_, contents_, chip, placed)) {
    if (request_.device) return Fail(refusal.code, refusal.message);
  } else if (serial_) {
    const std::string e = CheckSerialPlace(*serial_, ChipOf(chip).lastAddress, placed.image.given);
    if (!e.empty()) return Fail(ExitCode::Usage, e);
  }
  if (!production_.logPath.empty()) {
    std::string error, note;
    log_ = ChipLog::Open(production_.logPath, error, &note);
    if (!log_) return Fail(ExitCode::FileError, error + "; nothing programmed");
    if (!note.empty()) streams_.err("r5x: " + note + "\n");
  }
  return ChooseSerials();
}

// The database, opened before any chip: one that cannot be reached refuses the job. A
// series names where its numbers go; the numbers its bench's dead runs left reserved are
// told (and voided) before the first chip.
int GangWrite::OpenDatabase() {
  if (production_.dbTarget.empty()) return 0;
  SerialNumber serial;
  std::string notes, error;
  db_ = DbLink::Open(production_.dbTarget, production_.seriesName, production_.version, serial,
                     notes, error);
  if (!db_) return Fail(ExitCode::DatabaseError, error + "; nothing programmed");
  streams_.err(notes);
  if (db_->numbered()) serial_ = serial;
  return 0;
}

// Where the numbers come from: a series of the database, or --serial's batch, which with
// --log resumes after the numbers the log names.
int GangWrite::ChooseSerials() {
  if (db_ && db_->numbered()) {
    serials_ = std::make_unique<DbSerials>(*db_, log_.get());
    return 0;
  }
  if (!production_.serial) return 0;
  uint64_t first = production_.serial->first;
  if (log_) {
    // Numbers the log reserved may be in chips, even after a kill: never handed out again.
    std::string error;
    const std::optional<uint64_t> highest = HighestSerialInLog(production_.logPath, error);
    if (!error.empty()) return Fail(ExitCode::FileError, error + "; nothing programmed");
    first = FirstSerialAfterLog(first, highest, production_.fromFirst);
    if (first != production_.serial->first) {
      streams_.err("r5x: the log " + production_.logPath + " names serial numbers up to " +
                   std::to_string(*highest) + ": numbering resumes at " + std::to_string(first) +
                   " (--no-resume starts at " + std::to_string(production_.serial->first) + ")\n");
    }
  }
  serials_ = std::make_unique<LoggedSerials>(first, log_.get());
  return 0;
}

// How long each round will take, told once, as a write alone tells it: after the first
// chip is identified and the file fitted to it, before its erase (what --erase-all loses
// is that chip's). Every port programs at once; the waits are the same for either chip.
// Called on the port's thread as a phase begins: the others wait here until it is told.
void GangWrite::TellWriteTime(const PortWorker& worker) {
  const ChipResult& result = worker.result();
  if (request_.quiet || request_.json || !result.chip || !result.range) return;
  std::call_once(timeTold_, [&] {
    PlacedFile placed;
    if (PlaceFile(request_, contents_, *result.chip, placed)) return;
    const unsigned serialBytes = serial_ ? serial_->bytes : 0;
    progress_.Erase();  // the lines are drawn again below it
    streams_.err(EraseAllLine(placed.range, request_, ChipOf(*result.chip).lastAddress) +
                 WriteTimeLine(placed.image, placed.range, request_, serialBytes));
  });
}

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

// True when none of the chip's number can be in it: its first byte did not program and
// reads FF (a chip gone from the socket, a byte that takes no pulse).
bool NumberMissedTheChip(const ChipResult& result) {
  return result.phase == WritePhase::Program && result.serialPlace && result.address &&
         *result.address == result.serialPlace->first && result.found == uint8_t{0xFF};
}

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

// A port's thread could not be made: every adapter off, the chips not finished told, and
// the loop ends.
bool GangWrite::NoThread(const std::string& error) {
  gang_.ShutdownAll();
  streams_.err("r5x: " + error + "; every adapter was switched off\n");
  Failed(ExitCode::PortError);
  end_ = LoopEnd::NoThread;
  return false;
}

// One chip on every port. False when the loop must end: the serial numbers are used up
// before it, or its chips could not all be recorded.
bool GangWrite::Round() {
  StopIfRequested();  // a stop that came at the prompt is taken before any chip is touched
  const std::optional<SerialNumber>& serial = serial_;
  const std::optional<uint64_t> largest =
      serial ? serials_->LargestOfNext(workers_.size()) : std::nullopt;
  if (largest) {
    if (!SerialFits(*serial, *largest)) {
      streams_.err("r5x: the serial numbers are used up: " + std::to_string(*largest) +
                   " does not fit in " + std::to_string(serial->bytes) +
                   " byte(s); nothing programmed\n");
      // Before any chip the numbers never fitted the gang: the options are wrong.
      if (rounds_ == 0) Failed(ExitCode::Usage);
      end_ = LoopEnd::SerialsUsedUp;
      return false;
    }
  }
  ++rounds_;
  lost_.clear();
  lostBecause_.clear();
  for (std::string& logError : logErrors_) logError.clear();
  {
    std::lock_guard lock(pendingMutex_);
    for (size_t i = 0; i < workers_.size(); ++i) {
      JobReport report;
      report.port = workers_[i]->name();
      report.where = workers_[i]->station().where;
      report.command = CliCommand::Write;
      report.file = request_.file;
      pending_[i] = Pending{true, false, false, false, std::move(report), i, SteadySeconds()};
    }
  }
  const auto every = [](size_t) { return true; };
  std::string error = OnEvery(every, [this](PortWorker& worker) {
    worker.Program(contents_, serial_);
    Snapshot(worker, !worker.programmed());
    // A chip that failed before it took a number is logged at once, so that a kill still
    // leaves its line; the others once their outcome is known.
    if (!worker.programmed()) {
      Log(worker);
      Logged(worker.index());
    }
  });
  if (!error.empty()) return NoThread(error + "; nothing programmed");
  gang_.PauseIfAsked();  // every adapter is idle between programming and verifying
  std::vector<std::optional<uint64_t>> numbers(workers_.size());
  Reserve(numbers);
  const auto programmed = [this](size_t port) { return workers_[port]->programmed(); };
  error = OnEvery(programmed, [this, &numbers](PortWorker& worker) {
    worker.Finish(serial_, numbers[worker.index()]);
    Snapshot(worker, true);
  });
  if (!error.empty()) {
    for (auto& worker : workers_) {
      if (worker->programmed()) worker->Abandon("programmed but not verified: " + error);
    }
  }
  gang_.ShutdownAll();  // voltage off while the chips change
  gang_.PauseIfAsked();
  progress_.Erase();
  for (size_t i = 0; i < workers_.size(); ++i) {
    if (!InLog(i)) {
      Settle(*workers_[i]);
      SerialFate(*workers_[i]);
      Log(*workers_[i]);
      Logged(i);
    }
    Note(*workers_[i], i);
    Recorded(i);
  }
  if (!error.empty()) return NoThread(error);
  const bool recordsLost = RecordsLost();
  const bool databaseLost = DatabaseLost();
  return !recordsLost && !databaseLost && end_ != LoopEnd::SerialsUsedUp;
}

// Asks for the next chips until the answer is Enter (true) or a stop (false).
bool GangWrite::AskNext() {
  for (;;) {
    streams_.err(std::string("\a") + kNextChipPrompt + "\n");
    const std::optional<std::string> answer = readAnswer_();
    if (!answer) {
      end_ = LoopEnd::EndOfInput;
      return false;
    }
    switch (ReadOperatorAnswer(*answer)) {
      case Answer::Next:
        return true;
      case Answer::Stop:
        end_ = LoopEnd::Operator;
        return false;
      case Answer::Unknown:
        streams_.err("r5x: not an answer: Enter goes on, q stops\n");
        break;
    }
  }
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

int GangWrite::Run() {
  if (int code = Setup(); code != 0) return code;
  Arm();
  for (auto& worker : workers_) worker->Reset();
  while (Round() && production_.repeat && AskNext()) {
  }
  if (production_.repeat) Summary();
  gang_.Disarm();
  return firstFailure_;
}

// What a signal does to the job from here on: a stop signal makes every adapter safe, a
// fault switches every one off with plain port writes (each port's thread held off
// first), and a job-control stop takes the bar off the terminal until the job goes on.
void GangWrite::Arm() {
  gang_.Arm(
      [this] {
        streams_.err("\nr5x: " + StoppedSentence("write", progress_.PhasesUnderWay(), true) + "\n");
        if (const std::string numbers = StoppedNumbers(); !numbers.empty()) {
          streams_.err("r5x: " + numbers + ": recorded as void, never handed out again\n");
        }
        RecordStopped();
      },
      trace_);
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
      record.message = "write: stopped by " + SignalName(StopSignal()) +
                       progress_.PhaseOf(pending.index) + "; the adapter was made safe";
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

std::string TakeValue(const std::string& arg, const std::string& name, bool& taken) {
  taken = arg.rfind(name + "=", 0) == 0;
  return taken ? arg.substr(name.size() + 1) : "";
}
}  // namespace

std::string TakeProductionOptions(std::vector<std::string>& args, ProductionOptions& options) {
  std::vector<std::string> rest;
  bool optionsEnded = false;  // after "--" every word is the job's: a command or a file
  for (const std::string& arg : args) {
    bool taken = false;
    optionsEnded = optionsEnded || arg == "--";
    if (optionsEnded) {
      rest.push_back(arg);
      continue;
    }
    if (arg == "--repeat") {
      options.repeat = true;
      continue;
    }
    if (const std::string value = TakeValue(arg, "--serial", taken); taken) {
      // A name, not ADDRESS,BYTES,FIRST: a series of the database.
      if (!value.empty() && value.find(',') == std::string::npos &&
          !std::isdigit(static_cast<unsigned char>(value[0]))) {
        options.seriesName = value;
        continue;
      }
      SerialNumber serial;
      if (std::string e = ParseSerialNumber(value, serial); !e.empty()) return e;
      options.serial = serial;
      continue;
    }
    if (arg == "--no-resume") {
      options.fromFirst = true;
      continue;
    }
    if (const std::string value = TakeValue(arg, "--db", taken); taken) {
      if (value.empty()) return "--db needs a file (SQLite) or a postgresql:// URI";
      options.dbTarget = value;
      continue;
    }
    if (const std::string value = TakeValue(arg, "--log", taken); taken) {
      if (value.empty()) return "--log needs a file name";
      options.logPath = value;
      continue;
    }
    rest.push_back(arg);
  }
  args = std::move(rest);
  if (options.fromFirst && (!options.serial || options.logPath.empty())) {
    return "--no-resume goes with --serial and --log";
  }
  if (!options.seriesName.empty() && options.dbTarget.empty()) {
    return "--serial=" + options.seriesName + " names a series of the database: it needs --db";
  }
  return "";
}

int RunGangWrite(const CliRequest& request, const ProductionOptions& production,
                 const std::vector<Station>& stations, const JobStreams& streams,
                 const ReadAnswer& readAnswer, TraceFile* trace) {
  GangWrite job(request, production, stations, streams, readAnswer, trace);
  return job.Run();
}

std::vector<std::string> StationNames(const std::vector<Station>& stations) {
  std::vector<std::string> names;
  names.reserve(stations.size());
  for (const Station& station : stations) names.push_back(station.name);
  return names;
}

}  // namespace r5x
