#pragma once
// The production loop inside `write` on a gang: the rounds (every port programs at once,
// the serial numbers are reserved with every adapter idle, then every port that programmed
// finishes), the chips' records and the summary. The station runner's RunnerGang drives
// the ports; the loop is the policy between its steps.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/chip_file.h"
#include "cli/exit_codes.h"
#include "cli/job.h"
#include "cli/report.h"
#include "cli/runner_stations.h"
#include "cli/serial_number.h"
#include "production/chip_log.h"
#include "production/db_link.h"
#include "production/gang_job.h"
#include "production/port_worker.h"
#include "production/serial_source.h"

namespace r5x {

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

// How the summary names `end`.
const char* LoopEndName(LoopEnd end);

// The operator's answer at the prompt: go on, stop, or neither (asked again).
enum class Answer { Next, Stop, Unknown };

Answer ReadOperatorAnswer(const std::string& line);

class GangWrite : private RoundPolicy {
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
  // The rounds, as the runner drives them.
  bool Starts() override;
  void Program(size_t port) override;
  bool Programmed(size_t port) const override { return workers_[port]->programmed(); }
  void Between() override;
  void Finish(size_t port) override;
  void NotStarted(const std::string& error) override { NoThread(error + "; nothing programmed"); }
  bool Ended(const std::string& error) override;
  bool Next() override { return production_.repeat && AskNext(); }

  int Setup();
  int OpenDatabase();
  int ChooseSerials();
  void TellWriteTime(const PortWorker& worker);
  void Arm();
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
  std::vector<std::optional<uint64_t>> numbers_;  // each port's number of this round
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

}  // namespace r5x
