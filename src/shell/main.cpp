// r5x: start the hardware and the terminal, run the program, put everything back.

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "adapter/fault_stop.h"
#include "adapter/signals.h"
#include "cli/arguments.h"
#include "cli/device_job.h"
#include "cli/gang_commands.h"
#include "cli/gang_job.h"
#include "cli/job.h"
#include "platform/command_interpreter.h"
#include "platform/process.h"
#include "platform/terminal_console.h"
#include "shell/hardware.h"
#include "shell/main_loop.h"
#include "shell/options.h"
#include "shell/start_failure.h"

namespace r5x {

namespace {
// Says what stopped the start and gives the exit code for it.
int Refuse(const StartFailure& failure, RunMode mode) {
  const std::string usage = failure.kind == FailureKind::Usage ? UsageText() : "";
  std::fprintf(stderr, "r5x: %s\n%s", failure.message.c_str(), usage.c_str());
  return ExitCodeFor(failure.kind, mode);
}

void ReportFinishError(const std::string& error) {
  if (!error.empty()) std::fprintf(stderr, "r5x: %s\n", error.c_str());
}

// The trace's part of the way out of a job: on a stop, what could not be written is said
// after the job's own message; a refused job (exit 2) leaves the trace file as it was.
void RegisterTraceExit(Hardware& hardware) {
  SetExitAction(ExitStage::Report, [&hardware] { ReportFinishError(hardware.Finish()); });
}

void DropTraceIfRefused(Hardware& hardware, int code) {
  if (code == ToInt(ExitCode::Usage)) hardware.DropTrace();
}

// What could not be written at the end (the image, the trace); true when all was.
bool FinishedCleanly(Hardware& hardware) {
  const std::string error = hardware.Finish();
  ReportFinishError(error);
  return error.empty();
}

// The options with the job's own files, which the trace may not be: its FILE (the firmware
// it reads, or what read writes: a file for each port on several) and its log.
HardwareOptions WithJobFiles(const HardwareOptions& given, const CliRequest& request,
                             const ProductionOptions& production, size_t ports) {
  HardwareOptions hardware = given;
  if (request.command == CliCommand::Read && ports > 1) {
    for (size_t i = 0; i < ports; ++i) {
      const std::string name = "lpt" + std::to_string(i + 1);
      hardware.jobFiles.push_back({PortFileName(request.file, name), "the output file"});
    }
  } else if (!request.file.empty()) {
    const bool output = request.command == CliCommand::Read;
    hardware.jobFiles.push_back({request.file, output ? "the output file" : "the input file"});
  }
  if (!production.logPath.empty()) hardware.jobFiles.push_back({production.logPath, "the log"});
  return hardware;
}

// One command-line job on the first port.
int RunJob(const Options& options, const CliRequest& request) {
  StartFailure failure;
  std::unique_ptr<Hardware> hardware =
      OpenHardware(WithJobFiles(options.hardware, request, {}, 1), failure);
  if (!hardware) return Refuse(failure, RunMode::Job);
  InstallStopSignals();
  SetExitAction(ExitStage::Image, [&hardware] { hardware->Finish(); });
  RegisterTraceExit(*hardware);
  SetPauseActions(
      PauseStage::Trace, [&hardware] { hardware->FlushTrace(); }, nullptr);
  int code = RunDeviceJob(request,
                          {hardware->port(), hardware->delay(), hardware->bios().base[0], "",
                           &hardware->plainPort(), hardware->traceFile()},
                          ProcessStreams());
  SetPauseActions(PauseStage::Trace, nullptr, nullptr);
  DropTraceIfRefused(*hardware, code);
  const bool finished = FinishedCleanly(*hardware);
  ClearExitActions();
  if (!finished && code == 0) code = ExitCodeFor(FailureKind::File, RunMode::Job);
  return code;
}

// The ports a job was given: each --image with --simulate, each --port.
size_t GivenPorts(const Options& options) {
  const HardwareOptions& hardware = options.hardware;
  if (hardware.simulate) return std::max<size_t>(1, hardware.imagePaths.size());
  return std::max<size_t>(1, hardware.portDevices.size());
}

// The job on every port given: `write` with the production options, or another command.
int RunGang(const Options& options, const CliRequest& request,
            const ProductionOptions& production) {
  StartFailure failure;
  std::unique_ptr<Hardware> hardware =
      OpenGang(WithJobFiles(options.hardware, request, production, GivenPorts(options)), failure);
  if (!hardware) return Refuse(failure, RunMode::Job);
  InstallStopSignals();
  SetExitAction(ExitStage::Image, [&hardware] { hardware->Finish(); });
  RegisterTraceExit(*hardware);
  SetPauseActions(
      PauseStage::Trace, [&hardware] { hardware->FlushTrace(); }, nullptr);
  std::vector<GangStation> stations;
  for (size_t i = 0; i < hardware->gangSize(); ++i) {
    const GangPort port = hardware->gangPort(i);
    stations.push_back({port.name, port.port, port.delay, port.base, &port.plainPort});
  }
  // A stop while the operator changes chips ends the job as one during a chip does; a
  // job-control stop is taken there (every adapter is idle) and the wait goes on.
  // The trace is written out first: it shows how the adapters were left for the change.
  // On a terminal, keys typed while the round ran are dropped: only a key pressed now,
  // with the chips safe to change, answers.
  const ReadAnswer readLine = [&hardware]() -> std::optional<std::string> {
    hardware->FlushTrace();
    if (::isatty(STDIN_FILENO)) ::tcflush(STDIN_FILENO, TCIFLUSH);
    char line[256];
    while (std::fgets(line, sizeof line, stdin) == nullptr) {
      StopIfRequested();
      if (!StopDeferred()) return std::nullopt;
      std::clearerr(stdin);
      TakeDeferredStop();
    }
    std::string text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
  };
  int code = request.command == CliCommand::Write
                 ? RunGangWrite(request, production, stations, ProcessStreams(), readLine,
                                hardware->traceFile())
                 : RunGangJob(request, stations, ProcessStreams(), hardware->traceFile());
  SetPauseActions(PauseStage::Trace, nullptr, nullptr);
  DropTraceIfRefused(*hardware, code);
  const bool finished = FinishedCleanly(*hardware);
  ClearExitActions();
  if (!finished && code == 0) code = ExitCodeFor(FailureKind::File, RunMode::Job);
  return code;
}

// The job for the command: on every port given, or on the first port.
int RunCommand(const Options& options, const CliRequest& request,
               const ProductionOptions& production) {
  const bool gang = GivenPorts(options) > 1 || production.Any();
  if (production.Any() && request.command != CliCommand::Write) {
    return Refuse({FailureKind::Usage, "--repeat, --serial and --log go with write only"},
                  RunMode::Job);
  }
  return gang ? RunGang(options, request, production) : RunJob(options, request);
}

int Run(const Options& options) {
  StartFailure failure;
  std::unique_ptr<Hardware> hardware = OpenHardware(options.hardware, failure);
  if (!hardware) return Refuse(failure, RunMode::FullScreen);
  InstallStopSignals();
  SetExitAction(ExitStage::Image, [&hardware] { hardware->Finish(); });
  SetPauseActions(
      PauseStage::Trace, [&hardware] { hardware->FlushTrace(); }, nullptr);

  std::string error;
  std::unique_ptr<ConsoleDevice> terminal = OpenTerminalConsole(error);
  if (!terminal) {
    hardware->Finish();
    return Refuse({FailureKind::Terminal, error}, RunMode::FullScreen);
  }
  // A stop restores the terminal first, then says what could not be written.
  SetExitAction(ExitStage::Terminal, [&terminal, &hardware] {
    terminal.reset();
    const std::string finishError = hardware->Finish();
    if (!finishError.empty()) std::fprintf(stderr, "r5x: %s\n", finishError.c_str());
  });
  InstallStopSignals();  // again: curses may have put handlers of its own in place
  TextConsole console(*terminal);
  App app(console, hardware->port(), hardware->delay());
  app.bios = hardware->bios();
  CommandInterpreter interpreter;
  app.interpreter = &interpreter;
  SetExitAction(ExitStage::Adapter, [&app] { SafeStopAdapter(app.adapter); });
  auto faultStop =
      std::make_unique<FaultStop>(app.adapter, hardware->plainPort(), hardware->traceFile());

  const int code = RunProgram(app);

  faultStop.reset();
  SetExitAction(ExitStage::Adapter, nullptr);
  SetPauseActions(PauseStage::Trace, nullptr, nullptr);
  terminal.reset();  // the terminal is back as it was found
  const bool finished = FinishedCleanly(*hardware);
  ClearExitActions();
  return finished ? code : ExitCodeFor(FailureKind::File, RunMode::FullScreen);
}

// Reads the command line and runs the mode it asks for.
int Main(int argc, char** argv) {
  CliRequest request;
  ProductionOptions production;
  Options options;
  const std::optional<StartFailure> failure = ParseCommandLine(
      std::vector<std::string>(argv + 1, argv + argc), request, production, options);
  if (failure) return Refuse(*failure, RunMode::FullScreen);
  if (options.help) {
    std::fputs(UsageText().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::fputs(VersionText().c_str(), stdout);
    return 0;
  }
  if (request.command == CliCommand::Info) return RunInfo(request, ProcessStreams());
  if (request.command != CliCommand::None) return RunCommand(options, request, production);
  return Run(options);
}
}  // namespace

}  // namespace r5x

int main(int argc, char** argv) { return r5x::Main(argc, argv); }
