#include "cli/operations.h"

#include <algorithm>
#include <span>

#include "adapter/device_access.h"
#include "adapter/latch.h"
#include "adapter/signals.h"
#include "cli/file_output.h"
#include "cli/progress_bar.h"
#include "host/process.h"
#include "records/setup_choices.h"

namespace r5x {

unsigned GivenBefore(const ChipImage& image, uint32_t first, uint32_t at) {
  return at == first ? 0 : GivenCount(image, {first, at - 1});
}

namespace {

// The data lines that read 1 in the signature and in every one of `bytes`.
uint8_t NeverLow(const Signature& signature, std::span<const uint8_t> bytes) {
  unsigned low = 0;
  for (const uint8_t b : signature) low |= ~b & 0xFFu;
  for (const uint8_t b : bytes) low |= ~b & 0xFFu;
  return static_cast<uint8_t>(~low & 0xFFu);
}

bool Known(const ChipIdentity& identity) {
  return identity.kind == ChipKind::Programmable || identity.kind == ChipKind::FiveVolt;
}

// One command on one adapter, step by step; every step returns false when the operation
// cannot go on, the result saying why.
class Operation {
 public:
  Operation(const CliRequest& request, const OperationPlace& place, Adapter& adapter,
            StationFront& front, OperationResult& result)
      : request_(request),
        place_(place),
        adapter_(adapter),
        front_(front),
        result_(result),
        engine_(adapter_, setup_, front_, request, /*blankBarOverRange=*/true) {
    setup_.programDelayMs = request.delayMs;
    adapter_.Configure(setup_);
  }

  void Run();

 private:
  bool Writes() const { return CommandOf(request_.command).changesChip; }
  bool NeedsFile() const { return CommandOf(request_.command).readsFile; }
  uint32_t LastAddress() const { return ChipOf(result_.chip).lastAddress; }
  AddressRange Range() const { return *result_.record.range; }

  bool ReadFile();
  bool PlaceFile();
  bool Identify();
  bool IdentifyForWrite();
  bool CheckIdentity();
  bool ChooseRange();
  bool Command();
  bool Id();
  bool Blank();
  bool Erase();
  bool EraseAndCheck();
  bool Read();
  bool Verify();
  bool Write();
  bool Lock();
  void UseChip(DeviceType chip);
  bool Fail(ExitCode code, Ending ending, const std::string& reason = "") {
    result_.code = code;
    result_.ending = ending;
    result_.reason = reason;
    return false;
  }

