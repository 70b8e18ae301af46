#pragma once
// Test doubles for the adapter's platform services: a port that records every access and
// answers status reads from a script, a chip callback or a fixed value, and a clock that
// records waits without taking any time. The port also decodes what the adapter's latches
// would hold, from the clock edges in the control writes, with the board's decoder
// (records/latch_decoder.h).

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <vector>

#include "host/delay.h"
#include "port/port_io.h"

using namespace r5x;

struct PortAccess {
  enum Kind { Out, In, Wait } kind;
  uint16_t address;  // 0 for a wait
  unsigned value;    // the byte, or the wait in ms
  bool operator==(const PortAccess&) const = default;
};

// One latch taking a value (the clock edge), with the fake time at which it happened.
struct LatchCapture {
  int latch;  // 1..5
  uint8_t value;
  unsigned long atMs;
  bool operator==(const LatchCapture&) const = default;
};

class FakePort : public PortIo {
 public:
  // The register addresses of base 0: data 0, status 1, control 2.
  explicit FakePort(uint16_t base = 0) : base_(base) {}

  void Out(uint16_t address, uint8_t value) override;
  uint8_t In(uint16_t address) override;

  // Status values returned by the next reads, in order; afterwards the chip callback
  // (when set) or the default value answers.
  void ScriptStatus(std::initializer_list<uint8_t> values);
  void SetDefaultStatus(uint8_t value) { defaultStatus_ = value; }
  // The byte the chip drives for a chip address (decoded from latches 1, 2, 3); the status
  // halves are produced as the port would show them for the half selector in control.
  void SetChip(std::function<uint8_t(unsigned address)> byteAt) { chip_ = std::move(byteAt); }

  // Called by a bound FakeDelay: the wait enters the log and moves the fake time on.
  void NoteWait(unsigned ms);

  const std::vector<PortAccess>& accesses() const { return accesses_; }
  const std::vector<LatchCapture>& captures() const { return captures_; }
  // Latch k (1..5) as last captured; the power-on value 0xFF before any capture.
  uint8_t latch(int k) const { return latches_[static_cast<size_t>(k - 1)]; }
  std::array<uint8_t, 5> latches() const { return latches_; }
  // Address on the chip's pins: latch 2, latch 3 bits 0..3, address line 12 = latch 1
  // bit 1 inverted.
  unsigned ChipAddress() const;
  uint8_t control() const { return control_; }
  uint8_t data() const { return data_; }
  unsigned long nowMs() const { return nowMs_; }
  int statusReads() const { return statusReads_; }
  // Forgets the log and the captures (the latch values and the time stay).
  void ClearLog();

 private:
  uint8_t ChipStatus() const;

  uint16_t base_;
  std::deque<uint8_t> script_;
  uint8_t defaultStatus_ = 0x7F;  // reads as 0xFF: an erased chip
  std::function<uint8_t(unsigned)> chip_;
  std::vector<PortAccess> accesses_;
  std::vector<LatchCapture> captures_;
  std::array<uint8_t, 5> latches_{0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  uint8_t control_ = 0;
  uint8_t data_ = 0;
  unsigned long nowMs_ = 0;
  int statusReads_ = 0;
};

class FakeDelay : public Delay {
 public:
  // With a port bound, every wait also enters that port's log and fake time.
  explicit FakeDelay(FakePort* port = nullptr) : port_(port) {}
  void DelayMs(unsigned ms) override;
  const std::vector<unsigned>& waits() const { return waits_; }
  unsigned long totalMs() const;
  void Clear() { waits_.clear(); }

 private:
  FakePort* port_;
  std::vector<unsigned> waits_;
};

// The two status values a port shows while the adapter reads `byte`: the high half with
// control at 0x00, then the low half with control at 0x04.
std::array<uint8_t, 2> StatusPairFor(uint8_t byte);

// One low period of ALE/PROG (latch 1 bit 7): all five latches as the pulse began, and its
// width in fake ms.
struct ProgPulse {
  std::array<uint8_t, 5> latches;
  unsigned long widthMs;
};
// Every programming pulse in the captures, replayed from the latch values `start`.
std::vector<ProgPulse> ProgPulses(std::array<uint8_t, 5> start,
                                  const std::vector<LatchCapture>& captures);
std::vector<unsigned long> PulseWidths(const std::vector<ProgPulse>& pulses);
