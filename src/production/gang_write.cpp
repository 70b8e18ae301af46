#include "production/gang_write.h"

#include <cctype>

#include "cli/file_place.h"
#include "cli/progress_bar.h"
#include "cli/write_time.h"
#include "host/process.h"

namespace r5x {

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

// A port's thread could not be made: every adapter off, the chips not finished told, and
// the loop ends.
bool GangWrite::NoThread(const std::string& error) {
  gang_.ShutdownAll();
  streams_.err("r5x: " + error + "; every adapter was switched off\n");
  Failed(ExitCode::PortError);
  end_ = LoopEnd::NoThread;
  return false;
}

// Before the chips of a round: false when the loop must end, the serial numbers used up.
bool GangWrite::Starts() {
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
  std::lock_guard lock(pendingMutex_);
  for (size_t i = 0; i < workers_.size(); ++i) {
    JobReport report;
    report.port = workers_[i]->name();
    report.where = workers_[i]->station().where;
    report.command = CliCommand::Write;
    report.file = request_.file;
    pending_[i] = Pending{true, false, false, false, std::move(report), i, SteadySeconds()};
  }
  return true;
}

void GangWrite::Program(size_t port) {
  PortWorker& worker = *workers_[port];
  worker.Program(contents_, serial_);
  Snapshot(worker, !worker.programmed());
  // A chip that failed before it took a number is logged at once, so that a kill still
  // leaves its line; the others once their outcome is known.
  if (!worker.programmed()) {
    Log(worker);
    Logged(port);
  }
}

// Every adapter is idle: the numbers of the chips that programmed are reserved.
void GangWrite::Between() {
  numbers_.assign(workers_.size(), std::nullopt);
  Reserve(numbers_);
}

void GangWrite::Finish(size_t port) {
  PortWorker& worker = *workers_[port];
  worker.Finish(serial_, numbers_[port]);
  Snapshot(worker, true);
}

// Every chip's records, every adapter off. False when the loop must end: a port had no
// thread, or the round's chips could not all be recorded.
bool GangWrite::Ended(const std::string& error) {
  if (!error.empty()) {
    for (auto& worker : workers_) {
      if (worker->programmed()) worker->Abandon("programmed but not verified: " + error);
    }
  }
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

int GangWrite::Run() {
  if (int code = Setup(); code != 0) return code;
  Arm();
  for (auto& worker : workers_) worker->Reset();
  gang_.Rounds(*this);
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

}  // namespace r5x
