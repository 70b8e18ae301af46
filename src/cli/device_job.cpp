#include "cli/device_job.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "adapter/adapter.h"
#include "adapter/device_access.h"
#include "adapter/fault_stop.h"
#include "adapter/latch.h"
#include "adapter/signals.h"
#include "cli/chip_file.h"
#include "cli/exit_codes.h"
#include "cli/file_output.h"
#include "cli/file_place.h"
#include "cli/firmware_hash.h"
#include "cli/progress_bar.h"
#include "cli/report.h"
#include "cli/signature.h"
#include "cli/write_engine.h"
#include "host/process.h"
#include "port/trace_file.h"

namespace r5x {

namespace {
// Passes the operation's progress on to the bar and keeps how far it has got, for the line
// of a phase that a stop signal cuts short.
class PhaseCount : public TickSink {
 public:
  explicit PhaseCount(JobProgress& bar) : bar_(bar) {}
  void Tick() override { bar_.Tick(); }
  void Progress(unsigned done) override {
    done_ = done;
    bar_.Progress(done);
  }
  unsigned done() const { return done_; }
  void Restart() { done_ = 0; }

 private:
  JobProgress& bar_;
  unsigned done_ = 0;
};
}  // namespace

unsigned WriteWaitMs(unsigned delayMs, unsigned programmed, unsigned skipped, bool erase,
                     int lockLevel) {
  const unsigned d = delayMs;
  unsigned ms = ProgramRangeWaitMs(d, programmed, skipped) + CompareRangeWaitMs(d);
  if (erase) ms += EraseChipWaitMs(d) + BlankCheckWaitMs(d);
  // Without the erase the chip is read before and after: the bytes the file does not give
  // must not change.
  if (!erase) ms += 2 * ReadRangeWaitMs(d);
  if (lockLevel > 0) ms += LockBitsWaitMs(d, lockLevel);
  if (lockLevel >= 2) ms += ReadRangeWaitMs(d);  // the byte that proves lock bit 2
  return ms;
}

std::string AboutText(unsigned ms) {
  if (ms < 9'950) {
    char text[16];
    std::snprintf(text, sizeof text, "%.1f s", ms / 1000.0);
    return text;
  }
  const unsigned s = (ms + 500) / 1000;
  if (s < 60) return std::to_string(s) + " s";
  return std::to_string(s / 60) + " min " + std::to_string(s % 60) + " s";
}

std::string WriteTimeLine(const ChipImage& image, AddressRange range, const CliRequest& request,
                          unsigned serialBytes) {
  const unsigned bytes = range.last - range.first + 1;
  unsigned programmed = 0;
  for (uint32_t a = range.first; a <= range.last; ++a) {
    programmed += image.bytes[a] != 0xFF ? 1 : 0;
  }
  unsigned ms = WriteWaitMs(request.delayMs, programmed, bytes - programmed, !request.noErase,
                            request.lockLevel);
  if (serialBytes > 0) ms += ProgramRangeWaitMs(request.delayMs, serialBytes, 0);
  const std::string serial =
      serialBytes > 0 ? " and the " + std::to_string(serialBytes) + "-byte serial number" : "";
  return "write: " + std::to_string(GivenCount(image, range)) + " bytes to program in " +
         RangeText(range) + serial + ", about " + AboutText(ms) + " at --delay " +
         std::to_string(request.delayMs) + "\n";
}

// The data lines that read 1 in every byte of `bytes` and of the signature, named ("P0.1
// and P0.4"); "" when each read 0 somewhere. A line stuck high there would read the same.
std::string LinesNeverLow(const Signature& signature, std::span<const uint8_t> bytes) {
  unsigned low = 0;
  for (const uint8_t b : signature) low |= ~b & 0xFFu;
  for (const uint8_t b : bytes) low |= ~b & 0xFFu;
  std::vector<std::string> lines;
  for (unsigned bit = 0; bit < 8; ++bit) {
    if ((low & (1u << bit)) == 0) lines.push_back("P0." + std::to_string(bit));
  }
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    text += (i == 0 ? "" : i + 1 == lines.size() ? " and " : ", ") + lines[i];
  }
  return text;
}

