#pragma once
// The device operations the Program menu and the jobs call. Chip addresses and buffer
// indexes are unsigned; a result names the address it is about, or is empty when there
// is none. Each switches the adapter's enables on at its start and off at its end
// (ReadRange leaves Enable B on); the range operations report their progress bar to a
// TickSink, one call per mark.
// The range operations take first..last inside the chip (the full-screen program checks
// its range before it runs one, the jobs fit the file to the chip); their bars are then
// paced as the full-screen program's 16-bit counts pace them. A range with last < first
// does nothing but write its bar. Buffer indexes past 8191 are never touched: a run stops
// at the first one (a start past 8191 touches nothing).

#include <array>
#include <cstdint>
#include <optional>

#include "adapter/adapter.h"
#include "records/data_buffer.h"

namespace r5x {

constexpr unsigned kLockBitPulseMs = 25;

struct BlankResult {
  bool blank;
  uint32_t next;         // the address after the last one read: the chip's size when blank
  uint8_t found = 0xFF;  // the byte read at next - 1: what stood there instead of FF
};

// Chip first..last into the buffer from bufStart; 15 ticks.
void ReadRange(Adapter& adapter, DataBuffer& buffer, TickSink& ticks, uint32_t first, uint32_t last,
               uint32_t bufStart);
// The first chip address whose byte differs from the buffer, none when all agree; 15 ticks.
std::optional<uint32_t> CompareRange(Adapter& adapter, const DataBuffer& buffer, TickSink& ticks,
                                     uint32_t first, uint32_t last, uint32_t bufStart);
// Checks the whole chip, 0..its last address, whatever the range; first..last only size
// the bar, which is paced over the whole chip when the range is narrower. 16 ticks.
BlankResult BlankCheck(Adapter& adapter, TickSink& ticks, uint32_t first, uint32_t last);
// One erase pulse of 500 ms plus 20 program delays. No ticks.
void EraseChip(Adapter& adapter);
// One programming attempt at the address already set, with the voltage already on.
bool ProgramByte(Adapter& adapter, uint8_t data, unsigned widthMs);
// Programs the non-0xFF buffer bytes, widening the pulse up to 70 ms; the chip address
// that failed, none when every byte programmed. 16 ticks. A run that succeeded ends with Enable A
// on (its last address reset), for the verify; one that failed ends with both enables off. `found`,
// when given, gets the byte the failing address read back at its last attempt; `widestMs`,
// when given, the widest pulse a byte that programmed needed.
std::optional<uint32_t> ProgramRange(Adapter& adapter, const DataBuffer& buffer, TickSink& ticks,
                                     uint32_t first, uint32_t last, uint32_t bufStart,
                                     uint8_t* found = nullptr, unsigned* widestMs = nullptr);
// The three signature bytes at 030H, 031H and 032H, read in the signature mode (P2.6,
// P2.7, P3.6 and P3.7 low). No ticks.
std::array<uint8_t, 3> ReadSignature(Adapter& adapter);
// Whether a chip answers in the signature mode: an empty socket (or no adapter) reads
// FF FF FF, which a blank chip's flash reads as well.
bool ChipAnswers(Adapter& adapter);
// Pulses lock bits 1..n (n at most 3), in that order.
void ProgramLockBits(Adapter& adapter, int n);

// The waits an operation prescribes, in ms, at a program delay of `d` ms: the time it takes
// beyond its port accesses. Each sum follows the operation's steps; the 1 ms terms are the
// mode selects and programming-voltage switches, the `d` terms the Enable A switches.
constexpr unsigned EraseChipWaitMs(unsigned d) {
  return d + 1 + 1 + (500 + 20 * d) + 1 + 2 * d + d + 2 * d;
}
constexpr unsigned BlankCheckWaitMs(unsigned d) { return d + 1 + d; }
constexpr unsigned CompareRangeWaitMs(unsigned d) { return d + 1 + d; }
// The supply select, the mode selects and voltage switch, the 5 ms settle, Enable A on
// and off.
constexpr unsigned ReadRangeWaitMs(unsigned d) { return 10 + 1 + 1 + 1 + 5 + 2 * d; }
// `programmed` bytes that verify at the first 1 ms pulse, `skipped` 0xFF bytes. Each
// programmed byte: voltage on, mode, the pulse, voltage off, the program delay.
constexpr unsigned ProgramRangeWaitMs(unsigned d, unsigned programmed, unsigned skipped) {
  const unsigned start = 100 + 1 + d + 1000 + 1;
  const unsigned end = 1 + d + 10;
  return start + programmed * (1 + 1 + 1 + 1 + d) + skipped * 1 + end;
}
constexpr unsigned LockBitsWaitMs(unsigned d, int n) {
  return d + 1 + static_cast<unsigned>(n) * (1 + kLockBitPulseMs) + 1 + d;
}

}  // namespace r5x
