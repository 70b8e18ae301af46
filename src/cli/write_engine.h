#pragma once
// The one write sequence of the command-line jobs: identify the chip, fit the file to it,
// erase and check it blank, program, verify, lock. The single job runs it on its station
// and the gang on each of its stations; each front end shows the phases its own way
// (a WriteFront) and tells the verdict from the typed result.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "adapter/adapter.h"
#include "adapter/device_access.h"
#include "cli/arguments.h"
#include "cli/chip_file.h"
#include "cli/exit_codes.h"
#include "cli/file_place.h"
#include "cli/report.h"
#include "cli/serial_number.h"
#include "cli/signature.h"
#include "records/setup_choices.h"

namespace r5x {

// A tick sink that takes none: the one-byte reads after a failure show no progress.
class NoTicks : public TickSink {
 public:
  void Tick() override {}
};

// The phases of a write, and of the other operations on a chip (a read's is Read).
enum class WritePhase { Identify, Fit, Erase, Blank, Program, Verify, Lock, Read, Done };

// "identify", "fit", "erase", "blank", "program", "verify", "lock", "read", "done": the
// names the phase lines and stop messages use.
const char* WritePhaseName(WritePhase phase);

// What the lock bits' programming could prove. The chip cannot report its lock bits, but
// lock bit 2 disables the verify: a byte that read other than FF before reads FF after.
struct LockCheck {
  int level = 0;                    // lock bits 1 to `level` were pulsed
  std::optional<uint32_t> address;  // the byte read again after the pulses, when there is one
  uint8_t before = 0xFF;
  uint8_t after = 0xFF;
  bool Checked() const { return address.has_value(); }
  bool Held() const { return Checked() && after == 0xFF; }
};

// Where a write came to. `phase` is the one that failed, or Done when every step passed.
// A failure at a byte names its address, what should be there and what the chip holds:
// the blank check FF and the byte found, the programming and the verify the file's byte
// and the chip's.
struct WriteResult {
  ExitCode code = ExitCode::Ok;
  WritePhase phase = WritePhase::Identify;
  std::optional<uint32_t> address;
  std::optional<uint8_t> expected;
  std::optional<uint8_t> found;
  std::string message;  // why it failed, as the job tells it ("write: ..."); "" when ok

  // What the callers report (JSON, the chip log), as far as the write got.
  Signature signature{};
  bool signatureRead = false;
  ChipIdentity identity;                    // what the signature names
  std::optional<DeviceType> chip;           // the chip accepted for the write
  std::optional<AddressRange> range;        // the file's range on the chip, once fitted
  std::optional<uint16_t> checksum;         // the sum of the bytes the file gives there
  std::optional<std::string> sha256;        // the SHA-256 of the range, before any serial number
  unsigned bytes = 0;                       // the file's bytes programmed
  unsigned widestPulseMs = 1;               // the widest pulse a byte that programmed needed
  std::vector<AddressRange> compared;       // what the verify compared
  std::optional<AddressRange> serialPlace;  // where the serial number went
  std::optional<uint64_t> serial;
  // The SHA-256 of the range as the chip holds it (HashChip), the serial number included;
  // unknown until then.
  std::optional<std::string> chipSha256;
  std::optional<LockCheck> lock;  // once the lock bits were pulsed (--lock)

