#include "adapter/device_access.h"

#include <algorithm>

#include "adapter/latch.h"
#include "adapter/signals.h"
#include "screen/primitives.h"

namespace {
constexpr uint8_t kTickMark = 0xB2;
constexpr uint8_t kBlankByte = 0xFF;
constexpr int kDataLatch = 5;
constexpr int kReadBudget = 15;
constexpr int kBlankBudget = 16;
constexpr int kProgramBudget = 16;
constexpr unsigned kMaxPulseMs = 70;
constexpr int kVerifyReads = 20;
constexpr unsigned kLockPulseMs = 25;
constexpr int kTickColumn = 15;

// The progress bar of one range operation: a tick every step + 1 addresses, never more
// than the budget, and whatever is left written at the end.
struct TickBar {
  int step;
  int budget;
  int i = 0;
};

// Addresses in a range, in 16-bit arithmetic as the range is given.
int RangeCount(int16_t first, int16_t last) { return static_cast<int16_t>(last - first + 1); }
int ReadStep(int count) { return count <= 16 ? count : (count + 2) / 16; }
int ProgramStep(int count) { return count <= 16 ? count : count / 16; }

void Tick(App& app, TickBar& bar) {
  if (bar.budget > 0) {
    ProgressTick(app);
    --bar.budget;
  }
  bar.i = 0;
}
// ReadRange and ProgramRange count the address first, then test.
void CountThenTest(App& app, TickBar& bar) {
  ++bar.i;
  if (bar.i > bar.step) Tick(app, bar);
}
// CompareRange and BlankCheck test first, then count the address.
void TestThenCount(App& app, TickBar& bar) {
  if (bar.i > bar.step) Tick(app, bar);
  ++bar.i;
}
void FinishTicks(App& app, TickBar& bar) {
  for (; bar.budget > 0; --bar.budget) ProgressTick(app);
}

// Only indexes 0..8191 exist; a run stops at the first index outside them.
bool InBuffer(int index) { return index >= 0 && index <= kBufferTop; }
uint8_t& BufferAt(App& app, int index) { return app.buffer[static_cast<size_t>(index)]; }

uint8_t ReadChip(App& app, int address) {
  SetAddress(app, static_cast<uint16_t>(address));
  SetP27(app, false);
  const uint8_t byte = ReadDataByte(app);
  SetP27(app, true);
  return byte;
}

bool VerifyRead(App& app, uint8_t expected) {
  SetP27(app, false);
  const uint8_t byte = ReadDataByte(app);
  SetP27(app, true);
  return byte == expected;
}

int16_t NoFailure(const App& app) { return static_cast<int16_t>(app.setup.deviceTop + 1); }

void PlaceProgramTicks(App& app) {
  app.con.TextBackground(Colour::LightGrey);
  app.con.GotoXY(kTickColumn, app.con.WhereY());
  app.con.TextColor(Colour::Yellow);
  HideCursor(app.con);
}

// Programs one buffer byte at `address`, widening the pulse (carried in `width`) until it
// verifies or the widest pulse has failed too.
bool ProgramWithRetries(App& app, int address, int index, unsigned& width) {
  bool ok = ProgramByte(app, BufferAt(app, index), width);
  while (!ok && width < kMaxPulseMs) {
    ++width;
    SetVpp(app, true);
    SetAddress(app, static_cast<uint16_t>(address));
    ok = ProgramByte(app, BufferAt(app, index), width);
  }
  return ok;
}

ProgMode LockBitMode(int k) {
  constexpr ProgMode modes[] = {ProgMode::WriteLockBit1, ProgMode::WriteLockBit2,
                                ProgMode::WriteLockBit3};
  return modes[k - 1];
}
}  // namespace

void ProgressTick(App& app) {
  app.con.WriteChar(kTickMark);
  app.con.Flush();  // a terminal shows the bar as it grows
}

void ReadRange(App& app, int16_t first, int16_t last, int16_t bufStart) {
  SelectSupply5(app);
  SetEnableA(app, true);
  SelectVpp12(app);
  TickBar bar{ReadStep(RangeCount(first, last)), kReadBudget};
  SetAddress(app, 0);
  SetVpp(app, false);
  SelectMode(app, ProgMode::ReadCode);
  SetProg(app, true);
  DriveData(app, false);
  SetEnableB(app, true);
  app.delay.DelayMs(5);
  for (int a = first, b = bufStart; a <= last && InBuffer(b); ++a, ++b) {
    BufferAt(app, b) = ReadChip(app, a);
    CountThenTest(app, bar);
  }
  FinishTicks(app, bar);
  RestoreAddressLine12(app);
  SetEnableA(app, false);  // Enable B stays on until the next operation ends
}

