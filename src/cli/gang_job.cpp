#include "cli/gang_job.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <memory>

#include "adapter/adapter.h"
#include "adapter/device_access.h"
#include "adapter/fault_stop.h"
#include "adapter/latch.h"
#include "adapter/signals.h"
#include "cli/chip_file.h"
#include "cli/chip_log.h"
#include "cli/db_link.h"
#include "cli/device_job.h"
#include "cli/exit_codes.h"
#include "cli/file_place.h"
#include "cli/firmware_hash.h"
#include "cli/gang_parts.h"
#include "cli/progress_bar.h"
#include "cli/report.h"
#include "cli/signature.h"
#include "cli/write_engine.h"
#include "host/process.h"

namespace r5x {

namespace {
// What one chip came to: the write's result, and how long it took.
struct ChipResult : WriteResult {
  double started = 0;
  double seconds = 0;
};

// One port: its fence and gate, its own driver object and its write engine, with its own
// copy of what is programmed. The engine's phases are this port's lines of the progress.
class PortWorker : private WriteFront {
 public:
  PortWorker(const Station& station, size_t index, const CliRequest& request,
             GangProgress& progress, GangPause& pause)
      : station_(station),
        request_(request),
        thread_(station),
        adapter_(thread_.port(), thread_.delay(), setup_),
        progress_(progress),
        pause_(pause),
        ticks_(progress, index),
        index_(index),
        engine_(adapter_, setup_, *this, request, /*blankBarOverRange=*/false) {
    setup_.programDelayMs = request.delayMs;
    SetAdapterBase(adapter_, station.base);
  }

  const std::string& name() const { return station_.name; }
  const Station& station() const { return station_; }
  const Adapter& adapter() const { return adapter_; }
  FaultFence& fence() { return thread_.fence(); }
  size_t index() const { return index_; }
  const ChipResult& result() const { return result_; }
  bool programmed() const { return programmed_; }
  void Reset() { ResetAdapter(adapter_); }
  void Idle() { ShutdownAdapter(adapter_); }
  // Idle, for a job-control stop between phases (the end of programming leaves Enable A
  // on).
  void Rest() { IdleAdapter(adapter_); }
  void SafeStop() {
    thread_.CloseGate();
    SafeStopAdapter(adapter_);
  }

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

 private:
  TickSink& Ticks() override { return ticks_; }
  void Begin(WritePhase phase, unsigned bytes, uint32_t, const char*) override {
    progress_.Begin(index_, WritePhaseName(phase), bytes);
  }
  void End(const std::string& done) override {
    progress_.End(index_, done);
    pause_.AtPhaseEnd([this] { Rest(); });
  }
  // The engine's result so far, timed.
  void Take() {
    static_cast<WriteResult&>(result_) = engine_.result();
    result_.seconds = SteadySeconds() - result_.started;
  }

  const Station& station_;
  const CliRequest& request_;
  ThreadPorts thread_;  // the fence and the gate over the station's port
  SetupChoices setup_;
  Adapter adapter_;
  GangProgress& progress_;
  GangPause& pause_;
  PortTicks ticks_;
  size_t index_;
  WriteEngine engine_;
  ChipResult result_;
  bool programmed_ = false;
};

void PortWorker::Program(const FileContents& contents, const std::optional<SerialNumber>& serial) {
  result_ = ChipResult{};
  result_.started = SteadySeconds();
  programmed_ = false;
  engine_.Start();
  ResetAdapter(adapter_);
  programmed_ = engine_.Identify() && engine_.Fit(contents, *engine_.result().chip, serial) &&
                engine_.Program();
  Take();
}

void PortWorker::Finish(const std::optional<SerialNumber>& serial, std::optional<uint64_t> number) {
  const bool ok = engine_.Finish(serial, number);
  Take();
  if (!ok) return;
  result_.message =
      ProgrammedText(result_) + ", verify ok" + ComparedNote(result_, request_.noErase);
  if (request_.lockLevel > 0) result_.message += ", " + LockBitsText(request_.lockLevel);
}

// Runs `work(worker)` on every port `chosen` takes at once, each on its own thread ("" when
// all ran, else why none did).
template <typename Chosen, typename Work>
std::string OnEveryPort(std::vector<std::unique_ptr<PortWorker>>& workers, GangPause& pause,
                        Chosen chosen, Work work) {
  std::vector<PortWorker*> ports;
  for (auto& worker : workers) {
    if (chosen(*worker)) ports.push_back(worker.get());
  }
  return AllAtOnce(ports, &pause, work);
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
  DatabaseLost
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
            const ReadAnswer& readAnswer, TraceFile* trace, DbLink* db = nullptr)
      : request_(request),
        production_(production),
        streams_(streams),
        readAnswer_(readAnswer),
        progress_(streams, StationNames(stations), request.quiet || request.json),
        tallies_(stations.size()),
        trace_(trace),
        logErrors_(stations.size()),
        numbers_(production.serial ? production.serial->first : 0),
        db_(db) {
    for (size_t i = 0; i < stations.size(); ++i) {
      workers_.push_back(std::make_unique<PortWorker>(stations[i], i, request, progress_, pause_));
    }
  }