// What a reading job cannot tell from its bytes: a chip with lock bit 2 reads FF
// throughout, as a blank one does, and a data line stuck high reads as the 1 it gives.
std::string ReadingNotes(const Signature& signature, std::span<const uint8_t> bytes,
                         bool lockNote) {
  std::string notes;
  if (lockNote)
    notes += "\nnote: a programmed chip with lock bit 2 set reads the same (FF throughout)";
  if (const std::string lines = LinesNeverLow(signature, bytes); !lines.empty()) {
    notes += "\nnote: " + lines + " read 1 in every byte, as a line stuck high would; `r5x " +
             "check --empty-socket` proves the data path";
  }
  return notes;
}

std::string EraseAllLine(AddressRange range, const CliRequest& request, uint32_t top) {
  const std::string lost = LostText(range, top);
  if (!request.eraseAll || !request.range || lost.empty()) return "";
  return "write: the whole chip is erased: " + lost + " are lost (--erase-all)\n";
}

// `alone`: the only job of the process, which makes the adapter safe on a stop signal and
// takes a job-control stop between its phases; in a gang the gang does both. A write is
// the write engine's, shown through this job's phase lines.
class DeviceJob : private WriteFront {
 public:
  DeviceJob(const CliRequest& request, const Station& hardware, const JobStreams& streams,
            JobPresenter& presenter, JobProgress& progress, bool alone)
      : request_(request),
        streams_(streams),
        presenter_(presenter),
        adapter_(hardware.port, hardware.delay, setup_),
        bar_(progress),
        counted_(progress),
        base_(hardware.base),
        where_(hardware.where),
        plainPort_(hardware.plainPort),
        trace_(hardware.trace),
        alone_(alone),
        settle_(hardware.settle),
        engine_(adapter_, setup_, *this, request, /*blankBarOverRange=*/true) {
    setup_.programDelayMs = request.delayMs;
    adapter_.Configure(setup_);
    report_.command = request.command;
    report_.port = hardware.name;
    report_.where = hardware.where;
    report_.file = request.file;
  }

  // The job, then its record: with --json its object, once the run is written out.
  int Run() { return Conclude(RunSteps()); }
  // The job up to its verdict, without its record: a gang's port, whose record waits for
  // the station's run to be written out on the gang's main thread.
  int RunSteps();
  // The job's record after its steps ended with `code`: the station's run written out
  // (a failure there fails the job), then with --json its object; the job's exit code.
  int Conclude(int code);
  void SafeStop() { SafeStopAdapter(adapter_); }
  const Adapter& adapter() const { return adapter_; }

 private:
  bool Writes() const {
    return request_.command == CliCommand::Erase || request_.command == CliCommand::Write ||
           request_.command == CliCommand::Lock;
  }
  bool NeedsFile() const {
    return request_.command == CliCommand::Verify || request_.command == CliCommand::Write;
  }

  int ReadFile();
  int PlaceFile();
  int Identify();
  int IdentifyForWrite();
  int CheckIdentity(const ChipIdentity& found);
  int ChooseRange();
  int RunCommand();
  int Id();
  int Blank();
  int Erase();
  bool EraseAndCheck();
  int Read();
  int Verify();
  int Write();
  void TellWriteTime();
  int Lock();

  // The write engine's phases, as this job's own.
  TickSink& Ticks() override { return counted_; }
  void Begin(WritePhase phase, unsigned bytes, uint32_t first, const char* what) override {
    Phase(WritePhaseName(phase), bytes, first, what);
  }
  void End(const std::string& done) override { EndPhase(done); }
  void Locking(bool underWay) override { phase_ = underWay ? "lock" : ""; }