  const CliRequest& request_;
  const OperationPlace& place_;
  Adapter& adapter_;
  StationFront& front_;
  OperationResult& result_;
  SetupChoices setup_;
  FileContents contents_;
  PlacedFile placed_;
  WriteEngine engine_;
};

void Operation::UseChip(DeviceType chip) {
  result_.chip = chip;
  setup_.deviceType = chip;
  setup_.deviceTop = static_cast<int16_t>(ChipOf(chip).lastAddress);
  adapter_.Configure(setup_);
  result_.record.chip = ChipName(chip);
}

// A stop while the file is read (a FIFO that waits for its writer, a pipe that trickles)
// ends the operation there, before the adapter is touched.
bool Operation::ReadFile() {
  if (!NeedsFile()) return true;
  front_.ReadingFile(true);
  const std::string e = ReadChipFile(request_.file, request_.format, contents_);
  front_.ReadingFile(false);
  return e.empty() || Fail(ExitCode::FileError, Ending::Refused, e);
}

// The file on the chip and the range, refused before the adapter is touched when the
// chip is known from --device.
bool Operation::PlaceFile() {
  if (!NeedsFile()) return true;
  if (request_.command == CliCommand::Write) {
    if (!engine_.Fit(contents_, result_.chip)) {
      result_.phase = engine_.result().phase;
      return Fail(engine_.result().code, Ending::Refused, engine_.result().message);
    }
    placed_ = engine_.placed();
    return true;
  }
  if (const PlaceRefusal refusal = r5x::PlaceFile(request_, contents_, result_.chip, placed_)) {
    result_.phase = WritePhase::Fit;
    return Fail(refusal.code, Ending::Refused, refusal.message);
  }
  return true;
}

// Every operation reads the signature first, the reading ones too: an empty socket reads
// as erased, so a blank check or a verify without it would pass with no chip there.
bool Operation::Identify() {
  if (request_.command == CliCommand::Write) return IdentifyForWrite();
  result_.signature = ReadSignature(adapter_);
  result_.record.signature = SignatureText(result_.signature);
  result_.identity = IdentifyChip(result_.signature);
  if (Known(result_.identity)) result_.record.chip = ChipName(result_.identity.type);
  if (request_.command == CliCommand::Id) return CheckIdentity();
  DeviceType chip = DeviceType::AT89C51;
  const std::string refusal = AcceptChip(result_.signature, request_.device, request_.force,
                                         Writes(), chip, request_.simulated);
  if (!refusal.empty()) return Fail(ExitCode::ChipFailed, Ending::ChipRefused, refusal);
  UseChip(chip);
  return true;
}

bool Operation::IdentifyForWrite() {
  const bool accepted = engine_.Identify();
  const WriteResult& written = engine_.result();
  result_.signature = written.signature;
  result_.identity = written.identity;
  result_.record.signature = SignatureText(result_.signature);
  if (Known(written.identity)) result_.record.chip = ChipName(written.identity.type);
  if (!accepted) return Fail(written.code, Ending::Refused, written.message);
  UseChip(*written.chip);
  return true;
}

// `id` names whatever answers; with --device it also fails when that is another chip, and
// --force has nothing to go on to.
bool Operation::CheckIdentity() {
  const ChipIdentity& found = result_.identity;
  if (!request_.device || (Known(found) && found.type == *request_.device)) return true;
  return Fail(ExitCode::ChipFailed, Ending::IdNotTheDevice);
}

bool Operation::ChooseRange() {
  const CliCommand c = request_.command;
  if (c == CliCommand::Id || c == CliCommand::Erase || c == CliCommand::Lock) return true;
  result_.phase = WritePhase::Fit;
  if (NeedsFile()) {
    result_.record.range = placed_.range;
  } else {
    const std::optional<AddressRange> range = request_.range;
    if (range && range->last > LastAddress()) return Fail(ExitCode::Usage, Ending::RangeOutside);
    result_.record.range = range.value_or(AddressRange{0, LastAddress()});
  }
  result_.record.bytes = Range().last - Range().first + 1;
  if (NeedsFile()) front_.FilePlaced(contents_, placed_, LastAddress());
  return true;
}

bool Operation::Id() {
  if (result_.identity.kind == ChipKind::Empty) return Fail(ExitCode::ChipFailed, Ending::IdEmpty);
  return Known(result_.identity) || Fail(ExitCode::ChipFailed, Ending::IdUnknown);
}

bool Operation::Blank() {
  result_.phase = WritePhase::Blank;
  front_.Phase("blank", LastAddress() + 1, 0, "blank");
  const BlankResult result = BlankCheck(adapter_, front_.Ticks(), 0, LastAddress());
  front_.End(BlankDoneText(result));
  result_.highLines = NeverLow(result_.signature, {});
  if (result.blank) return true;
  const uint32_t address = result.next - 1;
  DataBuffer byte{};
  NoTicks none;
  ReadRange(adapter_, byte, none, address, address, 0);
  result_.address = address;
  result_.found = byte[0];
  result_.record.differences.push_back({address, 0xFF, byte[0]});
  return Fail(ExitCode::ChipFailed, Ending::NotBlank);
}

// The erase is checked: a chip that did not erase (no programming voltage, a worn chip)
// must not be told erased. Lock bit 2 makes every byte read FF, so a blank check after
// the erase proves it only for a chip that read other than FF before (an erase sets no
// lock bit). A chip that read FF throughout may be locked and not erased: one byte is
// then programmed and read back, which no lock bit allows, and the chip erased again.
bool Operation::Erase() {
  result_.phase = WritePhase::Blank;
  front_.Phase("blank", LastAddress() + 1, 0, "blank");
  const BlankResult before = BlankCheck(adapter_, front_.Ticks(), 0, LastAddress());
  front_.End(BlankDoneText(before) + " before the erase");
  if (!EraseAndCheck()) return false;
  if (!before.blank) return true;
  DataBuffer probe{};
  probe.fill(0xFF);
  probe[0] = 0x00;
  result_.phase = WritePhase::Program;
  front_.Phase("program", 1, 0, "programmed");
  const bool programs = !ProgramRange(adapter_, probe, front_.Ticks(), 0, 0, 0);
  front_.End(DoneText(programs ? 1 : 0, "programmed"));
  if (!programs) return Fail(ExitCode::ChipFailed, Ending::NotProvenErased);
  result_.probedLockBits = true;
  return EraseAndCheck();
}

bool Operation::EraseAndCheck() {
  result_.phase = WritePhase::Erase;
  front_.Phase("erase", LastAddress() + 1, 0, "");
  EraseChip(adapter_);
  front_.End("erase pulse applied");
  result_.phase = WritePhase::Blank;
  front_.Phase("blank", LastAddress() + 1, 0, "blank");
  const BlankResult blank = BlankCheck(adapter_, front_.Ticks(), 0, LastAddress());
  front_.End(BlankDoneText(blank));
  if (blank.blank) return true;
  result_.address = blank.next - 1;
  return Fail(ExitCode::ChipFailed, Ending::NotBlankAfterErase);
}

bool Operation::Read() {
  DataBuffer chip{};
  chip.fill(0xFF);
  const AddressRange r = Range();
  const unsigned count = result_.record.bytes;
  result_.phase = WritePhase::Read;
  front_.Phase("read", count, r.first, "read");
  ReadRange(adapter_, chip, front_.Ticks(), r.first, r.last, r.first);
  front_.End(DoneText(count, "read"));
  result_.format = request_.format.value_or(FormatForName(request_.file));
  const std::span<const uint8_t> bytes(chip.data() + r.first, count);
  const std::string content = FormatFile(result_.format, bytes, r.first);
  result_.toOutput = request_.file == "-";
  // A standard output closed at the start takes the bytes and keeps none of them.
  if (result_.toOutput && place_.outClosed) return Fail(ExitCode::FileError, Ending::OutputClosed);
  if (std::string e =
          result_.toOutput ? WriteStandardOutput(content) : ReplaceFile(request_.file, content);
      !e.empty()) {
    return Fail(ExitCode::FileError, Ending::NotWritten, e);
  }
  const uint16_t sum = ByteSum(chip.data(), r);
  result_.record.checksums = Checksums{sum, sum};
  result_.highLines = NeverLow(result_.signature, bytes);
  result_.allFF = std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0xFF; });
  return true;
}

