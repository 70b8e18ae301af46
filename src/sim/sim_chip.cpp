#include "sim/sim_chip.h"

#include <algorithm>

namespace r5x {

namespace {

// Every pin but ALE/PROG: what must hold still while a pulse is low.
bool SameBesidesProg(ChipPins a, ChipPins b) {
  a.prog = b.prog;
  return a == b;
}
}  // namespace

ChipMode DecodeMode(const ChipPins& pins) {
  // P2.6, P2.7, P3.6, P3.7 as a 4-bit number, in the order of the chip maker's mode table.
  const unsigned key =
      (pins.p26 ? 8u : 0u) | (pins.p27 ? 4u : 0u) | (pins.p36 ? 2u : 0u) | (pins.p37 ? 1u : 0u);
  switch (key) {
    case 0b0111:
      return ChipMode::WriteCode;
    case 0b0011:
      return ChipMode::ReadCode;
    case 0b1111:
      return ChipMode::WriteLockBit1;
    case 0b1100:
      return ChipMode::WriteLockBit2;
    case 0b1010:
      return ChipMode::WriteLockBit3;
    case 0b1000:
      return ChipMode::ChipErase;
    case 0b0000:
      return ChipMode::ReadSignature;
    default:
      return ChipMode::None;
  }
}

SimChip::SimChip(DeviceType type)
    : type_(type),
      flash_(ChipOf(type).flashSize, 0xFF),
      fadesAtUs_(flash_.size(), UINT64_MAX),
      writePulses_(flash_.size(), 0),
      lastWriteWidthUs_(flash_.size(), 0) {}

void SimChip::Update(const ChipPins& pins, uint64_t nowUs) {
  if (pulseOpen_ && !SameBesidesProg(pins, pulsePins_)) pulseSpoiled_ = true;
  const bool falling = pins_.prog && !pins.prog;
  const bool rising = !pins_.prog && pins.prog;
  if (falling && pins.powered) {
    pulseOpen_ = true;
    pulseSpoiled_ = false;
    pulsePins_ = pins;
    pulseStartUs_ = nowUs;
    AnnounceLockBit(pins);
  }
  if (rising && pulseOpen_) {
    pulseOpen_ = false;
    EndPulse(pins, nowUs);
  }
  // Power gone: a pulse in progress is lost.
  if (!pins.powered) pulseOpen_ = false;
  if (!pulseOpen_) EndAnnouncement();
  pins_ = pins;
}

// A pulse beginning in a lock bit mode with the programming voltage on programs that bit
// if it holds: the store takes it now, before the pulse can end.
void SimChip::AnnounceLockBit(const ChipPins& pins) {
  if (store_ == nullptr || !pins.vpp) return;
  LockBits next = lock_;
  switch (DecodeMode(pins)) {
    case ChipMode::WriteLockBit1:
      next.lb1 = true;
      break;
    case ChipMode::WriteLockBit2:
      next.lb2 = true;
      break;
    case ChipMode::WriteLockBit3:
      next.lb3 = true;
      break;
    default:
      return;
  }
  if (next == lock_) return;
  lockAnnounced_ = true;
  store_->LockBitsComing(next);
}

// The announced bit is the chip's now, or the pulse was lost: the store follows the chip.
void SimChip::EndAnnouncement() {
  if (!lockAnnounced_) return;
  lockAnnounced_ = false;
  if (store_ != nullptr) store_->LockBitsChanged();
}

void SimChip::EndPulse(const ChipPins& pins, uint64_t nowUs) {
  PulseRecord record{DecodeMode(pins), Alias(pins.address), nowUs - pulseStartUs_, false};
  if (record.mode == ChipMode::WriteCode) {
    ++writePulses_[record.address];
    lastWriteWidthUs_[record.address] = record.widthUs;
  }
  const bool valid = !pulseSpoiled_ && pins.powered && pins.vpp;
  if (valid) {
    switch (record.mode) {
      case ChipMode::WriteCode:
        record.acted = WriteByte(record.address, pins.p0, record.widthUs, nowUs);
        break;
      case ChipMode::ChipErase:
        record.acted = Erase(record.widthUs);
        break;
      case ChipMode::WriteLockBit1:
        record.acted = SetLockBit(lock_.lb1);
        break;
      case ChipMode::WriteLockBit2:
        record.acted = SetLockBit(lock_.lb2);
        break;
      case ChipMode::WriteLockBit3:
        record.acted = SetLockBit(lock_.lb3);
        break;
      default:
        break;
    }
  }
  Log(record);
}

// Starts the self-timed write cycle. A pulse shorter than the byte needs still runs the
// cycle but leaves the byte unchanged.
bool SimChip::WriteByte(uint16_t address, uint8_t data, uint64_t widthUs, uint64_t nowUs) {
  if (lock_.lb1 || Busy(nowUs)) return false;
  busyUntilUs_ = nowUs + kWriteCycleUs;
  pollDatum_ = data;
  const uint8_t old = flash_[address];
  if (widthUs >= MinPulseUs(address)) flash_[address] = Stuck(address, old & data);
  if (store_ != nullptr && flash_[address] != old) store_->FlashChanged(address, 1);
  for (const FadingByte& fading : faults.fadingBytes)
    if (fading.address == address) fadesAtUs_[address] = nowUs + fading.holdMs * uint64_t{1000};
  return true;
}

bool SimChip::Erase(uint64_t widthUs) {
  if (widthUs < kMinErasePulseUs) return false;
  for (size_t a = 0; a < flash_.size(); ++a) {
    flash_[a] = Stuck(static_cast<uint16_t>(a), 0xFF);
    fadesAtUs_[a] = UINT64_MAX;
  }
  const bool wasLocked = lock_ != LockBits{};
  lock_ = LockBits{};
  ++erases_;
  if (store_ != nullptr) {
    store_->FlashChanged(0, flash_.size());
    if (wasLocked) store_->LockBitsChanged();
  }
  return true;
}

std::optional<uint8_t> SimChip::Output(uint64_t nowUs) const {
  // Outputs are on only with the chip powered, ALE/PROG high and P2.7 low in a read mode.
  if (!pins_.powered || !pins_.prog) return std::nullopt;
  const uint16_t address = Alias(pins_.address);
  switch (mode()) {
    case ChipMode::ReadCode:
      if (Busy(nowUs)) return static_cast<uint8_t>(pollDatum_ ^ 0x80);
      if (lock_.lb2) return std::nullopt;
      if (nowUs >= fadesAtUs_[address]) return Stuck(address, 0xFF);
      return Stuck(address, flash_[address]);
    case ChipMode::ReadSignature:
      return Signature(address);
    default:
      return std::nullopt;
  }
}

uint8_t SimChip::Signature(uint16_t address) const {
  // Unless told otherwise, the 12 V programming kind of its chip: 1E (Atmel), 51 or 52, FF.
  const std::array<uint8_t, 3>& answer = signature ? *signature : ChipOf(type_).signature;
  if (address >= 0x30 && address <= 0x32) return answer[address - 0x30];
  return 0xFF;
}

uint64_t SimChip::MinPulseUs(uint16_t address) const {
  uint64_t minUs = 0;
  for (const SlowByte& slow : faults.slowBytes) {
    if (!slow.address || Alias(*slow.address) == address) {
      minUs = std::max<uint64_t>(minUs, uint64_t{slow.minPulseMs} * 1000);
    }
  }
  return minUs;
}

uint8_t SimChip::Stuck(uint16_t address, uint8_t value) const {
  for (const StuckBit& stuck : faults.stuckBits) {
    if (stuck.address && Alias(*stuck.address) != address) continue;
    const auto mask = static_cast<uint8_t>(1u << (stuck.bit & 7));
    value = stuck.level ? static_cast<uint8_t>(value | mask) : static_cast<uint8_t>(value & ~mask);
  }
  return value;
}

// Any valid pulse programs the bit; only a change is reported.
bool SimChip::SetLockBit(bool& bit) {
  const bool changed = !bit;
  bit = true;
  if (store_ != nullptr && changed && !lockAnnounced_) store_->LockBitsChanged();
  return true;
}

void SimChip::Log(const PulseRecord& record) {
  ++pulsesByMode_[static_cast<size_t>(record.mode)];
  pulseLog_.push_back(record);
  if (pulseLog_.size() > kPulseLogSize) pulseLog_.pop_front();
}

void SimChip::ClearCounters() {
  std::fill(writePulses_.begin(), writePulses_.end(), 0);
  std::fill(lastWriteWidthUs_.begin(), lastWriteWidthUs_.end(), 0);
  pulseLog_.clear();
  pulsesByMode_.fill(0);
  erases_ = 0;
}

}  // namespace r5x