  void RegisterStop();
  void UseChip(DeviceType chip);
  // A phase through `bytes` addresses from `first`; `what` names what it does to each
  // ("programmed"), for its line.
  void Phase(const char* name, unsigned bytes, uint32_t first = 0, const char* what = "");
  // What the phase in progress had done when a stop signal came.
  std::string StoppedText() const;
  JobReport StoppedReport() const;
  // The file's bytes from `first` up to `at`, not including it.
  unsigned GivenBefore(uint32_t first, uint32_t at) const {
    return at == first ? 0 : GivenCount(image_, {first, at - 1});
  }
  // Between phases the adapter is idle: a job-control stop that came during the phase
  // is taken here.
  // The trace is written out here too, where waiting for its reader is safe.
  void EndPhase(const std::string& done) {
    bar_.End(done);
    phase_ = "";
    if (!alone_) return;
    if (trace_ != nullptr) {
      // A reader that has not taken everything is waited for with the socket unpowered.
      if (trace_->WriteOutNow() && trace_->Holding()) IdleAdapter(adapter_);
      trace_->Flush();
      StopIfRequested();  // one that came while the trace waited for its reader
    }
    if (!StopDeferred()) return;
    IdleAdapter(adapter_);  // a read leaves Enable B on, a programming run Enable A
    TakeDeferredStop();
  }
  int Succeed(const std::string& message);
  int Fail(ExitCode code, const std::string& message, const std::string& details = "");
  // The job's result, its verdict given to the presenter when `shown`.
  int Finish(ExitCode code, const JobVerdict& verdict, bool shown);
  std::string OnWhere(const std::string& text) const;
  double Elapsed() const { return SteadySeconds() - started_; }
  AddressRange Range() const { return *report_.range; }
  uint32_t LastAddress() const { return ChipOf(chip_).lastAddress; }

  const CliRequest& request_;
  const JobStreams& streams_;
  JobPresenter& presenter_;
  SetupChoices setup_;
  Adapter adapter_;
  JobProgress& bar_;
  PhaseCount counted_;
  uint16_t base_;
  std::string where_;
  bool touched_ = false;  // the adapter was driven: the verdict names what it ran on
  PortIo* plainPort_;
  TraceFile* trace_;
  std::unique_ptr<FaultStop> faultStop_;
  ActionHandle adapterExit_;  // while the adapter is driven (alone_)
  ActionHandle terminalExit_;
  bool alone_;
  std::function<std::string()> settle_;  // see Station::settle
  bool reported_ = false;                // the job came to its result (Finish)
  double started_ = SteadySeconds();
  DeviceType chip_ = DeviceType::AT89C51;
  bool chipKnown_ = false;
  FileContents contents_;
  PlacedFile placed_;
  const ChipImage& image_ = placed_.image;
  JobReport report_;
  Signature signature_{};
  std::string phase_;  // the phase in progress, for the stop message
  uint32_t phaseFirst_ = 0;
  std::string phaseWhat_;
  WriteEngine engine_;
};

void DeviceJob::UseChip(DeviceType chip) {
  chip_ = chip;
  chipKnown_ = true;
  setup_.deviceType = chip;
  setup_.deviceTop = static_cast<int16_t>(ChipOf(chip).lastAddress);
  adapter_.Configure(setup_);
  report_.chip = ChipName(chip);
}

void DeviceJob::Phase(const char* name, unsigned bytes, uint32_t first, const char* what) {
  phase_ = name;
  phaseFirst_ = first;
  phaseWhat_ = what;
  counted_.Restart();
  bar_.Begin(name, bytes);
}

// The --json object of a job a stop signal cut short: what it had come to, "stopped".
JobReport DeviceJob::StoppedReport() const {
  JobReport report = report_;
  report.record = "stopped";
  report.ok = false;
  report.exitCode = 128 + StopSignal();
  report.seconds = Elapsed();
  if (phase_ == "program") report.bytes = GivenBefore(phaseFirst_, phaseFirst_ + counted_.done());
  report.message = CommandName(request_.command) + ": stopped by " + SignalName(StopSignal()) +
                   (phase_.empty() ? "" : " during " + phase_) + "; the adapter was made safe";
  return report;
}

