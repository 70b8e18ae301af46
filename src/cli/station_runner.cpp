#include "cli/station_runner.h"

#include <filesystem>

#include "adapter/signals.h"
#include "cli/chip_file.h"
#include "cli/exit_codes.h"
#include "cli/file_place.h"
#include "cli/gang_progress.h"
#include "cli/operations.h"
#include "cli/presenters.h"
#include "cli/progress_bar.h"
#include "cli/report.h"
#include "cli/write_time.h"
#include "port/trace_file.h"

namespace r5x {

std::string PortFileName(const std::string& file, const std::string& port) {
  const std::filesystem::path path(file);
  std::filesystem::path named = path;
  named.replace_filename(path.stem().string() + "-" + port + path.extension().string());
  return named.string();
}

namespace {

// Passes the operation's progress on to the progress line and keeps how far it has got,
// for the line of a phase that a stop signal cuts short.
class PhaseCount : public TickSink {
 public:
  explicit PhaseCount(JobProgress& line) : line_(line) {}
  void Tick() override { line_.Tick(); }
  void Progress(unsigned done) override {
    done_ = done;
    line_.Progress(done);
  }
  unsigned done() const { return done_; }
  void Restart() { done_ = 0; }

 private:
  JobProgress& line_;
  unsigned done_ = 0;
};

// One station's front: the phase under way on its progress line, and the file's format
// line to its presenter.
class RunnerFront : public StationFront {
 public:
  RunnerFront(const CliRequest& request, JobProgress& line, JobPresenter& presenter)
      : request_(request), line_(line), counted_(line), presenter_(presenter) {}

  TickSink& Ticks() override { return counted_; }
  void Phase(const char* name, unsigned bytes, uint32_t first, const char* what) override {
    phase_ = name;
    first_ = first;
    what_ = what;
    counted_.Restart();
    line_.Begin(name, bytes);
  }
  void End(const std::string& done) override {
    line_.End(done);
    phase_ = "";
    PhaseEnded();
  }
  void Locking(bool underWay) override {
    phase_ = underWay ? "lock" : "";
    line_.Locking(underWay);
  }
  void FilePlaced(const FileContents& contents, const PlacedFile& placed,
                  uint32_t lastAddress) override {
    image_ = &placed.image;
    range_ = placed.range;
    if (request_.quiet || request_.json) return;
    presenter_.FormatLine(PlacedText(request_.file, contents, placed, lastAddress));
  }

 protected:
  // Between two phases: the adapter is idle.
  virtual void PhaseEnded() {}
  // The bytes a phase cut short had done: a write's are the file's own count.
  unsigned DoneSoFar() const {
    const uint32_t at = first_ + counted_.done();
    return phase_ == "program" ? GivenBefore(*image_, first_, at) : counted_.done();
  }
  // The bytes a write had programmed when a stop signal came: all of the file's once the
  // programming run is behind it (the verify, the lock bits).
  unsigned ProgrammedSoFar() const {
    if (phase_ == "program") return DoneSoFar();
    if (phase_ == "verify" || phase_ == "lock") {
      return GivenBefore(*image_, range_.first, range_.last + 1);
    }
    return 0;
  }
  // What the phase in progress had done when a stop signal came.
  std::string StoppedText() const {
    if (phase_ == "erase") return "the erase did not end";
    return DoneText(DoneSoFar(), what_, "stopped at", first_ + counted_.done());
  }

  const CliRequest& request_;
  JobProgress& line_;
  PhaseCount counted_;
  JobPresenter& presenter_;
  std::string phase_;  // the phase in progress, for the stop message
  uint32_t first_ = 0;
  std::string what_;
  const ChipImage kNoImage{};
  const ChipImage* image_ = &kNoImage;
  AddressRange range_{};
};

// The job alone: its own stop (armed while the adapter is driven), a job-control stop
// taken between two phases, the trace written out there, and a write's time told.
class AloneFront : public RunnerFront {
 public:
  AloneFront(const CliRequest& request, const JobStreams& streams, ProgressBar& bar,
             JobPresenter& presenter, StopGuard& guard, RunnerStation& drive,
             OperationResult& result, TraceFile* trace)
      : RunnerFront(request, bar, presenter),
        streams_(streams),
        bar_(bar),
        guard_(guard),
        drive_(drive),
        result_(result),
        trace_(trace) {}

