// r5x: start the hardware and the terminal, run the program, put everything back.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "adapter/signals.h"
#include "cli/arguments.h"
#include "cli/device_job.h"
#include "cli/exit_codes.h"
#include "cli/job.h"
#include "platform/command_interpreter.h"
#include "platform/process.h"
#include "platform/terminal_console.h"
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
  int code = RunDeviceJob(request, {hardware->port(), hardware->delay(), hardware->bios().base[0]},
                          ProcessStreams());
  const std::string imageError = hardware->Finish();
  ClearExitActions();
  if (!imageError.empty()) {
    std::fprintf(stderr, "r5x: %s\n", imageError.c_str());
    if (code == 0) code = ToInt(ExitCode::FileError);
  }
  return code;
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
  TextConsole console(*terminal);
  App app(console, hardware->port(), hardware->delay());
  app.bios = hardware->bios();
  CommandInterpreter interpreter;
  app.interpreter = &interpreter;
  SetExitAction(ExitStage::Adapter, [&app] { SafeStopAdapter(app.adapter); });

  const int code = RunProgram(app);

  SetExitAction(ExitStage::Adapter, nullptr);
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
  std::vector<std::string> hardwareArgs;
  std::string error =
      ParseJobArguments(std::vector<std::string>(argv + 1, argv + argc), request, hardwareArgs);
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
  if (request.command != CliCommand::None) return RunJob(options, request);
  return Run(options);
}