std::string DeviceJob::StoppedText() const {
  if (phase_ == "erase") return "the erase did not end";
  const unsigned done = counted_.done();
  const uint32_t at = phaseFirst_ + done;
  // The bytes before the one in progress; the file's own count, as the result line has it.
  const unsigned count = phase_ == "program" ? GivenBefore(phaseFirst_, at) : done;
  return DoneText(count, phaseWhat_, "stopped at", at);
}

int DeviceJob::Finish(ExitCode code, const JobVerdict& verdict, bool shown) {
  report_.seconds = Elapsed();
  report_.ok = code == ExitCode::Ok;
  report_.exitCode = ToInt(code);
  const bool aboutTheChip = code == ExitCode::Ok || code == ExitCode::ChipFailed;
  if (shown) {
    JobVerdict told = verdict;
    if (aboutTheChip) told.message = OnWhere(told.message);
    presenter_.Verdict(told);
  }
  reported_ = true;
  return ToInt(code);
}

// A verdict on the chip ends its first line with what the job ran on: a job on the
// simulated board must never read as a real chip done.
std::string DeviceJob::OnWhere(const std::string& text) const {
  if (!touched_ || where_.empty()) return text;
  std::string told = text;
  told.insert(std::min(told.find('\n'), told.size()), ", on " + where_);
  return told;
}

int DeviceJob::Succeed(const std::string& message) {
  report_.message = message;
  const bool show = !request_.quiet && !request_.json;
  // `read -` has standard output for the file alone.
  const bool fileOnOut = request_.command == CliCommand::Read && request_.file == "-";
  return Finish(ExitCode::Ok, {false, fileOnOut, message, ""}, show);
}

int DeviceJob::Fail(ExitCode code, const std::string& message, const std::string& details) {
  report_.message = message;
  return Finish(code, {true, true, message, details}, true);
}

// A stop while the file is read (a FIFO that waits for its writer, a pipe that trickles)
// ends the job there, before the adapter is touched; what the stop cut short of the file
// (a record too short) is not its reason.
int DeviceJob::ReadFile() {
  if (!NeedsFile()) return 0;
  ActionHandle stopped;
  if (alone_) {
    stopped = HoldExitAction(ExitStage::Terminal, [this] {
      streams_.err("r5x: " + CommandName(request_.command) + " stopped by " +
                   SignalName(StopSignal()) + " while reading " + ShownName(request_.file) + "\n");
    });
  }
  const std::string e = ReadChipFile(request_.file, request_.format, contents_);
  if (alone_) {
    StopIfRequested();
    stopped.Release();
  }
  return e.empty() ? 0 : Fail(ExitCode::FileError, e);
}

// The file on the chip and the range, refused before the adapter is touched when the
// chip is known from --device.
int DeviceJob::PlaceFile() {
  if (!NeedsFile()) return 0;
  if (request_.command == CliCommand::Write) {
    if (!engine_.Fit(contents_, chip_))
      return Fail(engine_.result().code, engine_.result().message);
    placed_ = engine_.placed();
    return 0;
  }
  if (const PlaceRefusal refusal = r5x::PlaceFile(request_, contents_, chip_, placed_)) {
    return Fail(refusal.code, refusal.message);
  }
  return 0;
}

// Every job reads the signature first, the reading ones too: an empty socket reads as
// erased, so a blank check or a verify without it would pass with no chip there.
int DeviceJob::Identify() {
  if (request_.command == CliCommand::Write) return IdentifyForWrite();
  signature_ = ReadSignature(adapter_);
  report_.signature = SignatureText(signature_);
  const ChipIdentity found = IdentifyChip(signature_);
  if (found.kind == ChipKind::Programmable || found.kind == ChipKind::FiveVolt) {
    report_.chip = ChipName(found.type);
  }
  if (request_.command == CliCommand::Id) return CheckIdentity(found);
  DeviceType chip = DeviceType::AT89C51;
  const std::string refusal =
      AcceptChip(signature_, request_.device, request_.force, Writes(), chip, request_.simulated);
  if (!refusal.empty()) {
    return Fail(ExitCode::ChipFailed, CommandName(request_.command) + ": " + refusal);
  }
  UseChip(chip);
  return 0;
}

