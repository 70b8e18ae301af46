// r5x: start the hardware and the terminal, run the program, put everything back.

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "adapter/signals.h"
#include "cli/arguments.h"
#include "cli/device_job.h"
#include "cli/exit_codes.h"
#include "cli/gang_commands.h"
#include "cli/gang_job.h"
#include "cli/job.h"
#include "platform/command_interpreter.h"
#include "platform/process.h"
#include "platform/terminal_console.h"
#include "shell/fault_stop.h"
#include "shell/hardware.h"
#include "shell/main_loop.h"
#include "shell/options.h"

namespace {
HardwareOptions ToHardwareOptions(const Options& options) {
  HardwareOptions hw;
  hw.portDevices = options.portDevices;
  hw.simulate = options.simulate;
  hw.simChip = options.simChip;
  hw.imagePath = options.imagePath;
  hw.imagePaths = options.imagePaths;
  hw.instant = options.instant;
  hw.tracePath = options.tracePath;
  hw.simSignature = options.simSignature;
  hw.simEmptySocket = options.simEmptySocket;
  return hw;
}

// A job's exit code for hardware that did not open: the image and trace are files, the
// rest is the port.
int HardwareExitCode(const std::string& error) {
  const bool file = error.rfind("Cannot use the chip image", 0) == 0 ||
                    error.rfind("Cannot create the trace file", 0) == 0;
  return ToInt(file ? ExitCode::FileError : ExitCode::PortError);
}

// One command-line job on the first port.
int RunJob(const Options& options, const CliRequest& request) {
  std::string error;
  std::unique_ptr<Hardware> hardware = OpenHardware(ToHardwareOptions(options), error);
  if (!hardware) {
    std::fprintf(stderr, "r5x: %s\n", error.c_str());
    return HardwareExitCode(error);
  }
  InstallStopSignals();
  SetExitAction(ExitStage::Image, [&hardware] { hardware->Finish(); });
  int code =
      RunDeviceJob(request, {hardware->port(), hardware->delay(), hardware->bios().base[0], ""},
                   ProcessStreams());
  const std::string imageError = hardware->Finish();
  ClearExitActions();
  if (!imageError.empty()) {
    std::fprintf(stderr, "r5x: %s\n", imageError.c_str());
    if (code == 0) code = ToInt(ExitCode::FileError);
  }
  return code;
}

// The ports a job was given: each --image with --simulate, each --port.
size_t GivenPorts(const Options& options) {
  if (options.simulate) return std::max<size_t>(1, options.imagePaths.size());
  return std::max<size_t>(1, options.portDevices.size());
}

// The job on every port given: `write` with the production options, or another command.
int RunGang(const Options& options, const CliRequest& request,
            const ProductionOptions& production) {
  std::string error;
  std::unique_ptr<Hardware> hardware = OpenGang(ToHardwareOptions(options), error);
  if (!hardware) {
    std::fprintf(stderr, "r5x: %s\n", error.c_str());
    return HardwareExitCode(error);
  }
  InstallStopSignals();
  SetExitAction(ExitStage::Image, [&hardware] { hardware->Finish(); });
  std::vector<GangStation> stations;
  for (size_t i = 0; i < hardware->gangSize(); ++i) {
    const GangPort port = hardware->gangPort(i);
    stations.push_back({port.name, port.port, port.delay, port.base});
  }
  // A stop while the operator changes chips ends the job as one during a chip does.
  const ReadAnswer readLine = []() -> std::optional<std::string> {
    char line[256];
    if (std::fgets(line, sizeof line, stdin) == nullptr) {
      StopIfRequested();
      return std::nullopt;
    }
    std::string text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
  };
  int code = request.command == CliCommand::Write
                 ? RunGangWrite(request, production, stations, ProcessStreams(), readLine)
                 : RunGangJob(request, stations, ProcessStreams());
  const std::string imageError = hardware->Finish();
  ClearExitActions();
  if (!imageError.empty()) {
    std::fprintf(stderr, "r5x: %s\n", imageError.c_str());
    if (code == 0) code = ToInt(ExitCode::FileError);
  }
  return code;
}

// The job for the command: on every port given, or on the first port.
int RunCommand(const Options& options, const CliRequest& request,
               const ProductionOptions& production) {
  const bool gang = GivenPorts(options) > 1 || production.Any();
  if (production.Any() && request.command != CliCommand::Write) {
    std::fprintf(stderr, "r5x: %s\n%s", "--repeat, --serial and --log go with write only",
                 UsageText().c_str());
    return ToInt(ExitCode::Usage);
  }
  return gang ? RunGang(options, request, production) : RunJob(options, request);
}

int Run(const Options& options) {
  std::string error;
  std::unique_ptr<Hardware> hardware = OpenHardware(ToHardwareOptions(options), error);
  if (!hardware) {
    std::fprintf(stderr, "r5x: %s\n", error.c_str());
    return 1;
  }
  InstallStopSignals();
  SetExitAction(ExitStage::Image, [&hardware] { hardware->Finish(); });
  SetPauseActions(
      PauseStage::Trace, [&hardware] { hardware->FlushTrace(); }, nullptr);

  std::unique_ptr<ConsoleDevice> terminal = OpenTerminalConsole(error);
  if (!terminal) {
    hardware->Finish();
    std::fprintf(stderr, "r5x: %s\n", error.c_str());
    return 1;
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
  const std::string imageError = hardware->Finish();
  ClearExitActions();
  if (!imageError.empty()) {
    std::fprintf(stderr, "r5x: %s\n", imageError.c_str());
    return 1;
  }
  return code;
}
}  // namespace

int main(int argc, char** argv) {
  CliRequest request;
  ProductionOptions production;
  std::vector<std::string> args(argv + 1, argv + argc);
  std::vector<std::string> hardwareArgs;
  std::string error = TakeProductionOptions(args, production);
  if (error.empty()) error = ParseJobArguments(args, request, hardwareArgs);
  Options options;
  if (error.empty()) error = ParseOptions(hardwareArgs, options);
  if (!error.empty()) {
    std::fprintf(stderr, "r5x: %s\n%s", error.c_str(), UsageText().c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(UsageText().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::fputs(VersionText().c_str(), stdout);
    return 0;
  }
  if (request.command == CliCommand::Info) return RunInfo(request, ProcessStreams());
  if (request.command == CliCommand::None && production.Any()) {
    error = "--repeat, --serial and --log need the write command";
  }
  if (!error.empty()) {
    std::fprintf(stderr, "r5x: %s\n%s", error.c_str(), UsageText().c_str());
    return 2;
  }
  if (request.command != CliCommand::None) return RunCommand(options, request, production);
  return Run(options);
}
