#include "cli/gang_job.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "adapter/adapter.h"
#include "adapter/device_access.h"
#include "adapter/fault_stop.h"
#include "adapter/latch.h"
#include "adapter/signals.h"
#include "cli/chip_file.h"
#include "cli/chip_log.h"
#include "cli/device_job.h"
#include "cli/exit_codes.h"
#include "cli/gang_parts.h"
#include "cli/progress_bar.h"
#include "cli/report.h"
#include "cli/signature.h"
#include "platform/process.h"

namespace r5x {

namespace {
int16_t Address16(uint32_t address) { return static_cast<int16_t>(address); }

class NoTicks : public TickSink {
 public:
  void Tick() override {}
};

// What one chip came to.
struct ChipResult {
  ExitCode code = ExitCode::Ok;
  std::string message;
  std::string signature;
  std::string chip;  // "AT89C52" once the signature is accepted
  std::optional<LogDifference> difference;
  std::optional<uint64_t> serial;
  double started = 0;
  double seconds = 0;
  bool Ok() const { return code == ExitCode::Ok; }
};

// One port: its fence and gate, its own driver object and its own copy of what is
// programmed.
class PortWorker {
 public:
  PortWorker(const GangStation& station, size_t index, const CliRequest& request,
             GangProgress& progress, GangPause& pause)
      : station_(station),
        request_(request),
        fence_(station.port, station.delay),
        gate_(fence_),
        adapter_(gate_, fence_, setup_),
        progress_(progress),
        pause_(pause),
        ticks_(progress, index),
        index_(index) {
    setup_.programDelayMs = request.delayMs;
    SetAdapterBase(adapter_, station.base);
  }

  const std::string& name() const { return station_.name; }
  const GangStation& station() const { return station_; }
  const Adapter& adapter() const { return adapter_; }
  FaultFence& fence() { return fence_; }
  size_t index() const { return index_; }
  const ChipResult& result() const { return result_; }
  bool programmed() const { return programmed_; }
  void Reset() { ResetAdapter(adapter_); }
  void Idle() { ShutdownAdapter(adapter_); }
  // Both enables off, for a job-control stop between phases (the end of programming
  // leaves Enable A on).
  void Rest() {
    SetEnableA(adapter_, false);
    SetEnableB(adapter_, false);
  }
  void SafeStop() {
    gate_.Close();
    SafeStopAdapter(adapter_);
  }

  // Identifies the chip, erases it, checks it blank and programs the file's bytes.
  void Program(const FileContents& contents, const std::optional<SerialNumber>& serial);
  // Puts the serial number in, verifies everything and programs the lock bits.
  void Finish(const std::optional<SerialNumber>& serial, std::optional<uint64_t> number);

  AddressRange fileRange{};
  uint16_t fileChecksum = 0;

 private:
  bool Fail(ExitCode code, const std::string& message) {
    result_.code = code;
    result_.message = message;
    return false;
  }
  bool Identify();
  bool Prepare(const FileContents& contents, const std::optional<SerialNumber>& serial);
  bool EraseAndCheck();
  bool ProgramBytes(AddressRange range);
  void Phase(const char* name, unsigned bytes) { progress_.Begin(index_, name, bytes); }
  void EndPhase(const std::string& done) {
    progress_.End(index_, done);
    pause_.AtPhaseEnd([this] { Rest(); });
  }
  uint32_t Top() const { return ChipTop(chip_); }