int DeviceJob::IdentifyForWrite() {
  const bool accepted = engine_.Identify();
  const WriteResult& result = engine_.result();
  signature_ = result.signature;
  report_.signature = SignatureText(signature_);
  const ChipKind kind = result.identity.kind;
  if (kind == ChipKind::Programmable || kind == ChipKind::FiveVolt) {
    report_.chip = ChipName(result.identity.type);
  }
  if (!accepted) return Fail(result.code, result.message);
  UseChip(*result.chip);
  return 0;
}

// `id` names whatever answers; with --device it also fails when that is another chip, and
// --force has nothing to go on to.
int DeviceJob::CheckIdentity(const ChipIdentity& found) {
  const bool known = found.kind == ChipKind::Programmable || found.kind == ChipKind::FiveVolt;
  if (!request_.device || (known && found.type == *request_.device)) return 0;
  const bool empty = found.kind == ChipKind::Empty;
  return Fail(ExitCode::ChipFailed,
              "id: expected an " + ChipName(*request_.device) + " (--device), found " +
                  (empty ? "" : "an ") + DescribeChip(found) + ", signature " +
                  SignatureText(signature_) + (empty ? std::string("; ") + kCheckSeated : ""));
}

int DeviceJob::ChooseRange() {
  const CliCommand c = request_.command;
  if (c == CliCommand::Id || c == CliCommand::Erase || c == CliCommand::Lock) return 0;
  if (NeedsFile()) {
    report_.range = placed_.range;
  } else {
    const std::optional<AddressRange> range = request_.range;
    if (range && range->last > LastAddress()) {
      return Fail(ExitCode::Usage, "--range " + RangeText(*range) + " is outside the " +
                                       ChipName(chip_) + " (" + RangeText({0, LastAddress()}) +
                                       ")");
    }
    report_.range = range.value_or(AddressRange{0, LastAddress()});
  }
  report_.bytes = Range().last - Range().first + 1;
  if (NeedsFile() && !request_.quiet && !request_.json) {
    presenter_.FormatLine(PlacedText(request_.file, contents_, placed_, LastAddress()));
  }
  return 0;
}

int DeviceJob::Id() {
  const ChipIdentity found = IdentifyChip(signature_);
  const bool known = found.kind == ChipKind::Programmable || found.kind == ChipKind::FiveVolt;
  const std::string line = IdentityLine(signature_);
  if (found.kind == ChipKind::Empty) {
    return Fail(ExitCode::ChipFailed, "id: " + line + "; " + kCheckSeated);
  }
  if (!known) return Fail(ExitCode::ChipFailed, "id: " + line);
  return Succeed(line);
}

int DeviceJob::Blank() {
  Phase("blank", LastAddress() + 1, 0, "blank");
  const BlankResult result = BlankCheck(adapter_, counted_, 0, LastAddress());
  EndPhase(BlankDoneText(result));
  if (result.blank) {
    return Succeed("blank: " + RangeText(Range()) + " blank, " + SecondsText(Elapsed()) +
                   ReadingNotes(signature_, {}, /*lockNote=*/true));
  }
  const uint32_t address = result.next - 1;
  DataBuffer byte{};
  NoTicks none;
  ReadRange(adapter_, byte, none, address, address, 0);
  report_.differences.push_back({address, 0xFF, byte[0]});
  return Fail(ExitCode::ChipFailed, "blank: not blank at " +
                                        Hex(static_cast<uint16_t>(address), 4) + " (byte " +
                                        Hex(byte[0], 2) + ")");
}

