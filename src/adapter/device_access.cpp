#include "adapter/device_access.h"

#include <algorithm>

#include "adapter/latch.h"
#include "adapter/signals.h"

namespace r5x {

namespace {
constexpr uint8_t kBlankByte = 0xFF;
constexpr int kDataLatch = 5;
constexpr int kReadBudget = 15;
constexpr int kBlankBudget = 16;
constexpr int kProgramBudget = 16;
constexpr unsigned kMaxPulseMs = 70;
constexpr int kVerifyReads = 20;
// The programming run's two fixed waits, both before its first byte: the lines the
// previous phase left settle before the first address, and the socket's supply (Enable
// A) comes up to VCC with the board's lines connected before PROG and the mode pins
// are set. Neither scales with --delay: they are the board's, not the chip's.
constexpr unsigned kBeforeProgrammingMs = 100;
constexpr unsigned kEnableSettleMs = 1000;

// The progress bar of one range operation: a tick every step + 1 addresses, never more
// than the budget, and whatever is left written at the end.
struct TickBar {
  int step;
  int budget;
  int i = 0;
};

// Addresses in a range. For ends inside the chip the difference is small, so this is the
// count the full-screen program's 16-bit arithmetic gives, negative for a reversed range.
int RangeCount(uint32_t first, uint32_t last) { return static_cast<int>(last - first + 1); }
int ReadStep(int count) { return count <= 16 ? count : (count + 2) / 16; }
int ProgramStep(int count) { return count <= 16 ? count : count / 16; }

void Tick(TickSink& ticks, TickBar& bar) {
  if (bar.budget > 0) {
    ticks.Tick();
    --bar.budget;
  }
  bar.i = 0;
}
// ReadRange and ProgramRange count the address first, then test.
void CountThenTest(TickSink& ticks, TickBar& bar) {
  ++bar.i;
  if (bar.i > bar.step) Tick(ticks, bar);
}
// CompareRange and BlankCheck test first, then count the address.
void TestThenCount(TickSink& ticks, TickBar& bar) {
  if (bar.i > bar.step) Tick(ticks, bar);
  ++bar.i;
}
void FinishTicks(TickSink& ticks, TickBar& bar) {
  for (; bar.budget > 0; --bar.budget) ticks.Tick();
}

// Only indexes 0..8191 exist; a run stops at the first index outside them.
bool InBuffer(uint32_t index) { return index <= kBufferTop; }
uint8_t BufferAt(const DataBuffer& buffer, uint32_t index) { return buffer[index]; }

uint8_t ReadChip(Adapter& adapter, uint32_t address) {
  SetAddress(adapter, static_cast<uint16_t>(address));
  SetP27(adapter, false);
  const uint8_t byte = ReadDataByte(adapter);
  SetP27(adapter, true);
  return byte;
}

uint8_t VerifyRead(Adapter& adapter) {
  SetP27(adapter, false);
  const uint8_t byte = ReadDataByte(adapter);
  SetP27(adapter, true);
  return byte;
}

// One programming attempt; `read` gets the byte the last read-back found.
bool ProgramByteReading(Adapter& adapter, uint8_t data, unsigned widthMs, uint8_t& read);

constexpr int kSignatureAddress = 0x30;

// Programs one buffer byte at `address`, widening the pulse (carried in `width`) until it
// verifies or the widest pulse has failed too.
bool ProgramWithRetries(Adapter& adapter, uint8_t data, uint32_t address, unsigned& width,
                        uint8_t& read) {
  bool ok = ProgramByteReading(adapter, data, width, read);
  while (!ok && width < kMaxPulseMs) {
    ++width;
    SetVpp(adapter, true);
    SetAddress(adapter, static_cast<uint16_t>(address));
    ok = ProgramByteReading(adapter, data, width, read);
  }
  return ok;
}

ProgMode LockBitMode(int k) {
  constexpr ProgMode modes[] = {ProgMode::WriteLockBit1, ProgMode::WriteLockBit2,
                                ProgMode::WriteLockBit3};
  return modes[k - 1];
}
}  // namespace

void ReadRange(Adapter& adapter, DataBuffer& buffer, TickSink& ticks, uint32_t first, uint32_t last,
               uint32_t bufStart) {
  SelectSupply5(adapter);
  SetEnableA(adapter, true);
  SelectVpp12(adapter);
  TickBar bar{ReadStep(RangeCount(first, last)), kReadBudget};
  SetAddress(adapter, 0);
  SetVpp(adapter, false);
  SelectMode(adapter, ProgMode::ReadCode);
  SetProg(adapter, true);
  DriveData(adapter, false);
  SetEnableB(adapter, true);
  adapter.delay().DelayMs(5);
  unsigned done = 0;
  for (uint32_t a = first, b = bufStart; a <= last && InBuffer(b); ++a, ++b) {
    buffer[b] = ReadChip(adapter, a);
    CountThenTest(ticks, bar);
    ticks.Progress(++done);
  }
  FinishTicks(ticks, bar);
  RestoreAddressLine12(adapter);
  SetEnableA(adapter, false);  // Enable B stays on until the next operation ends
}

std::optional<uint32_t> CompareRange(Adapter& adapter, const DataBuffer& buffer, TickSink& ticks,
                                     uint32_t first, uint32_t last, uint32_t bufStart) {
  TickBar bar{ReadStep(RangeCount(first, last)), kReadBudget};
  SetAddress(adapter, 0);
  SetEnableA(adapter, true);
  SetEnableB(adapter, true);
  SelectMode(adapter, ProgMode::ReadCode);
  SetProg(adapter, true);
  std::optional<uint32_t> differs;
  unsigned done = 0;
  for (uint32_t a = first, b = bufStart; a <= last && !differs && InBuffer(b); ++a) {
    if (ReadChip(adapter, a) == BufferAt(buffer, b)) {
      ++b;
    } else {
      differs = a;
    }
    TestThenCount(ticks, bar);
    ticks.Progress(++done);
  }
  SetProg(adapter, true);
  SetEnableA(adapter, false);
  SetEnableB(adapter, false);
  RestoreAddressLine12(adapter);
  FinishTicks(ticks, bar);
  return differs;
}

BlankResult BlankCheck(Adapter& adapter, TickSink& ticks, uint32_t first, uint32_t last) {
  // The check covers the whole chip; a narrower range would run the budget out early,
  // so the bar is paced over the chip instead.
  const uint32_t top = adapter.lastAddress();
  TickBar bar{ReadStep(std::max(RangeCount(first, last), RangeCount(0, top))), kBlankBudget};
  uint32_t a = 0;
  bool blank = true;
  SetEnableB(adapter, true);
  SetEnableA(adapter, true);
  SelectMode(adapter, ProgMode::ReadCode);
  SetProg(adapter, true);
  uint8_t found = kBlankByte;
  while (a <= top && blank) {
    found = ReadChip(adapter, a);
    if (found != kBlankByte) {
      blank = false;
    } else if (bar.i > bar.step) {
      Tick(ticks, bar);
    }
    ++bar.i;
    ++a;
    ticks.Progress(a);
  }
  FinishTicks(ticks, bar);
  SetEnableA(adapter, false);
  SetEnableB(adapter, false);
  RestoreAddressLine12(adapter);
  return {blank, a, found};
}

void EraseChip(Adapter& adapter) {
  const TimedWork timed(adapter.delay());
  const unsigned delay = adapter.programDelayMs();
  SetEnableA(adapter, true);
  SetEnableB(adapter, true);
  SetProg(adapter, true);
  SelectMode(adapter, ProgMode::ChipErase);
  SetVpp(adapter, true);
  SetProg(adapter, false);  // the erase pulse: 500 ms plus 20 program delays
  adapter.delay().DelayMs(500);
  adapter.delay().DelayMs(20 * delay);
  SetProg(adapter, true);
  SetVpp(adapter, false);
  adapter.delay().DelayMs(2 * delay);
  SetEnableA(adapter, false);
  SetEnableB(adapter, false);
  adapter.delay().DelayMs(2 * delay);
}

bool ProgramByte(Adapter& adapter, uint8_t data, unsigned widthMs) {
  uint8_t read = 0;
  return ProgramByteReading(adapter, data, widthMs, read);
}

namespace {
bool ProgramByteReading(Adapter& adapter, uint8_t data, unsigned widthMs, uint8_t& read) {
  SelectMode(adapter, ProgMode::WriteCode);
  WriteLatch(adapter, kDataLatch, data);
  DriveData(adapter, true);
  SetProg(adapter, false);
  adapter.delay().DelayMs(widthMs);
  SetProg(adapter, true);
  SetVpp(adapter, false);
  DriveData(adapter, false);
  adapter.delay().DelayMs(adapter.programDelayMs());
  // The chip may still be finishing the write: read back a few times before giving up.
  for (int attempt = 0; attempt < kVerifyReads; ++attempt) {
    read = VerifyRead(adapter);
    if (read == data) return true;
  }
  return false;
}
}  // namespace

std::optional<uint32_t> ProgramRange(Adapter& adapter, const DataBuffer& buffer, TickSink& ticks,
                                     uint32_t first, uint32_t last, uint32_t bufStart,
                                     uint8_t* found, unsigned* widestMs) {
  const TimedWork timed(adapter.delay());
  adapter.delay().DelayMs(kBeforeProgrammingMs);
  SetAddress(adapter, 0);
  TickBar bar{ProgramStep(RangeCount(first, last)), kProgramBudget};
  SetVpp(adapter, false);
  SetEnableB(adapter, true);
  SetEnableA(adapter, true);
  adapter.delay().DelayMs(kEnableSettleMs);
  SetProg(adapter, true);
  SelectMode(adapter, ProgMode::WriteCode);
  unsigned width = 1;  // carried from byte to byte: it only grows within a run
  std::optional<uint32_t> failed;
  unsigned done = 0;
  for (uint32_t a = first, b = bufStart; a <= last && !failed && InBuffer(b); ++a, ++b) {
    SetVpp(adapter, true);
    SetAddress(adapter, static_cast<uint16_t>(a));
    if (BufferAt(buffer, b) != kBlankByte) {
      uint8_t read = 0;
      if (!ProgramWithRetries(adapter, BufferAt(buffer, b), a, width, read)) {
        failed = a;
        if (found != nullptr) *found = read;
      } else if (widestMs != nullptr) {
        *widestMs = width;  // it only grows
      }
      RestoreAddressLine12(adapter);
    }
    CountThenTest(ticks, bar);
    ticks.Progress(++done);
  }
  FinishTicks(ticks, bar);
  RestoreAddressLine12(adapter);
  SetVpp(adapter, false);
  SetEnableA(adapter, false);
  SetEnableB(adapter, false);
  adapter.delay().DelayMs(10);
  SetAddress(adapter, 0);  // switches Enable A on again; the verify that follows uses it
  // After a failure nothing follows: the operator pulls the chip from a socket that must
  // be off.
  if (failed) SetEnableA(adapter, false);
  return failed;
}

void ProgramLockBits(Adapter& adapter, int n) {
  const TimedWork timed(adapter.delay());
  SetEnableA(adapter, true);
  SetEnableB(adapter, true);
  SetProg(adapter, true);
  SetVpp(adapter, true);
  for (int k = 1; k <= std::min(n, 3); ++k) {
    SelectMode(adapter, LockBitMode(k));
    SetProg(adapter, false);
    adapter.delay().DelayMs(kLockBitPulseMs);
    SetProg(adapter, true);
  }
  SetVpp(adapter, false);
  SetEnableA(adapter, false);
  SetEnableB(adapter, false);
}

std::array<uint8_t, 3> ReadSignature(Adapter& adapter) {
  SetAddress(adapter, 0);
  SetVpp(adapter, false);
  SetEnableA(adapter, true);
  SetEnableB(adapter, true);
  SelectMode(adapter, ProgMode::ReadSignature);
  SetProg(adapter, true);
  std::array<uint8_t, 3> signature{};
  for (int i = 0; i < 3; ++i) signature[i] = ReadChip(adapter, kSignatureAddress + i);
  SetEnableA(adapter, false);
  SetEnableB(adapter, false);
  RestoreAddressLine12(adapter);
  return signature;
}

bool ChipAnswers(Adapter& adapter) {
  constexpr std::array<uint8_t, 3> kNobody{0xFF, 0xFF, 0xFF};
  return ReadSignature(adapter) != kNobody;
}

}  // namespace r5x