  const GangStation& station_;
  const CliRequest& request_;
  FaultFence fence_;
  GatedPort gate_;
  SetupChoices setup_;
  Adapter adapter_;
  GangProgress& progress_;
  GangPause& pause_;
  PortTicks ticks_;
  size_t index_;
  DeviceType chip_ = DeviceType::AT89C51;
  ChipImage image_;
  ChipResult result_;
  bool programmed_ = false;
};

bool PortWorker::Identify() {
  const Signature signature = ReadSignature(adapter_);
  result_.signature = SignatureText(signature);
  DeviceType chip = DeviceType::AT89C51;
  const std::string refusal =
      AcceptChip(signature, request_.device, request_.force, /*writes=*/true, chip);
  if (!refusal.empty()) return Fail(ExitCode::ChipFailed, "write: " + refusal);
  chip_ = chip;
  result_.chip = ChipName(chip);
  setup_.deviceType = chip;
  setup_.deviceTop = static_cast<int16_t>(Top());
  return true;
}

bool PortWorker::Prepare(const FileContents& contents, const std::optional<SerialNumber>& serial) {
  image_ = ChipImage{};
  if (std::string e = FitToChip(contents, request_.file, chip_, image_); !e.empty()) {
    return Fail(ExitCode::FileError, e);
  }
  if (serial) {
    if (std::string e = CheckSerialPlace(*serial, Top(), image_.given); !e.empty()) {
      return Fail(ExitCode::Usage, e);
    }
  }
  const std::optional<AddressRange> span =
      request_.range ? request_.range : GivenSpan(image_, Top());
  if (!span) return Fail(ExitCode::FileError, request_.file + ": no data to program");
  if (span->last > Top()) {
    return Fail(ExitCode::Usage, "--range " + RangeText(*span) + " is outside the " +
                                     ChipName(chip_) + " (" + RangeText({0, Top()}) + ")");
  }
  fileRange = *span;
  fileChecksum = ByteSum(image_.bytes.data(), fileRange);
  return true;
}

bool PortWorker::EraseAndCheck() {
  if (request_.noErase) return true;
  Phase("erase", Top() + 1);
  EraseChip(adapter_);
  EndPhase("chip erased");
  Phase("blank", Top() + 1);
  const BlankResult blank = BlankCheck(adapter_, ticks_, 0, Address16(Top()));
  const auto next = static_cast<uint32_t>(blank.next);
  EndPhase(blank.blank ? DoneText(next, "blank")
                       : DoneText(next - 1, "blank", "not blank at", next - 1));
  if (blank.blank) return true;
  return Fail(ExitCode::ChipFailed, "write: the chip is not blank after the erase, at " +
                                        Hex(static_cast<uint16_t>(blank.next - 1), 4) +
                                        "; nothing programmed");
}

bool PortWorker::ProgramBytes(AddressRange range) {
  Phase("program", range.last - range.first + 1);
  const int16_t failed = ProgramRange(adapter_, image_.bytes, ticks_, Address16(range.first),
                                      Address16(range.last), Address16(range.first));
  if (failed > setup_.deviceTop) {
    EndPhase(DoneText(GivenCount(image_, range), "programmed"));
    return true;
  }
  const auto at = static_cast<uint32_t>(failed);
  const unsigned before = at == range.first ? 0 : GivenCount(image_, {range.first, at - 1});
  EndPhase(DoneText(before, "programmed", "stopped at", at));
  return Fail(ExitCode::ChipFailed, "write: the byte at " + Hex(static_cast<uint16_t>(failed), 4) +
                                        " (" + Hex(image_.bytes[static_cast<size_t>(failed)], 2) +
                                        ") did not program; programming stopped there");
}

void PortWorker::Program(const FileContents& contents, const std::optional<SerialNumber>& serial) {
  result_ = ChipResult{};
  result_.started = SteadySeconds();
  programmed_ = false;
  ResetAdapter(adapter_);
  programmed_ =
      Identify() && Prepare(contents, serial) && EraseAndCheck() && ProgramBytes(fileRange);
  result_.seconds = SteadySeconds() - result_.started;
}

void PortWorker::Finish(const std::optional<SerialNumber>& serial, std::optional<uint64_t> number) {
  AddressRange checked = fileRange;
  bool ok = true;
  if (serial && number) {
    PlaceSerial(*serial, *number, image_.bytes);
    result_.serial = number;
    const AddressRange place{serial->address, serial->address + serial->bytes - 1};
    ok = ProgramBytes(place);
    checked = {std::min(checked.first, place.first), std::max(checked.last, place.last)};
  }
  if (ok) {
    const unsigned bytes = checked.last - checked.first + 1;
    Phase("verify", bytes);
    const int16_t differs = CompareRange(adapter_, image_.bytes, ticks_, Address16(checked.first),
                                         Address16(checked.last), Address16(checked.first));
    const auto at = static_cast<uint32_t>(differs);
    EndPhase(differs > setup_.deviceTop
                 ? DoneText(bytes, "compared")
                 : DoneText(at - checked.first + 1, "compared", "differs at", at));
    if (differs <= setup_.deviceTop) {
      DataBuffer byte{};
      NoTicks none;
      ReadRange(adapter_, byte, none, differs, differs, 0);
      result_.difference = LogDifference{static_cast<uint32_t>(differs),
                                         image_.bytes[static_cast<size_t>(differs)], byte[0]};
      ok = Fail(ExitCode::ChipFailed,
                "write: verify error at " + Hex(static_cast<uint16_t>(differs), 4));
    }
  }
  if (ok && request_.lockLevel > 0) ProgramLockBits(adapter_, request_.lockLevel);
  if (ok) {
    result_.message = "write: " + std::to_string(GivenCount(image_, fileRange)) +
                      " bytes programmed " + RangeText(fileRange) + ", verify ok";
    if (number) result_.message += ", serial " + std::to_string(*number);
    if (request_.lockLevel > 0) {
      result_.message += ", lock bits 1 to " + std::to_string(request_.lockLevel);
    }
  }
  result_.seconds = SteadySeconds() - result_.started;
}

// Runs `work(worker)` on every port `chosen` takes at once, each on its own thread.
template <typename Chosen, typename Work>
void OnEveryPort(std::vector<std::unique_ptr<PortWorker>>& workers, GangPause& pause, Chosen chosen,
                 Work work) {
  std::vector<PortWorker*> ports;
  for (auto& worker : workers) {
    if (chosen(*worker)) ports.push_back(worker.get());
  }
  pause.Start(ports.size());
  std::vector<std::thread> threads;
  for (PortWorker* port : ports) {
    threads.emplace_back([&work, &pause, port] {
      work(*port);
      pause.Done();
    });
  }
  for (std::thread& thread : threads) thread.join();
}

struct PortTally {
  unsigned good = 0;
  unsigned bad = 0;
  double seconds = 0;
};

class GangWrite {
 public:
  GangWrite(const CliRequest& request, const ProductionOptions& production,
            const std::vector<GangStation>& stations, const JobStreams& streams,
            const ReadAnswer& readAnswer, TraceFile* trace)
      : request_(request),
        production_(production),
        streams_(streams),
        readAnswer_(readAnswer),
        progress_(streams, StationNames(stations), request.quiet || request.json),
        tallies_(stations.size()),
        trace_(trace),
        logErrors_(stations.size()),
        numbers_(production.serial ? production.serial->first : 0) {
    for (size_t i = 0; i < stations.size(); ++i) {
      workers_.push_back(std::make_unique<PortWorker>(stations[i], i, request, progress_, pause_));
    }
  }