// The erase is checked: a chip that did not erase (no programming voltage, a worn chip)
// must not be told erased. Lock bit 2 makes every byte read FF, so a blank check after
// the erase proves it only for a chip that read other than FF before (an erase sets no
// lock bit). A chip that read FF throughout may be locked and not erased: one byte is
// then programmed and read back, which no lock bit allows, and the chip erased again.
int DeviceJob::Erase() {
  Phase("blank", LastAddress() + 1, 0, "blank");
  const BlankResult before = BlankCheck(adapter_, counted_, 0, LastAddress());
  EndPhase(BlankDoneText(before) + " before the erase");
  if (!EraseAndCheck()) return ToInt(ExitCode::ChipFailed);
  if (!before.blank) return Succeed("erase: chip erased, " + SecondsText(Elapsed()));
  DataBuffer probe{};
  probe.fill(0xFF);
  probe[0] = 0x00;
  Phase("program", 1, 0, "programmed");
  const bool programs = !ProgramRange(adapter_, probe, counted_, 0, 0, 0);
  EndPhase(DoneText(programs ? 1 : 0, "programmed"));
  if (!programs) {
    return Fail(ExitCode::ChipFailed,
                "erase: not proven erased: the chip read FF before and after the erase, as "
                "lock bit 2 also makes it read, and 0000 did not program after it (a lock bit "
                "still set, or no programming voltage)");
  }
  if (!EraseAndCheck()) return ToInt(ExitCode::ChipFailed);
  return Succeed("erase: chip erased, no lock bit left (0000 programmed and erased again), " +
                 SecondsText(Elapsed()));
}

bool DeviceJob::EraseAndCheck() {
  Phase("erase", LastAddress() + 1);
  EraseChip(adapter_);
  EndPhase("erase pulse applied");
  Phase("blank", LastAddress() + 1, 0, "blank");
  const BlankResult blank = BlankCheck(adapter_, counted_, 0, LastAddress());
  EndPhase(BlankDoneText(blank));
  if (blank.blank) return true;
  Fail(ExitCode::ChipFailed, NotBlankAfterEraseText("erase", blank.next - 1));
  return false;
}

int DeviceJob::Read() {
  DataBuffer chip{};
  chip.fill(0xFF);
  const AddressRange r = Range();
  Phase("read", report_.bytes, r.first, "read");
  ReadRange(adapter_, chip, counted_, r.first, r.last, r.first);
  EndPhase(DoneText(report_.bytes, "read"));
  const FileFormat format = request_.format.value_or(FormatForName(request_.file));
  const std::span<const uint8_t> bytes(chip.data() + r.first, report_.bytes);
  const std::string content = FormatFile(format, bytes, r.first);
  const bool out = request_.file == "-";
  // A standard output closed at the start takes the bytes and keeps none of them.
  if (out && streams_.outClosed) {
    return Fail(ExitCode::FileError, "read: " + std::string(kOutputClosed) + "; the " +
                                         std::to_string(report_.bytes) +
                                         " bytes read were not written");
  }
  if (std::string e = out ? WriteStandardOutput(content) : ReplaceFile(request_.file, content);
      !e.empty()) {
    return Fail(ExitCode::FileError, "read: " + e);
  }
  const uint16_t sum = ByteSum(chip.data(), r);
  report_.checksums = Checksums{sum, sum};
  const bool allFF = std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0xFF; });
  return Succeed("read: " + std::to_string(report_.bytes) + " bytes " + RangeText(r) + " into " +
                 (out ? "standard output" : ShownName(request_.file)) + " (" + FormatName(format) +
                 "), checksum " + Hex(sum, 4) + ", " + SecondsText(Elapsed()) +
                 (allFF ? ", every byte FF" : "") + ReadingNotes(signature_, bytes, allFF));
}

int DeviceJob::Verify() {
  DataBuffer chip{};
  chip.fill(0xFF);
  const AddressRange r = Range();
  Phase("verify", report_.bytes, r.first, "read");
  ReadRange(adapter_, chip, counted_, r.first, r.last, r.first);
  EndPhase(DoneText(report_.bytes, "read"));
  for (uint32_t a = r.first; a <= r.last; ++a) {
    if (chip[a] != image_.bytes[a]) report_.differences.push_back({a, image_.bytes[a], chip[a]});
  }
  report_.checksums = Checksums{ByteSum(image_.bytes.data(), r), ByteSum(chip.data(), r)};
  report_.fileChecksum = GivenSum(image_, r);
  if (report_.differences.empty()) {
    return Succeed("verify: " + std::to_string(report_.bytes) + " bytes " + RangeText(r) +
                   " match " + ShownName(request_.file) + ", checksum " +
                   Hex(report_.checksums->chip, 4) + ", " + SecondsText(Elapsed()));
  }
  return Fail(
      ExitCode::ChipFailed,
      "verify: " + ShownName(request_.file) + " and the chip differ, " + SecondsText(Elapsed()),
      DifferenceListing(report_, request_.all));
}

