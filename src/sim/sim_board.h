#pragma once
// The simulated R5X adapter on one printer port, with a chip in its socket.
//
// The board watches the three raw registers (parallel_port.h) as the real board's decoder
// does; the values below are register values, the connector's inversion of control bits
// 0, 1, 3 being part of the decoder's wiring:
// - Control bits 0, 1, 3 address a latch: 0x01 latch 1, 0x09 latch 2, 0x0B latch 3, 0x02
//   latch 4, 0x0A latch 5. A rising control bit 2 clocks the addressed latch, which takes the
//   data register. The address must already be on bits 0, 1, 3 before the clock rises (set
//   up by an earlier write); address 0 with bit 2 is the read path's half select.
// - The read path shows the chip's data lines P0 on status bits 4..7: the high nibble while
//   control bit 2 is low, the low nibble while it is high. Status bit 7 reads the inverse of
//   the nibble's top bit (the port inverts that line); bits 0..3 read as 1s (kStatusLowBits).
// - P0 carries latch 5 while the data drive is on, else the chip's output, else the pull-ups'
//   0xFF (no chip, chip outputs off).
// - The latches become the chip's pins: latch 2 = A0..A7; latch 3 bits 0..3 = A8..A11;
//   latch 1 bit 1 = A12 inverted; P2.6 = latch 3 bit 4, P2.7 = latch 3 bit 6, P3.6 = latch 1
//   bit 2, P3.7 = latch 1 bit 0, ALE/PROG = latch 1 bit 7; data drive = latch 4 bit 3 (0 on).
// - Enable A (latch 3 bit 5) switches the socket's VCC and Enable B (latch 4 bit 6) connects
//   the board's lines to the socket; the chip works only with both on (0) and the 5 V supply
//   level selected (latch 4 bit 7 = 0). Otherwise it is unpowered: it ignores its pins and
//   drives nothing, and keeps its contents.
// - EA/VPP gets 12 V when the switch is on (latch 1 bit 6 = 0), the 12 V level is selected
//   (latch 4 bits 4 and 5 = 1) and the chip is powered.
// - Every register access takes kAccessUs of simulated time, about what one access to a PC
//   printer port costs on its bus, so back-to-back reads are not simultaneous: the verify
//   reads right after a pulse poll the write cycle out, as they do on a real port.
// - At power-up the latches hold the adapter's idle values with both enables off.

#include <array>
#include <cstdint>
#include <vector>

#include "port/parallel_port.h"
#include "sim/sim_chip.h"
#include "sim/sim_clock.h"

namespace r5x {

// Wiring faults of a board, for the bring-up checks and their tests.
struct BoardFaults {
  bool noChip = false;     // empty socket: P0 floats at the pull-ups' 0xFF
  bool unplugged = false;  // no adapter on the port: writes go nowhere, status reads
                           // SimBoard::kUnpluggedStatus
  // P0 lines held at a level whatever drives them (a short to VCC or ground): the bits
  // set in stuckHigh read and reach the chip as 1, those in stuckLow as 0.
  uint8_t stuckHigh = 0x00;
  uint8_t stuckLow = 0x00;
  // Two of latch 5's outputs wired to each other's P0 line; equal numbers: none.
  unsigned swapA = 0, swapB = 0;
  bool swappedNibbles = false;  // the read path's two status halves exchanged
  bool noVpp = false;           // the programming voltage never reaches EA/VPP
  // Address lines A0..A12 as the socket has them: held at a level whatever drives them (an
  // open line floats high at the chip's input), and pairs shorted to each other, where the
  // line driven low pulls the other one low too.
  uint16_t addressHigh = 0x0000;
  uint16_t addressLow = 0x0000;
  struct LinePair {
    unsigned a = 0, b = 0;
  };
  std::vector<LinePair> addressShorts;
  // Data line swaps after the first (swapA, swapB), each a further pair of latch 5's
  // outputs wired to each other's P0 line.
  std::vector<LinePair> moreSwaps;
  bool AddressFaults() const {
    return addressHigh != 0 || addressLow != 0 || !addressShorts.empty();
  }
  // The address the chip sees for the one the latches drive.
  uint16_t AddressOnSocket(uint16_t driven) const;
};

// The board's outputs decoded from its latches.
struct BoardSignals {
  uint16_t address = 0;  // A0..A12
  bool p26 = true, p27 = true, p36 = true, p37 = true;
  bool prog = true;          // ALE/PROG level
  bool vppSwitchOn = false;  // latch 1 bit 6 = 0
  bool vpp12Selected = false;
  bool dataDrive = false;  // latch 5 drives P0
  uint8_t dataOut = 0xFF;  // latch 5
  bool enableA = false, enableB = false;
  bool supply5 = false;
  bool SocketPowered() const { return enableA && enableB && supply5; }
  bool VppOn() const { return vppSwitchOn && vpp12Selected && SocketPowered(); }
};

class SimBoard : public ParallelPort {
 public:
  static constexpr uint64_t kAccessUs = 2;
  static constexpr uint8_t kStatusLowBits = 0x0F;
  // A bare port with nothing plugged in: every input pulled high, so the inverted busy bit
  // reads 0. The driver's read of it gives 0xFF, the same as undriven lines.
  static constexpr uint8_t kUnpluggedStatus = 0x7F;
  static constexpr std::array<uint8_t, 5> kPowerUpLatches{0xF7, 0xFF, 0x77, 0xFF, 0xFF};

  SimBoard(SimClock& clock, DeviceType chip);

  void WriteData(uint8_t value) override;
  void WriteControl(uint8_t value) override;
  uint8_t ReadStatus() override;

  SimChip& chip() { return chip_; }
  const SimChip& chip() const { return chip_; }
  SimClock& clock() { return clock_; }
  BoardFaults faults;

  // Inspection.
  uint8_t Latch(int latch) const { return latches_[latch - 1]; }  // 1..5
  unsigned LatchWrites(int latch) const { return latchWrites_[latch - 1]; }
  BoardSignals Signals() const;
  ChipPins SocketPins() const;
  uint8_t DataLines() const;  // the levels on P0 now
  uint8_t DataRegister() const { return data_; }
  uint8_t ControlRegister() const { return control_; }
  // Times the board and the chip drove P0 against each other (seen by a status read).
  unsigned Contentions() const { return contentions_; }
  // With recording on, every latch clock is logged as (latch, value).
  struct LatchEvent {
    int latch;
    uint8_t value;
    bool operator==(const LatchEvent&) const = default;
  };
  void RecordLatchWrites(bool on) { record_ = on; }
  const std::vector<LatchEvent>& LatchLog() const { return latchLog_; }
  void ClearLatchLog() { latchLog_.clear(); }

 private:
  void Clock(int latch);
  void DriveSocket();
  uint8_t OnBus(uint8_t level) const;  // a level on P0 after the stuck lines

  SimClock& clock_;
  SimChip chip_;
  std::array<uint8_t, 5> latches_ = kPowerUpLatches;
  std::array<unsigned, 5> latchWrites_{};
  uint8_t data_ = 0x00;
  uint8_t control_ = 0x00;
  unsigned contentions_ = 0;
  bool record_ = false;
  std::vector<LatchEvent> latchLog_;
};

}  // namespace r5x