bool Operation::Verify() {
  DataBuffer chip{};
  chip.fill(0xFF);
  const AddressRange r = Range();
  const ChipImage& image = placed_.image;
  JobReport& record = result_.record;
  result_.phase = WritePhase::Verify;
  front_.Phase("verify", record.bytes, r.first, "read");
  ReadRange(adapter_, chip, front_.Ticks(), r.first, r.last, r.first);
  front_.End(DoneText(record.bytes, "read"));
  for (uint32_t a = r.first; a <= r.last; ++a) {
    if (chip[a] != image.bytes[a]) record.differences.push_back({a, image.bytes[a], chip[a]});
  }
  record.checksums = Checksums{ByteSum(image.bytes.data(), r), ByteSum(chip.data(), r)};
  record.fileChecksum = GivenSum(image, r);
  return record.differences.empty() || Fail(ExitCode::ChipFailed, Ending::Differs);
}

bool Operation::Write() {
  // The record tells the bytes programmed (none yet), the file's checksum and which
  // firmware.
  const WriteResult& written = engine_.result();
  JobReport& record = result_.record;
  record.bytes = 0;
  record.fileChecksum = written.checksum;
  record.sha256 = written.sha256;
  front_.WriteStarts(placed_, LastAddress());
  const bool ok = engine_.Program() && engine_.Finish();
  engine_.HashChip(/*readBack=*/false);
  record.chipSha256 = written.chipSha256;
  record.bytes = written.bytes;
  RecordWriteEnd(written, record);
  if (written.widestPulseMs > 1) record.widestPulseMs = written.widestPulseMs;
  result_.write = written;
  result_.phase = written.phase;
  if (ok) return true;
  if (written.phase == WritePhase::Verify) {
    record.differences.push_back({*written.address, *written.expected, *written.found});
  }
  return Fail(written.code, Ending::WriteFailed);
}

// The chip cannot report its lock bits; lock bit 2 is proven where the chip held data
// before (the first byte not FF then reads FF), and otherwise the verdict says only what
// was done.
bool Operation::Lock() {
  result_.phase = WritePhase::Lock;
  front_.Locking(true);
  std::optional<uint32_t> witness;
  BlankResult before{true, 0};
  if (request_.lockLevel >= 2) {
    NoTicks none;
    before = BlankCheck(adapter_, none, 0, LastAddress());
    if (!before.blank) witness = before.next - 1;
  }
  result_.lock = LockBitsChecked(adapter_, request_.lockLevel, witness, before.found);
  front_.Locking(false);
  const LockCheck& check = *result_.lock;
  return !check.Checked() || check.Held() || Fail(ExitCode::ChipFailed, Ending::LockNotHeld);
}

bool Operation::Command() {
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
      return Fail(ExitCode::Usage, Ending::Refused, "not a command of the adapter");
  }
}

void Operation::Run() {
  if (!ReadFile()) return;
  if (request_.device) {
    UseChip(*request_.device);
    if (!PlaceFile()) return;  // before the adapter is touched
  }
  if (place_.base == 0) {
    Fail(ExitCode::PortError, Ending::NoPort);
    return;
  }
  SetAdapterBase(adapter_, place_.base);
  result_.touched = true;
  front_.Driving(true);
  ResetAdapter(adapter_);
  bool ok = Identify();
  if (ok && !request_.device) ok = PlaceFile();  // the signature gave the size
  ok = ok && ChooseRange() && Command();
  if (ok) result_.phase = WritePhase::Done;
  ShutdownAdapter(adapter_);
  front_.Driving(false);
}

}  // namespace

void RunOperation(const CliRequest& request, const OperationPlace& place, Adapter& adapter,
                  StationFront& front, OperationResult& result) {
  result.record.command = request.command;
  result.record.file = request.file;
  Operation(request, place, adapter, front, result).Run();
}

}  // namespace r5x