int DeviceJob::Write() {
  // The record tells the bytes programmed (none yet), the file's checksum and which
  // firmware.
  const WriteResult& result = engine_.result();
  report_.bytes = 0;
  report_.fileChecksum = result.checksum;
  report_.sha256 = result.sha256;
  TellWriteTime();
  const bool ok = engine_.Program() && engine_.Finish();
  engine_.HashChip(/*readBack=*/false);
  report_.chipSha256 = result.chipSha256;
  report_.bytes = result.bytes;
  RecordWriteEnd(result, report_);
  if (result.widestPulseMs > 1) report_.widestPulseMs = result.widestPulseMs;
  const std::string verified = ProgrammedText(result) + ", verify ok" +
                               ComparedNote(result, request_.noErase) + WidePulseNote(result);
  if (ok) {
    const std::string lock = result.lock ? "\nlock: " + LockVerdictText(*result.lock) : "";
    return Succeed(verified + ", " + SecondsText(Elapsed()) + lock);
  }
  if (result.phase == WritePhase::Lock) {
    return Fail(result.code, verified + ", " + SecondsText(Elapsed()) +
                                 "\nr5x: lock: " + LockVerdictText(*result.lock));
  }
  if (result.phase != WritePhase::Verify) return Fail(result.code, result.message);
  report_.differences.push_back({*result.address, *result.expected, *result.found});
  // The engine's "write: verify error at 0100", and what it knows of the byte.
  const std::string error = result.message.substr(result.message.find("verify error"));
  return Fail(result.code, ProgrammedText(result) + ", " + error + ", " + SecondsText(Elapsed()));
}

// Before the erase: how long the whole write will take at this --delay.
void DeviceJob::TellWriteTime() {
  if (request_.quiet || request_.json) return;
  streams_.err(EraseAllLine(Range(), request_, LastAddress()) +
               WriteTimeLine(image_, Range(), request_));
}

// The chip cannot report its lock bits; lock bit 2 is proven where the chip held data
// before (the first byte not FF then reads FF), and otherwise the verdict says only what
// was done.
int DeviceJob::Lock() {
  phase_ = "lock";
  std::optional<uint32_t> witness;
  BlankResult before{true, 0};
  if (request_.lockLevel >= 2) {
    NoTicks none;
    before = BlankCheck(adapter_, none, 0, LastAddress());
    if (!before.blank) witness = before.next - 1;
  }
  const LockCheck check = LockBitsChecked(adapter_, request_.lockLevel, witness, before.found);
  phase_ = "";
  const std::string verdict = "lock: " + LockVerdictText(check);
  if (check.Checked() && !check.Held()) return Fail(ExitCode::ChipFailed, verdict);
  return Succeed(verdict + ", " + SecondsText(Elapsed()));
}

int DeviceJob::RunCommand() {
  switch (request_.command) {
    case CliCommand::Id:
      return Id();
    case CliCommand::Blank:
      return Blank();
    case CliCommand::Erase:
      return Erase();
    case CliCommand::Read:
      return Read();
    case CliCommand::Verify:
      return Verify();
    case CliCommand::Write:
      return Write();
    case CliCommand::Lock:
      return Lock();
    default:
      return ToInt(ExitCode::Usage);
  }
}

namespace {
// What the settle returns, a line for each file, as one line of a record.
std::string OneLine(const std::string& lines) {
  std::string line;
  for (const char c : lines) line += c == '\n' ? std::string("; ") : std::string(1, c);
  return line;
}
}  // namespace

