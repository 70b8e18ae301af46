#include "support/fake_port.h"

#include <numeric>

#include "records/latch_decoder.h"

using namespace r5x;

namespace {
// Control bit 2, the latch clock, also chooses the half of the data lines that the
// status register shows: set, the low half.
constexpr uint8_t kLowHalfBit = 0x04;
}  // namespace

namespace {
// What the status register shows for four data bits in bits 4..7 (bit 7 inverted by the
// port), with bits 0..3 idle high.
uint8_t StatusForHalf(uint8_t half) { return static_cast<uint8_t>(((half << 4) ^ 0x80) | 0x0F); }
}  // namespace

void FakePort::Out(uint16_t address, uint8_t value) {
  accesses_.push_back({PortAccess::Out, address, value});
  const unsigned reg = static_cast<uint16_t>(address - base_);
  if (reg == 0) {
    data_ = value;
  } else if (reg == 2) {
    if (const int latch = ClockedLatch(control_, value); latch != 0) {
      latches_[static_cast<size_t>(latch - 1)] = data_;
      captures_.push_back({latch, data_, nowMs_});
    }
    control_ = value;
  }
}

uint8_t FakePort::In(uint16_t address) {
  uint8_t value = 0xFF;
  if (static_cast<uint16_t>(address - base_) == 1) {
    ++statusReads_;
    if (!script_.empty()) {
      value = script_.front();
      script_.pop_front();
    } else if (chip_) {
      value = ChipStatus();
    } else {
      value = defaultStatus_;
    }
  }
  accesses_.push_back({PortAccess::In, address, value});
  return value;
}

void FakePort::ScriptStatus(std::initializer_list<uint8_t> values) {
  script_.insert(script_.end(), values.begin(), values.end());
}

void FakePort::NoteWait(unsigned ms) {
  accesses_.push_back({PortAccess::Wait, 0, ms});
  nowMs_ += ms;
}

unsigned FakePort::ChipAddress() const {
  const unsigned a12 = (latch(1) & 0x02) == 0 ? 0x1000 : 0;
  return a12 | static_cast<unsigned>((latch(3) & 0x0F) << 8) | latch(2);
}

uint8_t FakePort::ChipStatus() const {
  const uint8_t byte = chip_(ChipAddress());
  const bool lowHalf = (control_ & kLowHalfBit) != 0;
  return StatusForHalf(lowHalf ? byte & 0x0F : byte >> 4);
}

void FakePort::ClearLog() {
  accesses_.clear();
  captures_.clear();
}

void FakeDelay::DelayMs(unsigned ms) {
  waits_.push_back(ms);
  if (port_ != nullptr) port_->NoteWait(ms);
}

unsigned long FakeDelay::totalMs() const {
  return std::accumulate(waits_.begin(), waits_.end(), 0UL);
}

std::array<uint8_t, 2> StatusPairFor(uint8_t byte) {
  return {StatusForHalf(byte >> 4), StatusForHalf(byte & 0x0F)};
}

std::vector<ProgPulse> ProgPulses(std::array<uint8_t, 5> latches,
                                  const std::vector<LatchCapture>& captures) {
  std::vector<ProgPulse> pulses;
  bool low = (latches[0] & 0x80) == 0;
  ProgPulse current{latches, 0};
  unsigned long fellAt = 0;
  for (const LatchCapture& c : captures) {
    latches[static_cast<size_t>(c.latch - 1)] = c.value;
    if (c.latch != 1) continue;
    const bool nowLow = (c.value & 0x80) == 0;
    if (nowLow && !low) {
      current.latches = latches;
      fellAt = c.atMs;
    }
    if (!nowLow && low) {
      current.widthMs = c.atMs - fellAt;
      pulses.push_back(current);
    }
    low = nowLow;
  }
  return pulses;
}

std::vector<unsigned long> PulseWidths(const std::vector<ProgPulse>& pulses) {
  std::vector<unsigned long> widths;
  for (const ProgPulse& p : pulses) widths.push_back(p.widthMs);
  return widths;
}
