// r5x: start the hardware and the terminal, run the program, put everything back.

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "adapter/fault_stop.h"
#include "adapter/signals.h"
#include "cli/arguments.h"
#include "cli/check_job.h"
#include "cli/file_output.h"
#include "cli/job.h"
#include "cli/pin_test.h"
#include "cli/report.h"
#include "cli/station_runner.h"
#include "console/raw_keys.h"
#include "host/command_interpreter.h"
#include "host/process.h"
#include "production/db_commands.h"
#include "production/gang_job.h"
#include "shell/hardware.h"
#include "shell/main_loop.h"
#include "shell/options.h"
#include "shell/port_check.h"
#include "shell/start_failure.h"
#include "sim/sim_board.h"
#include "terminal/terminal_console.h"

namespace r5x {

namespace {
// Says what stopped the start and gives the exit code for it. A usage error is one line
// and a pointer to the help; what came from the command line is shown with its control
// bytes escaped, so that a CR in an argument cannot overwrite the line.
int Refuse(const StartFailure& failure, RunMode mode) {
  const bool usage = failure.kind == FailureKind::Usage;
  const std::string message = VisibleText(failure.message, /*keepNewlines=*/!usage);
  std::fprintf(stderr, "r5x: %s\n%s", message.c_str(), usage ? kTryHelp : "");
  return ExitCodeFor(failure.kind, mode);
}

// A job refused before it began: with --json it still prints its one object, so that a
// script reading standard output always gets one.
int RefuseJob(const StartFailure& failure, const CliRequest& request, RunMode mode = RunMode::Job) {
  const int code = Refuse(failure, mode);
  if (request.json) {
    std::fputs(RefusalJson(request.command, code, failure.message).c_str(), stdout);
    std::fflush(stdout);
  }
  return code;
}

void ReportFinishError(const std::string& error) {
  if (!error.empty()) std::fprintf(stderr, "r5x: %s\n", error.c_str());
}

// The trace's part of the way out of a job: on a stop, what could not be written is said
// after the job's own message; a refused job (exit 2) leaves the trace file as it was.
ActionHandle HoldTraceExit(Hardware& hardware) {
  return HoldExitAction(ExitStage::Report, [&hardware] { ReportFinishError(hardware.Finish()); });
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

// Standard output failed under the job's results (a full disk, a closed pipe): said, and
// the job fails, so that a script sees that its results were lost.
int CheckOutput(const JobStreams& streams, int code) {
  const std::string error = streams.outError ? streams.outError() : "";
  if (error.empty()) return code;
  std::fprintf(stderr, "r5x: %s; the result was not written\n", error.c_str());
  return code == 0 ? ExitCodeFor(FailureKind::File, RunMode::Job) : code;
}

// The files a read writes: FILE, or on several ports a file for each.
std::vector<std::string> ReadFiles(const CliRequest& request, size_t ports) {
  if (ports == 1) return {request.file};
  std::vector<std::string> files;
  for (size_t i = 0; i < ports; ++i) {
    files.push_back(PortFileName(request.file, "lpt" + std::to_string(i + 1)));
  }
  return files;
}

// The options with the job's own files, which the trace may not be: its FILE (the firmware
// it reads, or what read writes: a file for each port on several) and its log.
HardwareOptions WithJobFiles(const HardwareOptions& given, const CliRequest& request,
                             const ProductionOptions& production, size_t ports) {
  HardwareOptions hardware = given;
  if (request.command == CliCommand::Read && ports > 1) {
    for (const std::string& file : ReadFiles(request, ports)) {
      hardware.jobFiles.push_back({file, "the output file"});
    }
  } else if (!request.file.empty()) {
    const bool output = request.command == CliCommand::Read;
    hardware.jobFiles.push_back({request.file, output ? "the output file" : "the input file"});
  }
  if (!production.logPath.empty()) hardware.jobFiles.push_back({production.logPath, "the log"});
  return hardware;
}

// The first station as a job alone drives it: its JSON names no port.
Station Alone(Hardware& hardware) {
  Station station = hardware.gangPort(0);
  station.name = "";
  return station;
}

// A station of a job whose records wait for what its run writes out (see Station::settle).
Station Settled(Hardware& hardware, Station station, size_t index) {
  station.settle = [&hardware, index] { return hardware.Settle(index); };
  return station;
}

// The answer typed on the terminal after the question, without its blanks and newline;
// nothing at the end of the input, after which the result starts a line of its own.
std::optional<std::string> AnswerOnTerminal(const std::string& question) {
  std::fprintf(stderr, "%s ", question.c_str());
  std::fflush(stderr);
  ::tcflush(STDIN_FILENO, TCIFLUSH);
  char line[256];
  while (std::fgets(line, sizeof line, stdin) == nullptr) {
    StopIfRequested();
    if (!StopDeferred()) {
      std::fputs("\n", stderr);
      return std::nullopt;
    }
    std::clearerr(stdin);
    TakeDeferredStop();
  }
  StopIfRequested();
  std::string answer = line;
  const size_t start = answer.find_first_not_of(" \t");
  answer = start == std::string::npos ? "" : answer.substr(start);
  while (!answer.empty() && std::isspace(static_cast<unsigned char>(answer.back()))) {
    answer.pop_back();
  }
  return answer;
}

// On a terminal the check asks for the socket to be made ready; a line starting with q,
// or the end of the input, stops it.
bool AskOnTerminal(const std::string& question) {
  const std::optional<std::string> answer = AnswerOnTerminal(question);
  return answer && (answer->empty() || (answer->front() != 'q' && answer->front() != 'Q'));
}

// On the simulated board the check can be walked to its end: the board's socket is emptied
// when the check asks for that, and gets its chip back (unless it had none) when asked.
bool AskOnSimulatedBoard(const std::string& question, SimBoard& board, bool emptyFromStart) {
  if (!AskOnTerminal(question)) return false;
  const bool empty = question == kEmptySocketQuestion || emptyFromStart;
  if (board.faults.noChip != empty) {
    std::fputs(empty ? "(the simulated board takes its chip out)\n"
                     : "(the simulated board puts its chip back)\n",
               stderr);
  }
  board.faults.noChip = empty;
  return true;
}

// The self-test erases the chip: only "yes" goes on.
bool ConfirmOnTerminal(const std::string& question) {
  const std::optional<std::string> answer = AnswerOnTerminal(question);
  return answer && *answer == "yes";
}

size_t GivenPorts(const Options& options);

// Each line a stream is given starts with `prefix` ("lpt2: "), as a gang's lines do.
JobStreams Prefixed(const JobStreams& streams, const std::string& prefix) {
  JobStreams named = streams;
  const auto wrap = [&prefix](const std::function<void(const std::string&)>& to) {
    return [to, prefix, atStart = std::make_shared<bool>(true)](const std::string& text) {
      std::string out;
      for (const char c : text) {
        if (*atStart) out += prefix;
        out += c;
        *atStart = c == '\n';
      }
      to(out);
    };
  };
  if (streams.out) named.out = wrap(streams.out);
  if (streams.err) named.err = wrap(streams.err);
  return named;
}

// The exit code of a check of several boards: the first failure, else 5 when a board was
// not proven, else 0.
int CombinedCheckCode(int sofar, int code) {
  const int untested = ToInt(ExitCode::Untested);
  if (sofar != 0 && sofar != untested) return sofar;
  return code == 0 ? sofar : code;
}

// `check` on several boards (--port or --image given more than once): each board in turn,
// its lines starting with its port's name; with --json an object a board, with its "port".
int RunCheckOnEachPort(const CliRequest& request, const HardwareOptions& hardwareOptions,
                       const JobStreams& streams, bool interactive) {
  const CheckPrompt prompt = interactive ? CheckPrompt(AskOnTerminal) : CheckPrompt();
  const CheckPrompt confirm = interactive ? CheckPrompt(ConfirmOnTerminal) : CheckPrompt();
  std::unique_ptr<Hardware> hardware;
  const PortCheck port = CheckPorts(hardwareOptions, hardware, HardwareLayout::Gang);
  if (!hardware) {
    return CheckOutput(streams, RunCheck(request, port, std::nullopt, streams, prompt, confirm));
  }
  InstallStopSignals();
  const ActionHandle imageExit =
      HoldExitAction(ExitStage::Image, [&hardware] { hardware->Finish(); });
  const ActionHandle traceExit = HoldTraceExit(*hardware);
  int code = 0;
  for (size_t i = 0; i < hardware->gangSize(); ++i) {
    const Station station = hardware->gangPort(i);
    const PortCheck each{true,
                         station.board != nullptr ? station.description
                                                  : station.where + " opened and claimed (ppdev)",
                         ""};
    const JobStreams named = Prefixed(streams, request.json ? "" : station.name + ": ");
    code = CombinedCheckCode(code, RunCheck(request, each, station, named, prompt, confirm));
  }
  code = CheckOutput(streams, code);
  if (!FinishedCleanly(*hardware) && code == 0) {
    code = ExitCodeFor(FailureKind::File, RunMode::Job);
  }
  return code;
}

// `check`: the port stage opens the hardware; the adapter and chip stages drive it.
int RunCheckCommand(const Options& options, const CliRequest& request) {
  HardwareOptions hardwareOptions = options.hardware;
  hardwareOptions.boardWhenNoPort = false;  // the simulated board only when asked for
  // The user states the socket is empty: so it is on the simulated board, unless a chip's
  // answer is simulated to try the refusal to drive against it.
  if (request.emptySocket && !hardwareOptions.simSignature) hardwareOptions.simEmptySocket = true;
  const bool interactive = ::isatty(STDIN_FILENO) == 1 && ::isatty(STDERR_FILENO) == 1 &&
                           !request.emptySocket && !request.chipStage && !request.json;
  if (request.testChip && !request.yes && !interactive) {
    return RefuseJob({FailureKind::Usage,
                      "check --test-chip erases the chip in the socket: in a script it needs "
                      "--yes"},
                     request);
  }
  if (GivenPorts(options) > 1) {
    return RunCheckOnEachPort(request, hardwareOptions, ProcessStreams(options.outClosed),
                              interactive);
  }
  std::unique_ptr<Hardware> hardware;
  const PortCheck port = CheckPorts(hardwareOptions, hardware);
  std::optional<Station> job;
  ActionHandle imageExit;
  ActionHandle traceExit;   // a stop while the trace's reader is waited for says so
  ActionHandle tracePause;  // a job-control stop in the self-test writes the trace out
  if (hardware) {
    InstallStopSignals();
    imageExit = HoldExitAction(ExitStage::Image, [&hardware] { hardware->Finish(); });
    traceExit = HoldTraceExit(*hardware);
    tracePause = HoldPauseActions(
        PauseStage::Trace, [&hardware] { hardware->FlushTrace(); }, nullptr);
    job.emplace(Alone(*hardware));
  }
  SimBoard* board = job ? job->board : nullptr;
  const CheckPrompt prompt =
      !interactive ? CheckPrompt()
      : board != nullptr
          ? CheckPrompt([board, empty = board->faults.noChip](const std::string& question) {
              return AskOnSimulatedBoard(question, *board, empty);
            })
          : CheckPrompt(AskOnTerminal);
  const CheckPrompt confirm = interactive ? CheckPrompt(ConfirmOnTerminal) : CheckPrompt();
  const JobStreams streams = ProcessStreams(options.outClosed);
  int code = CheckOutput(streams, RunCheck(request, port, job, streams, prompt, confirm));
  if (hardware && !FinishedCleanly(*hardware) && code == 0) {
    code = ExitCodeFor(FailureKind::File, RunMode::Job);
  }
  return code;
}

// The size of the terminal on standard output, as the pin test lays its steps out.
PinScreen TerminalScreen() {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
    return {};
  }
  return {size.ws_col, size.ws_row};
}

static_assert(RawKeys::kResumed == kPinKeyResumed && RawKeys::kNone == kPinKeyNone);

// `pins`: interactive only, on the first port.
int RunPinsCommand(const Options& options, const CliRequest& request) {
  RawKeys keys;
  if (::isatty(STDOUT_FILENO) != 1 || !keys.Open(STDIN_FILENO)) {
    return RefuseJob({FailureKind::Usage, "pins is interactive: run it on a terminal"}, request);
  }
  if (!request.pinsStart.empty() && !PinStepNamed(request.pinsStart)) {
    return RefuseJob({FailureKind::Usage, "pins has no step '" + request.pinsStart +
                                              "': name a signal (A0-A12, P0.0-P0.7, P2.6, "
                                              "ALE/PROG, ...) or a socket pin number"},
                     request);
  }
  HardwareOptions hardwareOptions = options.hardware;
  hardwareOptions.boardWhenNoPort = false;  // the simulated board only when asked for
  // It runs with the socket empty, unless a chip's answer is simulated to try the refusal.
  if (!hardwareOptions.simSignature) hardwareOptions.simEmptySocket = true;
  StartFailure failure;
  std::unique_ptr<Hardware> hardware = OpenHardware(hardwareOptions, failure);
  if (!hardware) return RefuseJob(failure, request);
  InstallStopSignals();
  const ActionHandle imageExit =
      HoldExitAction(ExitStage::Image, [&hardware] { hardware->Finish(); });
  const ActionHandle traceExit = HoldTraceExit(*hardware);
  const ActionHandle terminalExit =
      HoldExitAction(ExitStage::Terminal, [&keys] { keys.Restore(); });
  // A job-control stop at a step writes the trace out: it shows the adapter as it is left.
  ActionHandle tracePause = HoldPauseActions(
      PauseStage::Trace, [&hardware] { hardware->FlushTrace(); }, nullptr);
  int code = RunPinTest(
      request, Alone(*hardware), ProcessStreams(options.outClosed), [&keys] { return keys.Next(); },
      [&keys](int ms) { return keys.NextWithin(ms); }, TerminalScreen);
  tracePause.Release();
  keys.Restore();
  if (!FinishedCleanly(*hardware) && code == 0) {
    code = ExitCodeFor(FailureKind::File, RunMode::Job);
  }
  return code;
}

// The ports a job was given: each --image with --simulate, each --port.
size_t GivenPorts(const Options& options) {
  const HardwareOptions& hardware = options.hardware;
  if (hardware.simulate) return std::max<size_t>(1, hardware.imagePaths.size());
  return std::max<size_t>(1, hardware.portDevices.size());
}

// A stop while the operator changes chips ends the job as one during a chip does; a
// job-control stop is taken there (every adapter is idle) and the wait goes on.
// The trace is written out first: it shows how the adapters were left for the change.
// On a terminal, keys typed while the round ran are dropped: only a key pressed now,
// with the chips safe to change, answers.
// A line is read whole, however long; the end of the input without a newline is the
// end, not an answer.
ReadAnswer OperatorAnswers(Hardware& hardware) {
  return [&hardware]() -> std::optional<std::string> {
    hardware.FlushTrace();
    if (::isatty(STDIN_FILENO)) ::tcflush(STDIN_FILENO, TCIFLUSH);
    std::string text;
    for (;;) {
      const int c = std::fgetc(stdin);
      if (c == '\n') break;
      if (c != EOF) {
        text += static_cast<char>(c);
        continue;
      }
      StopIfRequested();
      if (!StopDeferred()) return std::nullopt;
      std::clearerr(stdin);
      TakeDeferredStop();
    }
    StopIfRequested();  // a stop that came with the answer ends the job before the next round
    while (!text.empty() && text.back() == '\r') text.pop_back();
    return text;
  };
}

// The job on its stations: a gang (each port given, or the production options) or the
// first port alone. Alone, the job's JSON names no port.
int RunStations(Hardware& hardware, bool gang, const CliRequest& request,
                const ProductionOptions& production, const JobStreams& streams) {
  // Every port's record waits for its station's run to be written out.
  std::vector<Station> stations;
  if (!gang) stations.push_back(Settled(hardware, Alone(hardware), 0));
  for (size_t i = 0; gang && i < hardware.gangSize(); ++i) {
    stations.push_back(Settled(hardware, hardware.gangPort(i), i));
  }
  if (gang && request.command == CliCommand::Write) {
    return RunGangWrite(request, production, stations, streams, OperatorAnswers(hardware),
                        hardware.traceFile());
  }
  TraceFile* trace = gang ? hardware.traceFile() : stations.front().trace;
  return CheckOutput(streams, RunOnStations(request, stations, streams, trace, !gang));
}

// A command-line job on one to three stations.
int RunJob(const Options& options, const CliRequest& request, const ProductionOptions& production,
           bool gang) {
  StartFailure failure;
  const size_t ports = gang ? GivenPorts(options) : 1;
  std::unique_ptr<Hardware> hardware =
      OpenHardware(WithJobFiles(options.hardware, request, production, ports), failure,
                   gang ? HardwareLayout::Gang : HardwareLayout::OneBus);
  if (!hardware) return RefuseJob(failure, request);
  InstallStopSignals();
  const ActionHandle imageExit =
      HoldExitAction(ExitStage::Image, [&hardware] { hardware->Finish(); });
  const ActionHandle traceExit = HoldTraceExit(*hardware);
  ActionHandle tracePause = HoldPauseActions(
      PauseStage::Trace, [&hardware] { hardware->FlushTrace(); }, nullptr);
  const JobStreams streams = ProcessStreams(options.outClosed);
  int code = RunStations(*hardware, gang, request, production, streams);
  tracePause.Release();
  DropTraceIfRefused(*hardware, code);
  if (code != 0) hardware->DiscardNewImages();
  const bool finished = FinishedCleanly(*hardware);
  if (!finished && code == 0) code = ExitCodeFor(FailureKind::File, RunMode::Job);
  return code;
}

// The job for the command: on every port given, or on the first port. A job runs on the
// simulated board only when asked to (--simulate, --image, --sim-signature).
int RunCommand(Options options, CliRequest request, const ProductionOptions& production) {
  options.hardware.boardWhenNoPort = false;
  request.simulated = options.hardware.simulate;
  const bool gang = GivenPorts(options) > 1 || production.Any();
  if (production.Any() && request.command != CliCommand::Write) {
    return RefuseJob({FailureKind::Usage, "--repeat, --serial, --log and --db go with write only"},
                     request);
  }
  // Standard input or output serves one file once: each port of a read writes its own,
  // each port of a verify reads the file again, and --repeat reads its answers there.
  if (request.file == "-" &&
      ((gang && request.command != CliCommand::Write) || production.repeat)) {
    return RefuseJob({FailureKind::Usage,
                      "- (standard input or output) does not go with several "
                      "ports or --repeat"},
                     request);
  }
  // A file that is there is kept: a read typed for a write must not destroy the firmware.
  if (request.command == CliCommand::Read && !request.overwrite && request.file != "-") {
    for (const std::string& file : ReadFiles(request, gang ? GivenPorts(options) : 1)) {
      if (std::string kept = KeptFile(file); !kept.empty()) {
        return RefuseJob({FailureKind::File, "read: " + kept}, request);
      }
    }
  }
  return RunJob(options, request, production, gang);
}

int Run(const Options& options) {
  StartFailure failure;
  std::unique_ptr<Hardware> hardware = OpenHardware(options.hardware, failure);
  if (!hardware) return Refuse(failure, RunMode::FullScreen);
  InstallStopSignals();
  const ActionHandle imageExit =
      HoldExitAction(ExitStage::Image, [&hardware] { hardware->Finish(); });
  ActionHandle tracePause = HoldPauseActions(
      PauseStage::Trace, [&hardware] { hardware->FlushTrace(); }, nullptr);

  std::string error;
  std::unique_ptr<ConsoleDevice> terminal = OpenTerminalConsole(error);
  if (!terminal) {
    hardware->Finish();
    return Refuse({FailureKind::Terminal, error}, RunMode::FullScreen);
  }
  // A stop restores the terminal first, then says what could not be written. Held over the
  // terminal's own action, until the terminal is closed.
  ActionHandle terminalExit = HoldExitAction(ExitStage::Terminal, [&terminal, &hardware] {
    terminal.reset();
    const std::string finishError = hardware->Finish();
    if (!finishError.empty()) std::fprintf(stderr, "r5x: %s\n", finishError.c_str());
  });
  InstallStopSignals();  // again: curses may have put handlers of its own in place
  TextConsole console(*terminal);
  console.SetKeyWaitAction([&hardware] { hardware->WriteOutTraceNow(); });
  App app(console, hardware->port(), hardware->delay());
  app.bios = hardware->bios();
  CommandInterpreter interpreter;
  app.interpreter = &interpreter;
  ActionHandle adapterExit =
      HoldExitAction(ExitStage::Adapter, [&app] { SafeStopAdapter(app.adapter); });
  // A job-control stop is taken at a key wait, where a read may have left Enable B on
  // and a failed programming run Enable A.
  ActionHandle adapterPause = HoldPauseActions(
      PauseStage::Adapter, [&app] { IdleAdapter(app.adapter); }, nullptr);
  auto faultStop =
      std::make_unique<FaultStop>(app.adapter, hardware->plainPort(), hardware->traceFile());

  const int code = RunProgram(app);

  faultStop.reset();
  adapterExit.Release();
  adapterPause.Release();
  tracePause.Release();
  terminalExit.Release();
  terminal.reset();  // the terminal is back as it was found
  const bool finished = FinishedCleanly(*hardware);
  return finished ? code : ExitCodeFor(FailureKind::File, RunMode::FullScreen);
}

// Reads the command line and runs the mode it asks for.
int Main(int argc, char** argv) {
  // Before anything else: a stop from the first moment on is taken as a stop, and says so
  // where no job has its own words for it yet.
  InstallStopSignals();
  const ActionHandle stoppedEarly = HoldExitAction(ExitStage::Terminal, [] {
    std::fprintf(stderr, "r5x: stopped by %s\n", SignalName(StopSignal()).c_str());
  });
  ClosedStandard closed;
  if (!OpenClosedStandardDescriptors(closed)) {
    std::perror("r5x: /dev/null");
    return 1;
  }
  const std::vector<std::string> args(argv + 1, argv + argc);
  // The database commands touch no adapter: they have a command line of their own.
  if (IsDatabaseCommand(args)) {
    const JobStreams streams = ProcessStreams(closed.out);
    return CheckOutput(streams, RunDatabaseCommand(args, streams));
  }
  CliRequest request;
  ProductionOptions production;
  Options options;
  const std::optional<StartFailure> failure = ParseCommandLine(args, request, production, options);
  StopIfRequested();  // one that came while the process started
  // A usage error found after --json was read is told in JSON too.
  if (failure) return RefuseJob(*failure, request, RunMode::FullScreen);
  options.outClosed = closed.out;
  production.version = VersionText().substr(4, VersionText().size() - 5);  // "1.0.0"
  // Where the port nodes are looked for (tests point it at a folder of their own).
  if (const char* prefix = std::getenv("R5X_PORT_PREFIX"); prefix != nullptr && *prefix != 0) {
    options.hardware.devicePrefix = prefix;
  }
  if (options.help) {
    std::fputs(HelpText(request.command).c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::fputs(VersionText().c_str(), stdout);
    return 0;
  }
  if (request.command == CliCommand::Info) {
    const JobStreams streams = ProcessStreams(options.outClosed);
    return CheckOutput(streams, RunInfo(request, streams));
  }
  if (request.command == CliCommand::Check) return RunCheckCommand(options, request);
  if (request.command == CliCommand::Pins) return RunPinsCommand(options, request);
  if (request.command != CliCommand::None) return RunCommand(options, request, production);
  return Run(options);
}
}  // namespace

}  // namespace r5x

int main(int argc, char** argv) { return r5x::Main(argc, argv); }