  void ReadingFile(bool underWay) override {
    if (underWay) {
      reading_ = HoldExitAction(ExitStage::Terminal, [this] {
        streams_.err("r5x: " + CommandName(request_.command) + " stopped by " +
                     SignalName(StopSignal()) + " while reading " + ShownName(request_.file) +
                     "\n");
      });
      return;
    }
    StopIfRequested();
    reading_.Release();
  }
  void Driving(bool underWay) override {
    if (!underWay) {
      guard_.Disarm();
      return;
    }
    guard_.Arm([this] { drive_.SafeStop(); }, [this] { TellStop(); }, FaultPortsOf({&drive_}),
               trace_);
  }
  // Before the erase: how long the whole write will take at this --delay.
  void WriteStarts(const PlacedFile& placed, uint32_t lastAddress) override {
    if (request_.quiet || request_.json) return;
    streams_.err(EraseAllLine(placed.range, request_, lastAddress) +
                 WriteTimeLine(placed.image, placed.range, request_));
  }

 private:
  // The trace is written out here too, where waiting for its reader is safe.
  void PhaseEnded() override {
    Adapter& adapter = drive_.adapter();
    if (trace_ != nullptr) {
      // A reader that has not taken everything is waited for with the socket unpowered.
      if (trace_->WriteOutNow() && trace_->Holding()) IdleAdapter(adapter);
      trace_->Flush();
      StopIfRequested();  // one that came while the trace waited for its reader
    }
    if (!StopDeferred()) return;
    IdleAdapter(adapter);  // a read leaves Enable B on, a programming run Enable A
    TakeDeferredStop();
  }
  void TellStop() {
    bar_.End(StoppedText());  // nothing when no phase is under way
    streams_.err(
        "\nr5x: " +
        StoppedSentence(CommandName(request_.command), phase_.empty() ? "" : " during " + phase_) +
        "\n");
    if (!request_.json || result_.ended) return;
    JobReport sofar = result_.record;
    if (request_.command == CliCommand::Write) sofar.bytes = ProgrammedSoFar();
    streams_.out(ReportJson(StoppedRecord(sofar, phase_, SteadySeconds() - started_)));
  }

  const JobStreams& streams_;
  ProgressBar& bar_;
  StopGuard& guard_;  // the job's: armed while the adapter is driven
  RunnerStation& drive_;
  OperationResult& result_;
  TraceFile* trace_;
  ActionHandle reading_;
  double started_ = SteadySeconds();
};

// The operation's verdict to its presenter; one that passed is not shown with --quiet or
// --json (the JSON object tells it).
void TellVerdict(const CliRequest& request, OperationResult& result, double started,
                 const Station& station, JobPresenter& presenter) {
  const JobVerdict verdict = Conclude(request, result, SteadySeconds() - started, station.where);
  if (verdict.failed || (!request.quiet && !request.json)) presenter.Verdict(verdict);
}

// The station's record, once its run is written out (Station::settle): a chip image or
// trace that could not be written fails the job (exit 3) and the record says so rather
// than "ok". A refused job (exit 2) leaves the trace file as it was.
int Record(const CliRequest& request, OperationResult& result, const Station& station,
           JobPresenter& presenter) {
  int code = ToInt(result.code);
  if (result.touched && station.settle && code != ToInt(ExitCode::Usage)) {
    code = RecordNotWritten(result.record, code, OneLine(station.settle()));
  }
  if (request.json) presenter.Record(result.record);
  return code;
}

void StartRecord(const Station& station, OperationResult& result) {
  result.record.port = station.name;
  result.record.where = station.where;
}

int RunAlone(const CliRequest& request, const Station& station, const JobStreams& streams,
             TraceFile* trace, std::vector<OperationResult>* results) {
  ProgressBar bar(streams.err, SteadySeconds, streams.errIsTerminal, request.quiet || request.json);
  AlonePresenter presenter(streams);
  StopGuard guard;  // while the job is stopped the bar is off its line; armed by the front
  guard.HoldProgress([&bar] { bar.Hide(); }, [&bar] { bar.Show(); }, NoticeStopAfterPhase, &bar);
  RunnerStation drive(station, /*ownThread=*/false, request.delayMs);
  OperationResult result;
  StartRecord(station, result);
  AloneFront front(request, streams, bar, presenter, guard, drive, result, trace);
  const double started = SteadySeconds();
  RunOperation(request, {station.base, streams.outClosed}, drive.adapter(), front, result);
  TellVerdict(request, result, started, station, presenter);
  const int code = Record(request, result, station, presenter);
  if (results != nullptr) results->push_back(result);
  return code;
}

// One station of a gang: its own copy of the request (a read's file is the port's own),
// its adapter behind its fence and gate, its line of the progress and its presenter.
struct GangStation {
  GangStation(RunnerStation& drive, size_t index, const CliRequest& gangRequest,
              GangProgress& progress, bool several)
      : request(gangRequest),
        drive(drive),
        line(progress, index),
        presenter(drive.station().name),
        front(request, line, presenter) {
    if (several && request.command == CliCommand::Read) {
      request.file = PortFileName(request.file, drive.station().name);
    }
    StartRecord(drive.station(), result);
  }

