#pragma once
// A behavioural model of the AT89C51 (4 KB) and AT89C52 (8 KB) in their parallel flash
// programming mode, as the board's socket sees them.
//
// What the model does, pin by pin:
// - The mode pins P2.6, P2.7, P3.6, P3.7 select the operation (DecodeMode). Combinations the
//   chip maker defines no operation for leave the chip idle.
// - A low pulse on ALE/PROG acts on its rising edge, and only when the chip was powered, the
//   12 V programming voltage was on EA/VPP and the mode, address and P0 stayed the same for
//   the whole pulse. A pulse that breaks any of these does nothing.
// - Write code data: the byte becomes old AND P0 (programming only clears bits). The
//   self-timed write cycle then runs for kWriteCycleUs from the rising edge (the data sheet's
//   typical 1.5 ms); until it ends a read, at any address, gives the datum on P0 during the
//   pulse with bit 7 complemented (data polling), and further write pulses are ignored. Lock
//   bit 1 refuses the write (no cycle starts).
// - Chip erase: a pulse of at least kMinErasePulseUs (the 10 ms of the data sheet) sets every
//   byte to 0xFF and clears the lock bits; a shorter pulse does nothing.
// - Write lock bit 1/2/3: any valid pulse programs that bit.
// - Read code data (P2.7 low, ALE/PROG high) drives the byte on P0; with lock bit 2 verify is
//   disabled and the chip leaves P0 undriven. The signature mode (all four mode pins low)
//   drives 1E, 51 or 52, FF at 030H, 031H, 032H and 0xFF elsewhere.
// - The AT89C51 has no address line 12: its addresses alias modulo 4 KB.

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "records/setup_choices.h"

namespace r5x {

enum class ChipMode {
  None,
  WriteCode,
  ReadCode,
  WriteLockBit1,
  WriteLockBit2,
  WriteLockBit3,
  ChipErase,
  ReadSignature
};

// The chip's pins as the board drives them.
struct ChipPins {
  bool powered = false;  // VCC on and the board's lines connected to the socket
  uint16_t address = 0;  // A0..A12 (P1.0-P1.7, P2.0-P2.4)
  bool p26 = true, p27 = true, p36 = true, p37 = true;
  bool prog = true;   // ALE/PROG level
  bool vpp = false;   // the 12 V programming voltage on EA/VPP
  uint8_t p0 = 0xFF;  // the board's level on P0 (0xFF when released: pulled up)
  bool operator==(const ChipPins&) const = default;
};

ChipMode DecodeMode(const ChipPins& pins);

struct LockBits {
  bool lb1 = false, lb2 = false, lb3 = false;
  bool operator==(const LockBits&) const = default;
};

// Faults a test can put into the chip. An address of nullopt means every address; addresses
// are chip addresses (after the AT89C51's aliasing).
struct SlowByte {
  std::optional<uint16_t> address;
  unsigned minPulseMs = 0;  // a write pulse shorter than this leaves the byte as it was
};
struct StuckBit {
  std::optional<uint16_t> address;
  unsigned bit = 0;  // 0..7
  bool level = false;
};
// A weak cell: the byte reads as programmed for holdMs after its write, then as erased
// (it passes the verify right after programming and fails a later compare).
struct FadingByte {
  uint16_t address = 0;
  unsigned holdMs = 0;
};
struct ChipFaults {
  std::vector<SlowByte> slowBytes;
  std::vector<StuckBit> stuckBits;
  std::vector<FadingByte> fadingBytes;
};

// Told of every change the chip makes to its own contents (programming, erase, lock
// bits), as it makes it, so a copy outside the model can follow. Changes made through
// flash() and lockBits() are not reported.
//
// A lock bit is announced ahead: when a pulse that will program it begins, the store is
// told the bits the chip is about to have (LockBitsComing), so that a copy that takes
// them then is never behind the chip, whenever the process ends. A pulse that then does
// not program the bit (broken off, power lost) is followed by LockBitsChanged, which
// always means: the chip has lockBits() now.
class ChipStore {
 public:
  virtual ~ChipStore() = default;
  virtual void FlashChanged(size_t first, size_t count) = 0;
  virtual void LockBitsComing(const LockBits& next) = 0;
  virtual void LockBitsChanged() = 0;
};

// One completed ALE/PROG pulse the powered chip saw.
struct PulseRecord {
  ChipMode mode = ChipMode::None;
  uint16_t address = 0;  // chip address
  uint64_t widthUs = 0;
  bool acted = false;  // the pulse changed or started something
};

class SimChip {
 public:
  static constexpr uint64_t kWriteCycleUs = 1500;
  static constexpr uint64_t kMinErasePulseUs = 10'000;
  static constexpr size_t kPulseLogSize = 256;

