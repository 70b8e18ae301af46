#include "sim/sim_board.h"

#include "records/latch_decoder.h"

namespace r5x {

namespace {
// Control bit 2, the latch clock, also chooses the half of the data lines that the
// status register shows: set, the low half.
constexpr uint8_t kLowHalfBit = 0x04;

bool Bit(uint8_t value, unsigned bit) { return ((value >> bit) & 1u) != 0; }
bool Bit16(uint16_t value, unsigned bit) { return ((value >> bit) & 1u) != 0; }

// Latch 5's byte as it arrives on P0 through one pair of swapped wires.
uint8_t SwappedPair(uint8_t value, unsigned a, unsigned b) {
  if (a == b || Bit(value, a) == Bit(value, b)) return value;
  return static_cast<uint8_t>(value ^ ((1u << a) | (1u << b)));
}

// Through every swapped pair.
uint8_t Swapped(uint8_t value, const BoardFaults& faults) {
  value = SwappedPair(value, faults.swapA, faults.swapB);
  for (const BoardFaults::LinePair& pair : faults.moreSwaps)
    value = SwappedPair(value, pair.a, pair.b);
  return value;
}
}  // namespace

uint16_t BoardFaults::AddressOnSocket(uint16_t driven) const {
  uint16_t address = driven;
  for (const LinePair& pair : addressShorts) {
    const bool low = !Bit16(address, pair.a) || !Bit16(address, pair.b);
    if (low) address = static_cast<uint16_t>(address & ~((1u << pair.a) | (1u << pair.b)));
  }
  return static_cast<uint16_t>((address | addressHigh) & ~addressLow);
}

uint8_t SimBoard::OnBus(uint8_t level) const {
  return static_cast<uint8_t>((level | faults.stuckHigh) & ~faults.stuckLow);
}

SimBoard::SimBoard(SimClock& clock, DeviceType chip) : clock_(clock), chip_(chip) { DriveSocket(); }

void SimBoard::WriteData(uint8_t value) {
  clock_.AdvanceUs(kAccessUs);
  if (faults.unplugged) return;
  data_ = value;
}

void SimBoard::WriteControl(uint8_t value) {
  clock_.AdvanceUs(kAccessUs);
  if (faults.unplugged) return;
  const int latch = ClockedLatch(control_, value);
  control_ = value;
  if (latch != 0) Clock(latch);
}

void SimBoard::Clock(int latch) {
  latches_[latch - 1] = data_;
  ++latchWrites_[latch - 1];
  if (record_) latchLog_.push_back({latch, data_});
  DriveSocket();
}

void SimBoard::DriveSocket() {
  if (!faults.noChip) chip_.Update(SocketPins(), clock_.NowUs());
}

BoardSignals SimBoard::Signals() const {
  const uint8_t l1 = latches_[0], l2 = latches_[1], l3 = latches_[2], l4 = latches_[3];
  BoardSignals s;
  s.address = static_cast<uint16_t>(l2 | ((l3 & 0x0F) << 8) | (Bit(l1, 1) ? 0 : 0x1000));
  s.p26 = Bit(l3, 4);
  s.p27 = Bit(l3, 6);
  s.p36 = Bit(l1, 2);
  s.p37 = Bit(l1, 0);
  s.prog = Bit(l1, 7);
  s.vppSwitchOn = !Bit(l1, 6);
  s.vpp12Selected = Bit(l4, 4) && Bit(l4, 5);
  s.dataDrive = !Bit(l4, 3);
  s.dataOut = latches_[4];
  s.enableA = !Bit(l3, 5);
  s.enableB = !Bit(l4, 6);
  s.supply5 = !Bit(l4, 7);
  return s;
}

ChipPins SimBoard::SocketPins() const {
  const BoardSignals s = Signals();
  ChipPins pins;
  pins.powered = s.SocketPowered();
  pins.address = faults.AddressOnSocket(s.address);
  pins.p26 = s.p26;
  pins.p27 = s.p27;
  pins.p36 = s.p36;
  pins.p37 = s.p37;
  pins.prog = s.prog;
  pins.vpp = s.VppOn() && !faults.noVpp;
  pins.p0 = OnBus(s.dataDrive ? Swapped(s.dataOut, faults) : 0xFF);
  return pins;
}

uint8_t SimBoard::DataLines() const {
  const BoardSignals s = Signals();
  const std::optional<uint8_t> chipOut =
      faults.noChip ? std::nullopt : chip_.Output(clock_.NowUs());
  if (s.dataDrive) {  // the board's drivers win over the chip's
    return OnBus(Swapped(s.dataOut, faults));
  }
  return OnBus(chipOut.value_or(0xFF));
}

uint8_t SimBoard::ReadStatus() {
  clock_.AdvanceUs(kAccessUs);
  if (faults.unplugged) return kUnpluggedStatus;
  if (Signals().dataDrive && !faults.noChip && chip_.Output(clock_.NowUs())) ++contentions_;
  const uint8_t lines = DataLines();
  const bool lowHalf = ((control_ & kLowHalfBit) != 0) != faults.swappedNibbles;
  const unsigned nibble = lowHalf ? (lines & 0x0F) : (lines >> 4);
  const unsigned busy = (nibble & 0x08) ? 0u : 0x80u;  // the port inverts status bit 7
  return static_cast<uint8_t>(busy | ((nibble & 0x07) << 4) | kStatusLowBits);
}

}  // namespace r5x