int16_t CompareRange(App& app, int16_t first, int16_t last, int16_t bufStart) {
  TickBar bar{ReadStep(RangeCount(first, last)), kReadBudget};
  SetAddress(app, 0);
  SetEnableA(app, true);
  SetEnableB(app, true);
  SelectMode(app, ProgMode::ReadCode);
  SetProg(app, true);
  int16_t result = NoFailure(app);
  bool equal = true;
  for (int a = first, b = bufStart; a <= last && equal && InBuffer(b); ++a) {
    if (ReadChip(app, a) == BufferAt(app, b)) {
      ++b;
    } else {
      equal = false;
      result = static_cast<int16_t>(a);
    }
    TestThenCount(app, bar);
  }
  SetProg(app, true);
  SetEnableA(app, false);
  SetEnableB(app, false);
  RestoreAddressLine12(app);
  FinishTicks(app, bar);
  return result;
}

BlankResult BlankCheck(App& app, int16_t first, int16_t last) {
  // The check covers the whole chip; a narrower range would run the budget out early,
  // so the bar is paced over the chip instead.
  const int chipCount = app.setup.deviceTop + 1;
  TickBar bar{ReadStep(std::max(RangeCount(first, last), chipCount)), kBlankBudget};
  int a = 0;
  bool blank = true;
  SetEnableB(app, true);
  SetEnableA(app, true);
  SelectMode(app, ProgMode::ReadCode);
  SetProg(app, true);
  while (a <= app.setup.deviceTop && blank) {
    if (ReadChip(app, a) != kBlankByte) {
      blank = false;
    } else if (bar.i > bar.step) {
      Tick(app, bar);
    }
    ++bar.i;
    ++a;
  }
  FinishTicks(app, bar);
  SetEnableA(app, false);
  SetEnableB(app, false);
  RestoreAddressLine12(app);
  return {blank, static_cast<int16_t>(a)};
}

void EraseChip(App& app) {
  const unsigned delay = app.setup.programDelayMs;
  SetEnableA(app, true);
  SetEnableB(app, true);
  SetProg(app, true);
  SelectMode(app, ProgMode::ChipErase);
  SetVpp(app, true);
  SetProg(app, false);  // the erase pulse: 500 ms plus 20 program delays
  app.delay.DelayMs(500);
  app.delay.DelayMs(20 * delay);
  SetProg(app, true);
  SetVpp(app, false);
  app.delay.DelayMs(2 * delay);
  SetEnableA(app, false);
  SetEnableB(app, false);
  app.delay.DelayMs(2 * delay);
}

bool ProgramByte(App& app, uint8_t data, unsigned widthMs) {
  SelectMode(app, ProgMode::WriteCode);
  WriteLatch(app, kDataLatch, data);
  DriveData(app, true);
  SetProg(app, false);
  app.delay.DelayMs(widthMs);
  SetProg(app, true);
  SetVpp(app, false);
  DriveData(app, false);
  app.delay.DelayMs(app.setup.programDelayMs);
  // The chip may still be finishing the write: read back a few times before giving up.
  for (int read = 0; read < kVerifyReads; ++read) {
    if (VerifyRead(app, data)) return true;
  }
  return false;
}

int16_t ProgramRange(App& app, int16_t first, int16_t last, int16_t bufStart) {
  app.delay.DelayMs(100);
  SetAddress(app, 0);
  TickBar bar{ProgramStep(RangeCount(first, last)), kProgramBudget};
  PlaceProgramTicks(app);
  SetVpp(app, false);
  SetEnableB(app, true);
  SetEnableA(app, true);
  app.delay.DelayMs(1000);
  SetProg(app, true);
  SelectMode(app, ProgMode::WriteCode);
  unsigned width = 1;  // carried from byte to byte: it only grows within a run
  int16_t result = NoFailure(app);
  bool failed = false;
  for (int a = first, b = bufStart; a <= last && !failed && InBuffer(b); ++a, ++b) {
    SetVpp(app, true);
    SetAddress(app, static_cast<uint16_t>(a));
    if (BufferAt(app, b) != kBlankByte) {
      if (!ProgramWithRetries(app, a, b, width)) {
        failed = true;
        result = static_cast<int16_t>(a);
      }
      RestoreAddressLine12(app);
    }
    CountThenTest(app, bar);
  }
  FinishTicks(app, bar);
  RestoreAddressLine12(app);
  SetVpp(app, false);
  SetEnableA(app, false);
  SetEnableB(app, false);
  app.delay.DelayMs(10);
  SetAddress(app, 0);
  return result;
}

void ProgramLockBits(App& app, int n) {
  SetEnableA(app, true);
  SetEnableB(app, true);
  SetProg(app, true);
  SetVpp(app, true);
  for (int k = 1; k <= std::min(n, 3); ++k) {
    SelectMode(app, LockBitMode(k));
    SetProg(app, false);
    app.delay.DelayMs(kLockPulseMs);
    SetProg(app, true);
  }
  SetVpp(app, false);
  SetEnableA(app, false);
  SetEnableB(app, false);
}