  explicit SimChip(DeviceType type);

  DeviceType type() const { return type_; }
  size_t size() const { return flash_.size(); }

  // The board's new pin levels at simulated time `nowUs`.
  void Update(const ChipPins& pins, uint64_t nowUs);
  // The byte the chip drives on P0 now, or nullopt when its outputs are off.
  std::optional<uint8_t> Output(uint64_t nowUs) const;

  // Contents and lock bits, for tests and the image file.
  std::span<uint8_t> flash() { return flash_; }
  std::span<const uint8_t> flash() const { return flash_; }
  LockBits& lockBits() { return lock_; }
  const LockBits& lockBits() const { return lock_; }
  ChipFaults faults;
  // The bytes the signature mode gives at 030H..032H in place of the type's own (1E, 51 or
  // 52, FF): another kind of chip in the socket, for tests.
  std::optional<std::array<uint8_t, 3>> signature;
  // Where changes are reported; nullptr (the start) for nowhere. Not owned.
  void SetStore(ChipStore* store) { store_ = store; }

  // Inspection.
  const ChipPins& pins() const { return pins_; }
  ChipMode mode() const { return DecodeMode(pins_); }
  bool Busy(uint64_t nowUs) const { return nowUs < busyUntilUs_; }
  // Pulses the powered chip saw in the write code mode at this address, whether they
  // programmed or not, and the width of the latest one.
  unsigned WritePulses(uint16_t address) const { return writePulses_[Alias(address)]; }
  uint64_t LastWritePulseUs(uint16_t address) const { return lastWriteWidthUs_[Alias(address)]; }
  // All pulses in this mode since the start or ClearCounters, whether they acted or not.
  unsigned Pulses(ChipMode mode) const { return pulsesByMode_[static_cast<size_t>(mode)]; }
  // The latest pulses, oldest first, at most kPulseLogSize (use Pulses to count them).
  const std::deque<PulseRecord>& RecentPulses() const { return pulseLog_; }
  unsigned Erases() const { return erases_; }
  void ClearCounters();

  uint16_t Alias(uint16_t address) const {
    return static_cast<uint16_t>(address & (flash_.size() - 1));
  }

 private:
  void EndPulse(const ChipPins& pins, uint64_t nowUs);
  bool WriteByte(uint16_t address, uint8_t data, uint64_t widthUs, uint64_t nowUs);
  bool Erase(uint64_t widthUs);
  uint64_t MinPulseUs(uint16_t address) const;
  uint8_t Stuck(uint16_t address, uint8_t value) const;
  uint8_t Signature(uint16_t address) const;
  void Log(const PulseRecord& record);
  bool SetLockBit(bool& bit);
  void AnnounceLockBit(const ChipPins& pins);
  void EndAnnouncement();

  DeviceType type_;
  std::vector<uint8_t> flash_;
  std::vector<uint64_t> fadesAtUs_;  // when a fading byte reads as erased again
  LockBits lock_{};
  ChipPins pins_{};
  ChipStore* store_ = nullptr;

  // The pulse in progress: the pins at its falling edge, and whether they held.
  bool pulseOpen_ = false;
  bool pulseSpoiled_ = false;
  ChipPins pulsePins_{};
  uint64_t pulseStartUs_ = 0;
  bool lockAnnounced_ = false;  // the pulse in progress announced a lock bit to the store

  uint64_t busyUntilUs_ = 0;
  uint8_t pollDatum_ = 0xFF;

  std::vector<unsigned> writePulses_;
  std::vector<uint64_t> lastWriteWidthUs_;
  std::deque<PulseRecord> pulseLog_;
  std::array<unsigned, 8> pulsesByMode_{};  // by ChipMode
  unsigned erases_ = 0;
};

}  // namespace r5x