  int Run();

 private:
  int Setup();
  void TellWriteTime(const ChipImage& image, DeviceType chip);
  void Arm();
  void Disarm();
  bool Round();
  void PauseIfAsked();
  void Note(PortWorker& worker, size_t port);
  void Log(const PortWorker& worker);
  JobReport Report(const PortWorker& worker) const;
  void Summary();
  int Fail(ExitCode code, const std::string& message) {
    streams_.err("r5x: " + message + "\n");
    return ToInt(code);
  }
  void Say(const std::string& text) {
    if (!request_.quiet) streams_.out(text);
  }

  const CliRequest& request_;
  const ProductionOptions& production_;
  const JobStreams& streams_;
  const ReadAnswer& readAnswer_;
  GangProgress progress_;
  GangPause pause_;
  std::vector<std::unique_ptr<PortWorker>> workers_;
  std::vector<PortTally> tallies_;
  TraceFile* trace_;
  std::unique_ptr<FaultStop> faultStop_;
  std::unique_ptr<ChipLog> log_;
  std::vector<std::string> logErrors_;  // each port's, told with its chip
  FileContents contents_;
  SerialNumbers numbers_;
  int firstFailure_ = 0;
};

// Everything that can be refused is refused before an adapter is touched.
int GangWrite::Setup() {
  if (std::string e = ReadChipFile(request_.file, request_.format, contents_); !e.empty()) {
    return Fail(ExitCode::FileError, e);
  }
  // Without --device each chip's signature decides its size; a number that fits no chip
  // or lies over the file is refused here all the same.
  const DeviceType chip = request_.device.value_or(DeviceType::AT89C52);
  ChipImage image;
  if (std::string e = FitToChip(contents_, request_.file, chip, image); !e.empty()) {
    if (request_.device) return Fail(ExitCode::FileError, e);
  } else {
    if (production_.serial) {
      const std::string e = CheckSerialPlace(*production_.serial, ChipTop(chip), image.given);
      if (!e.empty()) return Fail(ExitCode::Usage, e);
    }
    TellWriteTime(image, chip);
  }
  if (!production_.logPath.empty()) {
    std::string error;
    log_ = ChipLog::Open(production_.logPath, error);
    if (!log_) return Fail(ExitCode::FileError, error);
  }
  return 0;
}

// How long each round will take: every port programs at once. The chip the file fits gives
// the range; the waits are the same for either chip.
void GangWrite::TellWriteTime(const ChipImage& image, DeviceType chip) {
  if (request_.quiet || request_.json) return;
  const std::optional<AddressRange> span =
      request_.range ? request_.range : GivenSpan(image, ChipTop(chip));
  if (!span || span->last > ChipTop(chip)) return;  // refused later, on each port
  const unsigned serialBytes = production_.serial ? production_.serial->bytes : 0;
  streams_.err(WriteTimeLine(image, *span, request_, serialBytes));
}

// One port's chip as --json tells it.
JobReport GangWrite::Report(const PortWorker& worker) const {
  const ChipResult& result = worker.result();
  JobReport report;
  report.port = worker.name();
  report.command = CliCommand::Write;
  report.chip = result.chip;
  report.signature = result.signature;
  if (!result.chip.empty()) {
    report.range = worker.fileRange;
    report.bytes = worker.fileRange.last - worker.fileRange.first + 1;
  }
  if (result.difference) {
    const LogDifference& d = *result.difference;
    report.differences.push_back({d.address, d.file, d.chip});
  }
  report.seconds = result.seconds;
  report.ok = result.Ok();
  report.message = result.message;
  return report;
}

// Counts and tells one port's chip.
void GangWrite::Note(PortWorker& worker, size_t port) {
  const ChipResult& result = worker.result();
  PortTally& tally = tallies_[port];
  (result.Ok() ? tally.good : tally.bad) += 1;
  tally.seconds += result.seconds;
  if (!result.Ok() && firstFailure_ == 0) firstFailure_ = ToInt(result.code);
  const std::string line =
      worker.name() + ": " + result.message + ", " + SecondsText(result.seconds) + "\n";
  if (result.Ok()) {
    if (!request_.json) Say(line);
  } else {
    streams_.err(line);
  }
  if (request_.json) streams_.out(ReportJson(Report(worker)));
  if (!logErrors_[port].empty()) streams_.err("r5x: " + logErrors_[port] + "\n");
}

// Logs a chip as it ends, on its port's thread, so that a batch cut short still tells
// every chip that had ended.
void GangWrite::Log(const PortWorker& worker) {
  const ChipResult& result = worker.result();
  logErrors_[worker.index()].clear();
  if (!log_) return;
  ChipRecord record;
  record.time = std::chrono::system_clock::now();
  record.port = worker.name();
  record.signature = result.signature;
  record.file = request_.file;
  record.fileChecksum = worker.fileChecksum;
  record.serial = result.Ok() ? result.serial : std::nullopt;
  record.ok = result.Ok();
  record.message = result.Ok() ? "" : result.message;
  record.difference = result.difference;
  record.seconds = result.seconds;
  logErrors_[worker.index()] = log_->Append(record);
}

// One chip on every port. False when the serial numbers are used up before it.
bool GangWrite::Round() {
  const std::optional<SerialNumber>& serial = production_.serial;
  if (serial) {
    const uint64_t largest = numbers_.LargestOfNext(workers_.size());
    if (!SerialFits(*serial, largest)) {
      streams_.err("r5x: the serial numbers are used up: " + std::to_string(largest) +
                   " does not fit in " + std::to_string(serial->bytes) +
                   " byte(s); nothing programmed\n");
      if (firstFailure_ == 0) firstFailure_ = ToInt(ExitCode::Usage);
      return false;
    }
  }
  const auto every = [](const PortWorker&) { return true; };
  OnEveryPort(workers_, pause_, every, [this](PortWorker& worker) {
    worker.Program(contents_, production_.serial);
    if (!worker.programmed()) Log(worker);
  });
  PauseIfAsked();  // every adapter is idle between programming and verifying
  // The numbers go to the chips that programmed, in port order.
  std::vector<std::optional<uint64_t>> numbers(workers_.size());
  for (size_t i = 0; i < workers_.size(); ++i) {
    if (serial && workers_[i]->programmed()) numbers[i] = numbers_.Take();
  }
  const auto programmed = [](const PortWorker& worker) { return worker.programmed(); };
  OnEveryPort(workers_, pause_, programmed, [this, &numbers](PortWorker& worker) {
    worker.Finish(production_.serial, numbers[worker.index()]);
    Log(worker);
  });
  for (auto& worker : workers_) worker->Idle();  // voltage off while the chips change
  PauseIfAsked();
  progress_.Erase();
  for (size_t i = 0; i < workers_.size(); ++i) {
    if (numbers[i] && !workers_[i]->result().Ok()) numbers_.GiveBack(*numbers[i]);
    Note(*workers_[i], i);
  }
  return true;
}

// A job-control stop that came while the ports ran, taken with every port's thread ended.
void GangWrite::PauseIfAsked() {
  if (!StopDeferred()) return;
  for (auto& worker : workers_) worker->Rest();
  TakeDeferredStop();
}

void GangWrite::Summary() {
  std::string text = "summary:\n";
  for (size_t i = 0; i < workers_.size(); ++i) {
    const PortTally& t = tallies_[i];
    const unsigned chips = t.good + t.bad;
    text += "  " + workers_[i]->name() + ": " + std::to_string(t.good) + " good, " +
            std::to_string(t.bad) + " bad";
    if (chips > 0) text += ", " + SecondsText(t.seconds / chips) + " per chip";
    text += "\n";
  }
  // With --json standard output holds only the chips' objects.
  if (request_.quiet) return;
  (request_.json ? streams_.err : streams_.out)(text);
}

int GangWrite::Run() {
  if (int code = Setup(); code != 0) return code;
  Arm();
  for (auto& worker : workers_) worker->Reset();
  for (bool more = true; more;) {
    more = Round() && production_.repeat;
    if (!more) break;
    streams_.err(std::string("\a") + kNextChipPrompt + "\n");
    const std::optional<std::string> answer = readAnswer_();
    more = answer && *answer != "q" && *answer != "Q";
  }
  if (production_.repeat) Summary();
  Disarm();
  return firstFailure_;
}

// What a signal does to the job from here on: a stop signal makes every adapter safe, a
// fault switches every one off with plain port writes (each port's thread held off
// first), and a job-control stop takes the bar off the terminal until the job goes on.
void GangWrite::Arm() {
  SetExitAction(ExitStage::Adapter, [this] {
    for (auto& worker : workers_) worker->SafeStop();
  });
  SetExitAction(ExitStage::Terminal, [this] {
    streams_.err(
        "\nr5x: write stopped by a signal; every adapter was made safe "
        "(programming voltage off)\n");
  });
  SetPauseActions(
      PauseStage::Terminal, [this] { progress_.Hide(); }, [this] { progress_.Show(); });
  std::vector<FaultStopPort> ports;
  const bool named = workers_.size() > 1;  // as the trace names the ports
  for (auto& worker : workers_) {
    const GangStation& station = worker->station();
    if (station.plainPort == nullptr) return;
    ports.push_back(
        {worker->adapter(), *station.plainPort, &worker->fence(), named ? station.name + " " : ""});
  }
  faultStop_ = std::make_unique<FaultStop>(ports, trace_);
}

void GangWrite::Disarm() {
  faultStop_.reset();
  SetPauseActions(PauseStage::Terminal, nullptr, nullptr);
  SetExitAction(ExitStage::Terminal, nullptr);
  SetExitAction(ExitStage::Adapter, nullptr);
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
      SerialNumber serial;
      if (std::string e = ParseSerialNumber(value, serial); !e.empty()) return e;
      options.serial = serial;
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
  return "";
}

int RunGangWrite(const CliRequest& request, const ProductionOptions& production,
                 const std::vector<GangStation>& stations, const JobStreams& streams,
                 const ReadAnswer& readAnswer, TraceFile* trace) {
  GangWrite job(request, production, stations, streams, readAnswer, trace);
  return job.Run();
}

std::vector<std::string> StationNames(const std::vector<GangStation>& stations) {
  std::vector<std::string> names;
  for (const GangStation& station : stations) names.push_back(station.name);
  return names;
}

}  // namespace r5x
