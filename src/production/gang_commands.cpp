#include "production/gang_commands.h"

#include <filesystem>
#include <memory>
#include <string_view>

#include "adapter/fault_stop.h"
#include "cli/chip_file.h"
#include "cli/device_job.h"
#include "cli/exit_codes.h"
#include "cli/job.h"
#include "cli/report.h"
#include "host/process.h"
#include "production/gang_parts.h"

namespace r5x {

namespace {
constexpr std::string_view kErrorPrefix = "r5x: ";

// Each non-empty line of `lines` under the port's name.
std::string UnderPort(const std::string& name, const std::string& lines) {
  std::string told;
  for (size_t at = 0; at < lines.size();) {
    size_t end = lines.find('\n', at);
    if (end == std::string::npos) end = lines.size();
    if (end > at) told.append(name).append(": ").append(lines, at, end - at).append("\n");
    at = end + 1;
  }
  return told;
}

// A port of a gang tells its lines under its name, kept until every port has ended so
// that the ports' verdicts do not run into each other; its --json object as it is (the
// object names the port).
class GangPresenter : public JobPresenter {
 public:
  explicit GangPresenter(std::string name) : name_(std::move(name)) {}
  void FormatLine(const std::string& line) override { out += UnderPort(name_, line); }
  void Verdict(const JobVerdict& verdict) override {
    (verdict.toErr ? err : out) += UnderPort(name_, verdict.message + "\n" + verdict.details);
  }
  void Record(const JobReport& report) override { out += ReportJson(report); }

  std::string out, err;

 private:
  std::string name_;
};

// One port: its fence and gate (the top of its port stack), its line of the progress,
// and what its job told.
struct GangPortJob {
  GangPortJob(const Station& station, size_t index, const CliRequest& gangRequest,
              const JobStreams& streams, GangProgress& gangProgress, bool several)
      : station(station),
        request(gangRequest),
        thread(station),
        progress(gangProgress, index),
        presenter(station.name) {
    if (several && request.command == CliCommand::Read) {
      request.file = PortFileName(request.file, station.name);
    }
    job = std::make_unique<PortJob>(request, thread.Drives(), streams, presenter, progress);
  }

  const Station& station;
  CliRequest request;
  ThreadPorts thread;
  PortProgress progress;
  GangPresenter presenter;
  std::unique_ptr<PortJob> job;
  int code = 0;
};

class GangCommand {
 public:
  GangCommand(const CliRequest& request, const std::vector<Station>& stations,
              const JobStreams& streams, TraceFile* trace)
      : request_(request),
        streams_(streams),
        trace_(trace),
        portStreams_{streams.out, streams.err, false, nullptr, false},
        progress_(streams, StationNames(stations), request.quiet || request.json) {
    for (size_t i = 0; i < stations.size(); ++i) {
      ports_.push_back(std::make_unique<GangPortJob>(stations[i], i, request, portStreams_,
                                                     progress_, stations.size() > 1));
    }
  }

  int Run();

 private:
  int CheckFile();
  void RegisterStop();
  std::optional<std::vector<FaultStopPort>> FaultPorts();
  std::string RunEveryPort();
  int Tell();

  const CliRequest& request_;
  const JobStreams& streams_;
  TraceFile* trace_;
  // What a port's job writes itself (a write's lines; the ports' verdicts go through
  // their presenters); standard output taken as open, as a port's job always has.
  JobStreams portStreams_;
  GangProgress progress_;
  std::vector<std::unique_ptr<GangPortJob>> ports_;
  GangStopGuard stopGuard_;  // from RegisterStop to the end of the run
};

// A file that cannot be used is told once, before any adapter is touched.
int GangCommand::CheckFile() {
  if (request_.command != CliCommand::Verify) return 0;
  FileContents contents;
  if (std::string e = ReadChipFile(request_.file, request_.format, contents); !e.empty()) {
    streams_.err(std::string(kErrorPrefix) + e + "\n");
    if (request_.json) streams_.out(RefusalJson(request_.command, ToInt(ExitCode::FileError), e));
    return ToInt(ExitCode::FileError);
  }
  return 0;
}

// A stop makes every adapter safe, each port's thread held off its port first, and tells
// the phases it came in.
void GangCommand::RegisterStop() {
  stopGuard_.Arm(
      progress_,
      [this] {
        for (auto& port : ports_) {
          port->thread.CloseGate();
          port->job->SafeStop();
        }
      },
      [this] {
        const std::string phases = progress_.PhasesUnderWay();
        progress_.Erase();
        streams_.err("\nr5x: " + StoppedSentence(CommandName(request_.command), phases, true) +
                     "\n");
      },
      FaultPorts(), trace_);
}

// Every station's part of the fault path; none when a station has no plain port.
std::optional<std::vector<FaultStopPort>> GangCommand::FaultPorts() {
  std::vector<FaultStopPort> stops;
  for (auto& port : ports_) {
    if (port->station.plainPort == nullptr) return std::nullopt;
    stops.push_back(
        StationFaultStop(port->station, port->job->adapter(), port->thread.fence(), ports_.size()));
  }
  return stops;
}

// No port runs its job unless every port's thread could be made ("" when all ran).
std::string GangCommand::RunEveryPort() {
  std::vector<GangPortJob*> ports;
  for (auto& port : ports_) ports.push_back(port.get());
  const std::string error =
      AllAtOnce(ports, nullptr, [](GangPortJob& port) { port.code = port.job->Run(); });
  return error.empty() ? error : error + "; nothing done";
}

// Every port's record, once its station's run is written out, and its verdict, in port
// order; the exit code of the first that failed.
int GangCommand::Tell() {
  int code = 0;
  for (auto& port : ports_) {
    port->code = port->job->Conclude(port->code);
    if (!port->presenter.out.empty()) streams_.out(port->presenter.out);
    if (!port->presenter.err.empty()) streams_.err(port->presenter.err);
    if (code == 0) code = port->code;
  }
  return code;
}

int GangCommand::Run() {
  if (int code = CheckFile(); code != 0) return code;
  RegisterStop();
  const std::string error = RunEveryPort();
  progress_.Erase();
  TakeDeferredStop();  // every adapter is idle now
  stopGuard_.Disarm();
  if (!error.empty()) {
    streams_.err(std::string(kErrorPrefix) + error + "\n");
    return ToInt(ExitCode::PortError);
  }
  return Tell();
}
}  // namespace

std::string PortFileName(const std::string& file, const std::string& port) {
  const std::filesystem::path path(file);
  std::filesystem::path named = path;
  named.replace_filename(path.stem().string() + "-" + port + path.extension().string());
  return named.string();
}

int RunGangJob(const CliRequest& request, const std::vector<Station>& stations,
               const JobStreams& streams, TraceFile* trace) {
  GangCommand job(request, stations, streams, trace);
  return job.Run();
}

}  // namespace r5x