int DeviceJob::Conclude(int code) {
  // A chip image or trace that could not be written fails the job (exit 3, told by the
  // program's end), and the record says so rather than "ok".
  // A refused job (exit 2) leaves the trace file as it was: nothing is written out.
  if (touched_ && settle_ && code != ToInt(ExitCode::Usage)) {
    const std::string error = OneLine(settle_());
    if (!error.empty()) {
      if (code == 0) code = ToInt(ExitCode::FileError);
      report_.ok = false;
      report_.exitCode = code;
      report_.message += (report_.message.empty() ? "" : "; ") + error;
    }
  }
  if (request_.json && reported_) presenter_.Record(report_);
  return code;
}

int DeviceJob::RunSteps() {
  if (int code = ReadFile(); code != 0) return code;
  if (request_.device) {
    UseChip(*request_.device);
    if (int code = PlaceFile(); code != 0) return code;  // before the adapter is touched
  }
  if (base_ == 0) return Fail(ExitCode::PortError, "no parallel port");
  SetAdapterBase(adapter_, base_);
  touched_ = true;
  if (alone_) RegisterStop();
  ResetAdapter(adapter_);
  int code = Identify();
  if (code == 0 && !request_.device) code = PlaceFile();  // the signature gave the size
  if (code == 0) code = ChooseRange();
  if (code == 0) code = RunCommand();
  ShutdownAdapter(adapter_);
  if (alone_) {
    faultStop_.reset();
    terminalExit_.Release();
    adapterExit_.Release();
  }
  return code;
}

void DeviceJob::RegisterStop() {
  adapterExit_ = HoldExitAction(ExitStage::Adapter, [this] { SafeStopAdapter(adapter_); });
  terminalExit_ = HoldExitAction(ExitStage::Terminal, [this] {
    bar_.End(StoppedText());  // nothing when no phase is under way
    streams_.err(
        "\nr5x: " +
        StoppedSentence(CommandName(request_.command), phase_.empty() ? "" : " during " + phase_) +
        "\n");
    if (request_.json && !reported_) streams_.out(ReportJson(StoppedReport()));
  });
  if (plainPort_ != nullptr) {
    faultStop_ = std::make_unique<FaultStop>(adapter_, *plainPort_, trace_);
  }
}

namespace {
// A job alone tells its lines as the process's own: an error's with "r5x: " in front.
class AlonePresenter : public JobPresenter {
 public:
  explicit AlonePresenter(const JobStreams& streams) : streams_(streams) {}
  void FormatLine(const std::string& line) override { streams_.out(line + "\n"); }
  void Verdict(const JobVerdict& verdict) override {
    (verdict.toErr ? streams_.err : streams_.out)((verdict.failed ? "r5x: " : "") +
                                                  verdict.message + "\n" + verdict.details);
  }
  void Record(const JobReport& report) override { streams_.out(ReportJson(report)); }

 private:
  const JobStreams& streams_;
};
}  // namespace

int RunDeviceJob(const CliRequest& request, const Station& hardware, const JobStreams& streams) {
  ProgressBar bar(streams.err, SteadySeconds, streams.errIsTerminal, request.quiet || request.json);
  AlonePresenter presenter(streams);
  DeviceJob job(request, hardware, streams, presenter, bar, /*alone=*/true);
  // While the job is stopped the bar is off its line.
  const ActionHandle pause = HoldPauseActions(
      PauseStage::Terminal, [&bar] { bar.Hide(); }, [&bar] { bar.Show(); });
  const ActionHandle notice = HoldStopNotice(NoticeStopAfterPhase, &bar);
  return job.Run();
}

PortJob::PortJob(const CliRequest& request, const Station& hardware, const JobStreams& streams,
                 JobPresenter& presenter, JobProgress& progress)
    : job_(std::make_unique<DeviceJob>(request, hardware, streams, presenter, progress,
                                       /*alone=*/false)) {}

PortJob::~PortJob() = default;

int PortJob::Run() { return job_->RunSteps(); }

int PortJob::Conclude(int code) { return job_->Conclude(code); }

void PortJob::SafeStop() { job_->SafeStop(); }

const Adapter& PortJob::adapter() const { return job_->adapter(); }

}  // namespace r5x