  int Run();

 private:
  int Setup();
  void TellWriteTime(const ChipImage& image, AddressRange range);
  void Arm();
  std::optional<std::vector<FaultStopPort>> FaultPorts();
  bool Round();
  bool AskNext();
  bool NoThread(const std::string& error);
  void PauseIfAsked();
  void Note(PortWorker& worker, size_t port);
  void Log(const PortWorker& worker);
  JobReport Report(const PortWorker& worker) const;
  bool RecordsLost();
  std::optional<uint64_t> TakeNumber(PortWorker& worker);
  void SettleNumber(const PortWorker& worker, std::optional<uint64_t> number, bool finished);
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
  GangProgress progress_;
  GangPause pause_;
  std::vector<std::unique_ptr<PortWorker>> workers_;
  std::vector<PortTally> tallies_;
  TraceFile* trace_;
  GangStopGuard stopGuard_;  // from Arm to the end of the run
  std::unique_ptr<ChipLog> log_;
  std::vector<std::string> logErrors_;  // each port's, told with its chip
  FileContents contents_;
  SerialNumbers numbers_;
  DbLink* db_;  // --db: the numbers of --serial=NAME and every chip's row; nullptr without
  int firstFailure_ = 0;
  unsigned rounds_ = 0;
  LoopEnd end_ = LoopEnd::OneRound;
  std::vector<std::string> lost_;         // the chips of this round whose record was not written
  std::vector<std::string> lostBecause_;  // the writes that failed, each once
};

// Everything that can be refused is refused before an adapter is touched.
int GangWrite::Setup() {
  if (std::string e = ReadChipFile(request_.file, request_.format, contents_); !e.empty()) {
    return Fail(ExitCode::FileError, e);
  }
  // Without --device each chip's signature decides its size; a number that fits no chip
  // or lies over the file is refused here all the same.
  const DeviceType chip = request_.device.value_or(LargestChip().type);
  PlacedFile placed;
  if (const PlaceRefusal refusal = PlaceFile(request_, contents_, chip, placed)) {
    if (request_.device) return Fail(refusal.code, refusal.message);
  } else {
    if (production_.serial) {
      const std::string e =
          CheckSerialPlace(*production_.serial, ChipTop(chip), placed.image.given);
      if (!e.empty()) return Fail(ExitCode::Usage, e);
    }
    TellWriteTime(placed.image, placed.range);
  }
  if (!production_.logPath.empty()) {
    std::string error, note;
    log_ = ChipLog::Open(production_.logPath, error, &note);
    if (!log_) return Fail(ExitCode::FileError, error + "; nothing programmed");
    if (!note.empty()) streams_.err("r5x: " + note + "\n");
  }
  return 0;
}

// How long each round will take: every port programs at once; the waits are the same for
// either chip.
void GangWrite::TellWriteTime(const ChipImage& image, AddressRange range) {
  if (request_.quiet || request_.json) return;
  const unsigned serialBytes = production_.serial ? production_.serial->bytes : 0;
  streams_.err(WriteTimeLine(image, range, request_, serialBytes));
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
  report.range = result.range;
  report.bytes = result.range ? result.bytes : 0;
  if (result.phase == WritePhase::Verify && result.address) {
    report.differences.push_back({*result.address, *result.expected, *result.found});
  }
  report.failedAt = result.FailedAt();
  report.seconds = result.seconds;
  report.ok = result.Ok();
  report.exitCode = ToInt(result.code);
  report.message = result.message;
  return report;
}

// Counts and tells one port's chip; a chip whose line could not be written to the log or
// to standard output is kept in `lost_`.
void GangWrite::Note(PortWorker& worker, size_t port) {
  const ChipResult& result = worker.result();
  PortTally& tally = tallies_[port];
  (result.Ok() ? tally.good : tally.bad) += 1;
  tally.seconds += result.seconds;
  if (!result.Ok()) Failed(result.code);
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

// Logs a chip as it ends, on its port's thread, so that a batch cut short still tells
// every chip that had ended.
void GangWrite::Log(const PortWorker& worker) {
  logErrors_[worker.index()].clear();
  if (!log_ && !db_) return;
  ChipRecord record;
  static_cast<JobReport&>(record) = Report(worker);
  record.time = std::chrono::system_clock::now();
  if (log_) logErrors_[worker.index()] = log_->Append(record);
  if (db_) db_->Record(record);
}

// A number for a chip that programmed: the series' next in the database, or the batch's.
// Without one committed the chip is not numbered: it fails, and the loop ends.
std::optional<uint64_t> GangWrite::TakeNumber(PortWorker& worker) {
  if (!db_ || !db_->numbered()) return numbers_.Take();
  bool usedUp = false;
  const std::optional<uint64_t> number = db_->Draw(worker.name(), usedUp);
  if (number) return number;
  if (usedUp) end_ = LoopEnd::SerialsUsedUp;
  if (usedUp) {
    worker.Abandon("the series' serial numbers are used up; the chip has none");
  } else {
    worker.Abandon("no serial number could be drawn; the chip has none", ExitCode::DatabaseError);
  }
  Log(worker);
  return std::nullopt;
}

// How a chip's number ended. Verified in a good chip: programmed. Failed after its number
// was being put in: void, as it may be in the chip. Never given to the chip (the round
// stopped before): returned, to be drawn again.
void GangWrite::SettleNumber(const PortWorker& worker, std::optional<uint64_t> number,
                             bool finished) {
  if (!number) return;
  if (!db_ || !db_->numbered()) {
    if (!worker.result().Ok()) numbers_.GiveBack(*number);
    return;
  }
  if (worker.result().Ok()) {
    db_->Programmed(*number);
  } else if (finished) {
    db_->Void(*number, worker.name() + ": " + worker.result().message);
  } else {
    db_->Returned(*number);
  }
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

// A port's thread could not be made: every adapter off, the chips not finished told, and
// the loop ends.
bool GangWrite::NoThread(const std::string& error) {
  for (auto& worker : workers_) worker->Idle();
  streams_.err("r5x: " + error + "; every adapter was switched off\n");
  Failed(ExitCode::PortError);
  end_ = LoopEnd::NoThread;
  return false;
}

// One chip on every port. False when the loop must end: the serial numbers are used up
// before it, or its chips could not all be recorded.
bool GangWrite::Round() {
  StopIfRequested();  // a stop that came at the prompt is taken before any chip is touched
  const std::optional<SerialNumber>& serial = production_.serial;
  if (serial && !(db_ && db_->numbered())) {  // a series' numbers end in the database
    const uint64_t largest = numbers_.LargestOfNext(workers_.size());
    if (!SerialFits(*serial, largest)) {
      streams_.err("r5x: the serial numbers are used up: " + std::to_string(largest) +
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
  const auto every = [](const PortWorker&) { return true; };
  std::string error = OnEveryPort(workers_, pause_, every, [this](PortWorker& worker) {
    worker.Program(contents_, production_.serial);
    if (!worker.programmed()) Log(worker);
  });
  if (!error.empty()) return NoThread(error + "; nothing programmed");
  PauseIfAsked();  // every adapter is idle between programming and verifying
  // The numbers go to the chips that programmed, in port order.
  std::vector<std::optional<uint64_t>> numbers(workers_.size());
  for (size_t i = 0; i < workers_.size(); ++i) {
    if (serial && workers_[i]->programmed()) numbers[i] = TakeNumber(*workers_[i]);
  }
  std::vector<char> finished(workers_.size(), 0);  // Finish ran: the number was going in
  const auto programmed = [](const PortWorker& worker) { return worker.programmed(); };
  error = OnEveryPort(workers_, pause_, programmed, [&](PortWorker& worker) {
    finished[worker.index()] = 1;
    worker.Finish(production_.serial, numbers[worker.index()]);
    Log(worker);
  });
  if (!error.empty()) {
    for (auto& worker : workers_) {
      if (!worker->programmed()) continue;
      worker->Abandon("programmed but not verified: " + error);
      Log(*worker);
    }
  }
  for (auto& worker : workers_) worker->Idle();  // voltage off while the chips change
  PauseIfAsked();
  progress_.Erase();
  for (size_t i = 0; i < workers_.size(); ++i) {
    SettleNumber(*workers_[i], numbers[i], finished[i] != 0);
    Note(*workers_[i], i);
  }
  if (!error.empty()) return NoThread(error);
  const bool recordsLost = RecordsLost();
  return !DatabaseLost() && !recordsLost && end_ != LoopEnd::SerialsUsedUp;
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

// A job-control stop that came while the ports ran, taken with every port's thread ended.
void GangWrite::PauseIfAsked() {
  if (!StopDeferred()) return;
  for (auto& worker : workers_) worker->Rest();
  TakeDeferredStop();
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
  text += "  " + std::to_string(rounds_) + " round(s), ended: " + LoopEndName(end_) + "\n";
  // With --json standard output holds the chips' objects and, last, the summary's.
  if (request_.json) {
    streams_.out("{\"summary\":{\"rounds\":" + std::to_string(rounds_) +
                 ",\"ended\":" + JsonQuoted(LoopEndName(end_)) + ",\"ports\":[" + ports +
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
  stopGuard_.Disarm();
  return firstFailure_;
}

// What a signal does to the job from here on: a stop signal makes every adapter safe, a
// fault switches every one off with plain port writes (each port's thread held off
// first), and a job-control stop takes the bar off the terminal until the job goes on.
void GangWrite::Arm() {
  stopGuard_.Arm(
      progress_,
      [this] {
        for (auto& worker : workers_) worker->SafeStop();
      },
      [this] {
        streams_.err("\nr5x: write stopped by " + SignalName(StopSignal()) +
                     progress_.PhasesUnderWay() +
                     "; every adapter was made safe (programming voltage off)\n");
      },
      FaultPorts(), trace_);
}

// Every station's part of the fault path; none when a station has no plain port.
std::optional<std::vector<FaultStopPort>> GangWrite::FaultPorts() {
  std::vector<FaultStopPort> ports;
  for (auto& worker : workers_) {
    const Station& station = worker->station();
    if (station.plainPort == nullptr) return std::nullopt;
    ports.push_back(StationFaultStop(station, worker->adapter(), worker->fence(), workers_.size()));
  }
  return ports;
}

std::string TakeValue(const std::string& arg, const std::string& name, bool& taken) {
  taken = arg.rfind(name + "=", 0) == 0;
  return taken ? arg.substr(name.size() + 1) : "";
}
}  // namespace

std::string TakeProductionOptions(std::vector<std::string>& args, ProductionOptions& options) {
  std::vector<std::string> rest;
  for (const std::string& arg : args) {
    bool taken = false;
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
  if (!options.seriesName.empty() && options.dbTarget.empty()) {
    return "--serial=" + options.seriesName + " names a series of the database: it needs --db";
  }
  return "";
}

int RunGangWrite(const CliRequest& request, const ProductionOptions& production,
                 const std::vector<Station>& stations, const JobStreams& streams,
                 const ReadAnswer& readAnswer, TraceFile* trace) {
  if (production.dbTarget.empty()) {
    GangWrite job(request, production, stations, streams, readAnswer, trace);
    return job.Run();
  }
  // The database is opened before any chip: one that cannot be reached refuses the job.
  ProductionOptions numbered = production;
  SerialNumber serial;
  std::string notes, error;
  std::unique_ptr<DbLink> db = DbLink::Open(production.dbTarget, production.seriesName,
                                            production.version, serial, notes, error);
  if (!db) {
    const std::string message = error + "; nothing programmed";
    streams.err("r5x: " + message + "\n");
    if (request.json) {
      streams.out(RefusalJson(CliCommand::Write, ToInt(ExitCode::DatabaseError), message));
    }
    return ToInt(ExitCode::DatabaseError);
  }
  if (!notes.empty()) streams.err(notes);  // dead benches' numbers, told before the first chip
  if (db->numbered()) numbered.serial = serial;
  GangWrite job(request, numbered, stations, streams, readAnswer, trace, db.get());
  return job.Run();
}

std::vector<std::string> StationNames(const std::vector<Station>& stations) {
  std::vector<std::string> names;
  names.reserve(stations.size());
  for (const Station& station : stations) names.push_back(station.name);
  return names;
}

}  // namespace r5x