  CliRequest request;
  RunnerStation& drive;
  PortProgress line;
  GangPresenter presenter;
  RunnerFront front;
  OperationResult result;
  double started = SteadySeconds();
};

// A file that cannot be used is told once, before any adapter is touched.
int CheckFile(const CliRequest& request, const JobStreams& streams) {
  if (request.command != CliCommand::Verify) return 0;
  FileContents contents;
  if (std::string e = ReadChipFile(request.file, request.format, contents); !e.empty()) {
    streams.err("r5x: " + e + "\n");
    if (request.json) streams.out(RefusalJson(request.command, ToInt(ExitCode::FileError), e));
    return ToInt(ExitCode::FileError);
  }
  return 0;
}

int RunGang(const CliRequest& request, const std::vector<Station>& stations,
            const JobStreams& streams, TraceFile* trace, std::vector<OperationResult>* results) {
  if (int code = CheckFile(request, streams); code != 0) return code;
  RunnerGang gang(stations, request.delayMs, streams, request.quiet || request.json);
  GangProgress& progress = gang.progress();
  std::vector<std::unique_ptr<GangStation>> ports;
  for (size_t i = 0; i < stations.size(); ++i) {
    ports.push_back(
        std::make_unique<GangStation>(gang.drive(i), i, request, progress, stations.size() > 1));
  }
  gang.Arm(
      [&] {
        const std::string phases = progress.PhasesUnderWay();
        progress.Erase();
        streams.err("\nr5x: " + StoppedSentence(CommandName(request.command), phases, true) + "\n");
      },
      trace);
  const auto every = [](size_t) { return true; };
  const std::string error = gang.OnEvery(
      every,
      [&ports](size_t i) {
        GangStation& port = *ports[i];
        RunOperation(port.request, {port.drive.station().base, false}, port.drive.adapter(),
                     port.front, port.result);
        TellVerdict(port.request, port.result, port.started, port.drive.station(), port.presenter);
      },
      /*paused=*/false);
  progress.Erase();
  TakeDeferredStop();  // every adapter is idle now
  gang.Disarm();
  if (!error.empty()) {
    streams.err("r5x: " + error + "; nothing done\n");
    return ToInt(ExitCode::PortError);
  }
  // Every port's record, once its station's run is written out, and its lines, in port
  // order; the exit code of the first that failed.
  int code = 0;
  for (auto& port : ports) {
    const int portCode =
        Record(port->request, port->result, port->drive.station(), port->presenter);
    port->presenter.Flush(streams);
    if (results != nullptr) results->push_back(port->result);
    if (code == 0) code = portCode;
  }
  return code;
}

}  // namespace

int RunOnStations(const CliRequest& request, const std::vector<Station>& stations,
                  const JobStreams& streams, TraceFile* trace, bool alone,
                  std::vector<OperationResult>* results) {
  if (alone) return RunAlone(request, stations.front(), streams, trace, results);
  return RunGang(request, stations, streams, trace, results);
}

}  // namespace r5x