  bool Ok() const { return code == ExitCode::Ok; }
  // The byte that did not program, or nullopt.
  std::optional<uint32_t> FailedAt() const {
    return phase == WritePhase::Program ? address : std::nullopt;
  }
};

// What every write's record says of where it ended: the phase, the byte that did not
// program, and for a failure at a byte the bytes expected and found.
void RecordWriteEnd(const WriteResult& result, JobReport& report);

// How a front end shows the phases of the write.
class WriteFront {
 public:
  virtual ~WriteFront() = default;
  // What the device operations report their progress to.
  virtual TickSink& Ticks() = 0;
  // A phase through `bytes` addresses from `first`; `what` names what it does to each
  // ("programmed"), for a line of a phase cut short.
  virtual void Begin(WritePhase phase, unsigned bytes, uint32_t first, const char* what) = 0;
  // The phase ended; `done` is its line ("8192 bytes blank").
  virtual void End(const std::string& done) = 0;
  // The lock bits are programmed between Locking(true) and Locking(false); no progress.
  virtual void Locking(bool /*underWay*/) {}
};

// The verdicts' words, one place for every front end.
// The blank check's phase line: "8192 bytes blank", or the bytes blank before the first
// that is not and where it is.
std::string BlankDoneText(const BlankResult& blank);
// "erase: the chip is not blank after the erase, at 0100"
std::string NotBlankAfterEraseText(const std::string& command, uint32_t address);
std::string DidNotProgramText(uint32_t address, uint8_t byte);
// What a byte that did not program points to: nothing programmed and the byte still
// erased, the programming voltage or PROG; bytes before it programmed, a weak cell.
std::string DidNotProgramNext(bool firstByte, uint8_t found);
// ", the chip needed 5 ms programming pulses (1 ms is usual): a sign of a worn chip", or ""
// when the first pulse did.
std::string WidePulseNote(const WriteResult& result);
// "write: 8192 bytes programmed 0000-1FFF" and, with a serial number, ", serial 7 at
// 1FFE-1FFF".
std::string ProgrammedText(const WriteResult& result);
// What the verify compared: " (compared 0000-1FFF)", the whole chip after the erase;
// " (compared 0000-000F and 0800-08FF)", the bytes given, with --no-erase.
std::string ComparedNote(const WriteResult& result, bool noErase);
// The lock bits' words: "lock bits 1 to 3".
std::string LockBitsText(int level);

// Pulses lock bits 1 to `level`; with lock bit 2 among them and `witness` (an address
// whose byte read `before`, not FF), reads that byte again.
LockCheck LockBitsChecked(Adapter& adapter, int level, std::optional<uint32_t> witness,
                          uint8_t before);
// What the lock bits' programming proved, as a verdict says it after "lock: ":
// "lock bits 1 to 2 programmed; lock bit 2 checked: 0100 read 12, now reads FF", or,
// with nothing to check it against, "lock pulses applied for lock bits 1 to 2; this chip
// cannot report its lock bits". A lock bit 2 that did not take: "lock bit 2 did not
// take: 0100 still reads 12 (with lock bit 2 it reads FF)".
std::string LockVerdictText(const LockCheck& check);

// The write on one adapter. Each step returns false when the write cannot go on; the
// result says why.
class WriteEngine {
 public:
  // `request` (--device, --force, --no-erase, --lock, --range, --offset), `setup` (the
  // adapter's settings: the accepted chip's size goes there) and `front` must outlive the
  // engine. `blankBarOverRange`: the blank check's bar is paced over the file's
  // range (the single job) instead of the whole chip (a gang); the check itself always
  // covers the whole chip.
  WriteEngine(Adapter& adapter, SetupChoices& setup, WriteFront& front, const CliRequest& request,
              bool blankBarOverRange);

  // A new chip: the result and the fitted file are forgotten.
  void Start();
  // Reads the signature and accepts the chip for a write (--device, --force).
  bool Identify();
  // Fits the file to `chip` (the serial number's place checked); touches no adapter, so
  // that with --device it can come before the chip is identified.
  bool Fit(const FileContents& contents, DeviceType chip,
           const std::optional<SerialNumber>& serial = std::nullopt);
  // The erase and blank check (unless --no-erase), then the file's bytes programmed.
  bool Program();
  // The serial number `number` programmed when given, what was programmed verified, and
  // the lock bits programmed (--lock).
  bool Finish(const std::optional<SerialNumber>& serial = std::nullopt,
              std::optional<uint64_t> number = std::nullopt);

  // What the chip holds over the file's range, into the result's `chipSha256`: from what
  // was programmed when the verify compared the whole range and passed; otherwise (a chip
  // that failed once it was erased or programmed, --no-erase) read back from the chip when
  // `readBack`, else left unknown. Nothing for a chip refused before it was touched.
  void HashChip(bool readBack);

  const WriteResult& result() const { return result_; }
  const PlacedFile& placed() const { return placed_; }

 private:
  bool Fail(WritePhase phase, ExitCode code, const std::string& message);
  bool EraseAndCheck();
  bool ProgramRun(AddressRange range, unsigned& programmed);
  bool Compare(AddressRange range);
  bool KeptTheRest();
  bool LockAndCheck();
  uint32_t LastAddress() const;

  Adapter& adapter_;
  SetupChoices& setup_;
  WriteFront& front_;
  const CliRequest& request_;
  bool blankBarOverRange_;
  PlacedFile placed_;
  DataBuffer expected_{};  // what the chip must hold where the verify compares it
  DataBuffer before_{};    // the whole chip before programming, without the erase
  WriteResult result_;
};

}  // namespace r5x
