/*
 * Writes a file into the chip in steps that build on each other: Start, Identify, Fit, Program,
 * Finish, and HashChip for the hash of what the chip holds. Identify settles the chip and so its
 * last address, Fit the image and range, Program puts that range in, and Finish adds the serial
 * number, verifies and locks. The steps share `result_` and `placed_`; one that fails records why
 * through Fail and returns false, and the caller must not go on to the next. The free functions
 * put these results into words and check the lock bits.
 */
#include "cli/write_engine.h"

#include <algorithm>

#include "adapter/device_access.h"
#include "adapter/latch.h"
#include "cli/firmware_hash.h"
#include "cli/progress_bar.h"
#include "host/hex.h"

namespace r5x {

void RecordWriteEnd(const WriteResult& result, JobReport& report) {
  report.phase = WritePhaseName(result.phase);
  report.failedAt = result.FailedAt();
  // A failure without an address, such as a refused chip, has no byte to show, so the report's
  // expected and found bytes stay as they were.
  if (result.Ok() || !result.address) return;
  report.expected = result.expected;
  report.found = result.found;
}

const char* WritePhaseName(WritePhase phase) {
  switch (phase) {
    case WritePhase::Identify:
      return "identify";
    case WritePhase::Fit:
      return "fit";
    case WritePhase::Erase:
      return "erase";
    case WritePhase::Blank:
      return "blank";
    case WritePhase::Program:
      return "program";
    case WritePhase::Verify:
      return "verify";
    case WritePhase::Lock:
      return "lock";
    case WritePhase::Read:
      return "read";
    case WritePhase::Done:
      break;
  }
  return "done";
}

std::string BlankDoneText(const BlankResult& blank) {
  if (blank.blank) return DoneText(blank.next, "blank");
  // `next` is one past the last address looked at, so the byte that was not blank is the one
  // before it: next 0101 means 0100.
  const uint32_t at = blank.next - 1;
  return DoneText(at, "blank", "not blank at", at);
}

std::string NotBlankAfterEraseText(const std::string& command, uint32_t address) {
  return command + ": the chip is not blank after the erase, at " +
         Hex(static_cast<uint16_t>(address), 4);
}

std::string DidNotProgramText(uint32_t address, uint8_t byte) {
  return "write: the byte at " + Hex(static_cast<uint16_t>(address), 4) + " (" + Hex(byte, 2) +
         ") did not program; programming stopped there";
}

std::string DidNotProgramNext(bool firstByte, uint8_t found) {
  // Only a first byte still at FF points to missing voltage or pulses, because the cell did not
  // change at all. A first byte that changed to a wrong value gets no advice.
  if (firstByte && found == 0xFF) {
    return "; nothing programmed: the 12 V on EA/VPP (socket pin 31) or the PROG pulse on "
           "ALE/PROG (pin 30) may not reach the chip: run r5x check --test-chip with a chip "
           "you can spare, and r5x pins";
  }
  if (!firstByte) return "; the bytes before it programmed: a weak cell, try another chip";
  return "";
}

std::string WidePulseNote(const WriteResult& result) {
  if (result.widestPulseMs <= 1) return "";
  return ", the chip needed " + std::to_string(result.widestPulseMs) +
         " ms programming pulses (1 ms is usual): a sign of a worn chip";
}

// `bytes` counts the file's own run; the serial number is programmed later, in Finish, and is told
// apart with its own place.
std::string ProgrammedText(const WriteResult& result) {
  std::string text = "write: " + std::to_string(result.bytes) + " bytes programmed " +
                     RangeText(result.range.value_or(AddressRange{}));
  if (result.serial && result.serialPlace) {
    text += ", serial " + std::to_string(*result.serial) + " at " + RangeText(*result.serialPlace);
  }
  return text;
}

std::string ComparedNote(const WriteResult& result, bool /*noErase*/) {
  if (result.compared.empty()) return "";
  const char* whose = result.serialPlace ? "the file and the serial number give" : "the file gives";
  return " (compared " + ComparedText(result.compared, whose) + ")";
}

std::string LockBitsText(int level) { return "lock bits 1 to " + std::to_string(level); }

LockCheck LockBitsChecked(Adapter& adapter, int level, std::optional<uint32_t> witness,
                          uint8_t before) {
  LockCheck check;
  check.level = level;
  ProgramLockBits(adapter, level);
  // Lock bit 2 makes the chip read FF, so it shows only at a byte known to hold something else.
  // Level 1 does not set it, and a witness that was FF would look the same either way: such a
  // check returns without an address and counts as not checked. A witness of 02 that now reads FF
  // proves the bit; one that still reads 02 shows it did not take.
  if (level < 2 || !witness || before == 0xFF) return check;
  DataBuffer byte{};
  NoTicks none;
  // The last argument is the buffer index for the first byte read: 0 puts the witness in byte[0],
  // whatever its address.
  ReadRange(adapter, byte, none, *witness, *witness, 0);
  check.address = witness;
  check.before = before;
  check.after = byte[0];
  return check;
}

std::string LockVerdictText(const LockCheck& check) {
  if (!check.Checked()) {
    return "lock pulses applied for " + LockBitsText(check.level) +
           "; this chip cannot report its lock bits";
  }
  const std::string at = Hex(static_cast<uint16_t>(*check.address), 4);
  if (!check.Held()) {
    return "lock bit 2 did not take: " + at + " still reads " + Hex(check.after, 2) +
           " (with lock bit 2 it reads FF)";
  }
  return LockBitsText(check.level) + " programmed; lock bit 2 checked: " + at + " read " +
         Hex(check.before, 2) + ", now reads FF";
}

WriteEngine::WriteEngine(Adapter& adapter, SetupChoices& setup, WriteFront& front,
                         const CliRequest& request, bool blankBarOverRange)
    : adapter_(adapter),
      setup_(setup),
      front_(front),
      request_(request),
      blankBarOverRange_(blankBarOverRange) {}

// Clears what the previous chip left. `before_` and `expected_` need no clearing, as Program and
// Finish fill them before they are compared.
void WriteEngine::Start() {
  result_ = WriteResult{};
  placed_ = PlacedFile{};
}

uint32_t WriteEngine::LastAddress() const {
  return ChipOf(result_.chip.value_or(DeviceType::AT89C51)).lastAddress;
}

bool WriteEngine::Fail(WritePhase phase, ExitCode code, const std::string& message) {
  result_.phase = phase;
  result_.code = code;
  result_.message = message;
  return false;
}

bool WriteEngine::Identify() {
  result_.phase = WritePhase::Identify;
  result_.signature = ReadSignature(adapter_);
  result_.signatureRead = true;
  result_.identity = IdentifyChip(result_.signature);
  DeviceType chip = DeviceType::AT89C51;
  const std::string refusal = AcceptChip(result_.signature, request_.device, request_.force,
                                         /*writes=*/true, chip, request_.simulated);
  if (!refusal.empty())
    return Fail(WritePhase::Identify, ExitCode::ChipFailed, "write: " + refusal);
  // Set only once the chip is accepted, while the signature was stored earlier so that a refusal
  // can still show it. LastAddress depends on this value, and the adapter must be configured for
  // the chip's size before the erase and programming.
  result_.chip = chip;
  setup_.deviceType = chip;
  setup_.deviceTop = static_cast<int16_t>(ChipOf(chip).lastAddress);
  adapter_.Configure(setup_);
  return true;
}

bool WriteEngine::Fit(const FileContents& contents, DeviceType chip,
                      const std::optional<SerialNumber>& serial) {
  result_.phase = WritePhase::Fit;
  if (const PlaceRefusal refusal = PlaceFile(request_, contents, chip, placed_)) {
    return Fail(WritePhase::Fit, refusal.code, refusal.message);
  }
  if (serial) {
    if (std::string e = CheckSerialPlace(*serial, ChipOf(chip).lastAddress, placed_.image.given);
        !e.empty()) {
      return Fail(WritePhase::Fit, ExitCode::Usage, e);
    }
  }
  const AddressRange range = placed_.range;
  result_.range = range;
  result_.checksum = GivenSum(placed_.image, range);
  result_.sha256 = FirmwareSha256(placed_.image.bytes.data(), range);  // before the serial
  return true;
}

bool WriteEngine::EraseAndCheck() {
  if (request_.noErase) return true;
  result_.phase = WritePhase::Erase;
  front_.Begin(WritePhase::Erase, LastAddress() + 1, 0, "");
  EraseChip(adapter_);
  front_.End("erase pulse applied");
  result_.phase = WritePhase::Blank;
  front_.Begin(WritePhase::Blank, LastAddress() + 1, 0, "blank");
  // The same bounds go to BlankCheck in both cases, the file's range or the whole chip. Finish
  // compares the whole erased chip later, whichever was chosen here.
  const AddressRange bar = blankBarOverRange_ ? *result_.range : AddressRange{0, LastAddress()};
  const BlankResult blank = BlankCheck(adapter_, front_.Ticks(), bar.first, bar.last);
  front_.End(BlankDoneText(blank));
  if (blank.blank) return true;
  const uint32_t at = blank.next - 1;
  result_.address = at;
  result_.expected = 0xFF;  // what an erased byte reads
  result_.found = blank.found;
  return Fail(WritePhase::Blank, ExitCode::ChipFailed,
              NotBlankAfterEraseText("write", at) + "; nothing programmed");
}

// Programs the bytes the image gives over `range`; `programmed`: how many did, those
// before the one that did not.
bool WriteEngine::ProgramRun(AddressRange range, unsigned& programmed) {
  const ChipImage& image = placed_.image;
  result_.phase = WritePhase::Program;
  front_.Begin(WritePhase::Program, range.last - range.first + 1, range.first, "programmed");
  uint8_t found = 0;
  const std::optional<uint32_t> failed =
      ProgramRange(adapter_, image.bytes, front_.Ticks(), range.first, range.last, range.first,
                   &found, &result_.widestPulseMs);
  if (!failed) {
    // The progress line runs over addresses, gaps included, but the count told is of bytes the
    // file gives: a range of 256 addresses with 200 given says 200.
    programmed = GivenCount(image, range);
    front_.End(DoneText(programmed, "programmed"));
    return true;
  }
  const uint32_t at = *failed;
  // With a failure at the first address, at - 1 would lie before the range, and for address 0 it
  // would wrap round to the largest uint32_t. For a range from 0100 that fails at 0110, the bytes
  // given in 0100-010F are counted.
  programmed = at == range.first ? 0 : GivenCount(image, {range.first, at - 1});
  front_.End(DoneText(programmed, "programmed", "stopped at", at));
  result_.address = at;
  result_.expected = image.bytes[at];
  result_.found = found;
  return Fail(WritePhase::Program, ExitCode::ChipFailed,
              DidNotProgramText(at, image.bytes[at]) + DidNotProgramNext(programmed == 0, found));
}

bool WriteEngine::Program() {
  if (!EraseAndCheck()) return false;
  // KeptTheRest needs the chip's old bytes, so this copy must be taken before the first
  // programming pulse.
  if (request_.noErase) {
    NoTicks none;
    ReadRange(adapter_, before_, none, 0, LastAddress(), 0);
  }
  return ProgramRun(*result_.range, result_.bytes);
}

// Compares the chip with what was programmed over `range`; false at the first difference,
// whose byte is read once more for the result.
bool WriteEngine::Compare(AddressRange range) {
  const unsigned bytes = range.last - range.first + 1;
  result_.phase = WritePhase::Verify;
  front_.Begin(WritePhase::Verify, bytes, range.first, "compared");
  const std::optional<uint32_t> differs =
      CompareRange(adapter_, expected_, front_.Ticks(), range.first, range.last, range.first);
  if (!differs) {
    front_.End(DoneText(bytes, "compared"));
    return true;
  }
  const uint32_t at = *differs;
  // The byte that differs counts as compared: a range from 0100 that differs at 0102 has compared
  // 3.
  front_.End(DoneText(at - range.first + 1, "compared", "differs at", at));
  DataBuffer byte{};
  NoTicks none;
  ReadRange(adapter_, byte, none, at, at, 0);
  result_.address = at;
  result_.expected = expected_[at];
  result_.found = byte[0];
  return Fail(WritePhase::Verify, ExitCode::ChipFailed,
              "write: verify error at " + Hex(static_cast<uint16_t>(at), 4));
}

// Without the erase, a byte the file does not give must read as it did before the write:
// one that changed took a write meant for another address (a chip whose upper half
// aliases onto the lower, a faulty address line).
bool WriteEngine::KeptTheRest() {
  DataBuffer now{};
  NoTicks none;
  ReadRange(adapter_, now, none, 0, LastAddress(), 0);
  for (uint32_t a = 0; a <= LastAddress(); ++a) {
    // Bytes given were already compared with the image, the serial number's too, since Finish
    // marks them as given. The first other byte that changed ends the search.
    if (placed_.image.given[a] || now[a] == before_[a]) continue;
    result_.address = a;
    result_.expected = before_[a];
    result_.found = now[a];
    return Fail(WritePhase::Verify, ExitCode::ChipFailed,
                "write: verify error at " + Hex(static_cast<uint16_t>(a), 4) +
                    ", which the file does not give: it read " + Hex(before_[a], 2) +
                    " before the write and reads " + Hex(now[a], 2) +
                    " now (the chip's upper half aliases onto the lower, or an address line "
                    "is faulty)");
  }
  return true;
}

// The chip was just verified: the first byte it holds other than FF tells whether lock bit
// 2 took.
bool WriteEngine::LockAndCheck() {
  // Only runs just verified are searched, because there `expected_` is known to be what the chip
  // holds and no further read is needed. Without the erase, `expected_` says nothing about the
  // chip's old bytes elsewhere. If these runs hold only FF there is no witness, and the lock goes
  // unchecked.
  std::optional<uint32_t> witness;
  for (const AddressRange& run : result_.compared) {
    for (uint32_t a = run.first; a <= run.last && !witness; ++a) {
      if (expected_[a] != 0xFF) witness = a;
    }
  }
  result_.phase = WritePhase::Lock;
  front_.Locking(true);
  result_.lock = LockBitsChecked(adapter_, request_.lockLevel, witness,
                                 witness ? expected_[*witness] : uint8_t{0xFF});
  front_.Locking(false);
  // A lock that could not be checked passes, as the chip has no other way to report it; only a
  // witness that still reads its old value fails the write.
  if (!result_.lock->Checked() || result_.lock->Held()) return true;
  result_.address = result_.lock->address;
  result_.expected = 0xFF;
  result_.found = result_.lock->after;
  return Fail(WritePhase::Lock, ExitCode::ChipFailed, "write: " + LockVerdictText(*result_.lock));
}

// The lock comes last because lock bit 2 would make the compares, and KeptTheRest, read FF. The
// serial number goes in before `compared` is worked out, so that the same verify covers it.
bool WriteEngine::Finish(const std::optional<SerialNumber>& serial,
                         std::optional<uint64_t> number) {
  // After the erase the whole chip is compared, FF where the file gives nothing: a chip
  // whose upper half aliases onto the lower (a remarked 4 KB part, an open A12) reads
  // back the file's range through the same alias, but not the rest. Without the erase
  // only the bytes the file gives, and the serial number's, are compared: the rest keeps
  // the chip's old bytes.
  const AddressRange range = *result_.range;
  ChipImage& image = placed_.image;
  if (serial && number) {
    PlaceSerial(*serial, *number, image.bytes);
    result_.serial = number;
    const AddressRange place{serial->address, serial->address + serial->bytes - 1};
    result_.serialPlace = place;
    // Marking the bytes as given lets GivenRuns include them and keeps KeptTheRest from taking
    // them for stray writes. Four bytes at 0FFC fill 0FFC-0FFF.
    for (uint32_t a = place.first; a <= place.last; ++a) image.given[a] = true;
    unsigned programmed = 0;
    if (!ProgramRun(place, programmed)) return false;
  }
  result_.compared = request_.noErase ? GivenRuns(image, range)
                                      : std::vector<AddressRange>{AddressRange{0, LastAddress()}};
  expected_ = image.bytes;
  if (!request_.noErase) {
    // Only the range and the serial number were programmed into the erased chip.
    expected_.fill(0xFF);
    std::copy(image.bytes.begin() + range.first, image.bytes.begin() + range.last + 1,
              expected_.begin() + range.first);
    if (const auto& place = result_.serialPlace) {
      std::copy(image.bytes.begin() + place->first, image.bytes.begin() + place->last + 1,
                expected_.begin() + place->first);
    }
  }
  // GivenRuns stops at the ends of the range. With range 0000-07FF, a serial number at 0700-0703
  // is already in a run, but one at 0FFC-0FFF has to be added. One that straddles an end is added
  // whole, and the part inside is compared twice.
  if (const auto& place = result_.serialPlace;
      request_.noErase && place && (place->first < range.first || place->last > range.last)) {
    result_.compared.push_back(*place);
  }
  for (const AddressRange& run : result_.compared) {
    if (!Compare(run)) return false;
  }
  if (request_.noErase && !KeptTheRest()) return false;
  if (request_.lockLevel > 0 && !LockAndCheck()) return false;
  result_.phase = WritePhase::Done;
  return true;
}

void WriteEngine::HashChip(bool readBack) {
  if (!result_.range) return;
  const AddressRange range = *result_.range;
  // The verify has shown that the chip equals the image over the range, serial number included, so
  // the hash comes from memory. Reading the chip here would give FF if lock bit 2 had just been
  // set.
  if (result_.Ok() && !request_.noErase) {
    result_.chipSha256 = FirmwareSha256(placed_.image.bytes.data(), range);
    return;
  }
  // A write that failed in Identify or Fit had not changed the chip, so there is nothing new to
  // hash. After a later failure, or a write without the erase, the chip may differ from the image
  // and has to be read.
  const bool touched =
      result_.Ok() || (result_.phase != WritePhase::Identify && result_.phase != WritePhase::Fit);
  if (!readBack || !touched) return;
  DataBuffer chip{};
  NoTicks none;
  // The bytes go in at their own addresses, the layout the image has in the other call to
  // FirmwareSha256.
  ReadRange(adapter_, chip, none, range.first, range.last, range.first);
  result_.chipSha256 = FirmwareSha256(chip.data(), range);
}

}  // namespace r5x
