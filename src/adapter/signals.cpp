#include "adapter/signals.h"

#include "adapter/latch.h"
#include "adapter/socket_pins.h"

namespace r5x {

namespace {
constexpr int kLatch1 = 1, kLatch2 = 2, kLatch3 = 3, kLatch4 = 4, kLatch5 = 5;

uint8_t& Shadow(Adapter& adapter, int latch) {
  return adapter.shadow[static_cast<size_t>(latch - 1)];
}

// Sets (level true) or clears the bits of `mask` in the latch's shadow and writes it.
void SetBits(Adapter& adapter, int latch, uint8_t mask, bool level) {
  uint8_t& shadow = Shadow(adapter, latch);
  shadow = level ? static_cast<uint8_t>(shadow | mask) : static_cast<uint8_t>(shadow & ~mask);
  WriteLatch(adapter, latch, shadow);
}

void Wait(Adapter& adapter, unsigned ms) { adapter.delay().DelayMs(ms); }

constexpr uint8_t Mask(std::string_view signal) { return LatchBitOf(signal).mask; }

// Latch 1 bits.
constexpr uint8_t kA12Inverted = Mask("A12"), kBit4 = Mask("(latch 1 bit 4)"),
                  kVppOff = Mask("VPP switch"), kProg = Mask("ALE/PROG");
// Latch 3 bits.
constexpr uint8_t kAddressHigh = Mask("A8") | Mask("A9") | Mask("A10") | Mask("A11"),
                  kEnableAOff = Mask("Enable A"), kP27 = Mask("P2.7");
// Latch 4 bits.
constexpr uint8_t kShutdownBit = Mask("(latch 4 bit 2)"), kDataReleased = Mask("data drive"),
                  kVpp12 = Mask("VPP level"), kEnableBOff = Mask("Enable B"),
                  kSupplyNot5 = Mask("supply level");
static_assert(kA12Inverted == 0x02 && kBit4 == 0x10 && kVppOff == 0x40 && kProg == 0x80);
static_assert(kAddressHigh == 0x0F && kEnableAOff == 0x20 && kP27 == 0x40);
static_assert(kShutdownBit == 0x04 && kDataReleased == 0x08 && kVpp12 == 0x30 &&
              kEnableBOff == 0x40 && kSupplyNot5 == 0x80);

// Mode pins as shadow updates: latch 1 (P3.7 bit 0, P3.6 bit 2), then latch 3 (P2.6 bit 4,
// P2.7 bit 6).
struct ModeUpdate {
  uint8_t and1, or1, and3, or3;
};
constexpr ModeUpdate ModeUpdateFor(ProgMode mode) {
  switch (mode) {
    case ProgMode::WriteCode:
      return {0xFF, 0x05, 0xEF, 0x40};
    case ProgMode::ReadCode:
      return {0xFF, 0x05, 0xAF, 0x00};
    case ProgMode::WriteLockBit1:
      return {0xFF, 0x05, 0xFF, 0x50};
    case ProgMode::WriteLockBit2:
      return {0xFA, 0x00, 0xFF, 0x50};
    case ProgMode::WriteLockBit3:
      return {0xFE, 0x04, 0xBF, 0x10};
    case ProgMode::ChipErase:
      return {0xFA, 0x00, 0xBF, 0x10};
    case ProgMode::ReadSignature:  // all four mode pins low
      return {0xFA, 0x00, 0xAF, 0x00};
  }
  return {0xFF, 0x00, 0xFF, 0x00};
}

void UpdateAndWrite(Adapter& adapter, int latch, uint8_t andMask, uint8_t orMask) {
  uint8_t& shadow = Shadow(adapter, latch);
  shadow = static_cast<uint8_t>((shadow & andMask) | orMask);
  WriteLatch(adapter, latch, shadow);
}
}  // namespace

void SetAddress(Adapter& adapter, uint16_t address) {
  const auto high = static_cast<uint8_t>(address >> 8);
  WriteLatch(adapter, kLatch2, static_cast<uint8_t>(address & 0xFF));
  // The high nibble keeps only the bits that are also set in the high byte: below 0x1000
  // this drops P2.6 and P2.7 and switches Enable A on.
  uint8_t& latch3 = Shadow(adapter, kLatch3);
  latch3 = static_cast<uint8_t>((latch3 | kAddressHigh) & high);
  WriteLatch(adapter, kLatch3, latch3);
  const bool addressBit12 = (high & 0x10) != 0;
  if (addressBit12) SetBits(adapter, kLatch1, kA12Inverted, false);
}

void SelectMode(Adapter& adapter, ProgMode mode) {
  const ModeUpdate update = ModeUpdateFor(mode);
  UpdateAndWrite(adapter, kLatch1, update.and1, update.or1);
  UpdateAndWrite(adapter, kLatch3, update.and3, update.or3);
  Wait(adapter, 1);
}

void SetProg(Adapter& adapter, bool high) { SetBits(adapter, kLatch1, kProg, high); }

void SetVpp(Adapter& adapter, bool on) {
  if (on) {
    SetBits(adapter, kLatch1, kVppOff, false);
  } else {
    SetBits(adapter, kLatch1, kVppOff | kBit4, true);
  }
  Wait(adapter, 1);
}

void SetP27(Adapter& adapter, bool high) { SetBits(adapter, kLatch3, kP27, high); }

void DriveData(Adapter& adapter, bool on) { SetBits(adapter, kLatch4, kDataReleased, !on); }

void SetEnableA(Adapter& adapter, bool on) {
  SetBits(adapter, kLatch3, kEnableAOff, !on);
  Wait(adapter, adapter.programDelayMs());
}

void SetEnableB(Adapter& adapter, bool on) { SetBits(adapter, kLatch4, kEnableBOff, !on); }

void SelectVpp12(Adapter& adapter) {
  SetBits(adapter, kLatch4, kVpp12, true);
  Wait(adapter, 10);
}

void SelectSupply5(Adapter& adapter) {
  SetBits(adapter, kLatch4, kSupplyNot5, false);
  Wait(adapter, 1);
}

void RestoreAddressLine12(Adapter& adapter) { SetBits(adapter, kLatch1, kA12Inverted, true); }

void ResetAdapter(Adapter& adapter) {
  adapter.shadow = kLatchStartValues;
  for (int latch = kLatch1; latch <= kLatch5; ++latch)
    WriteLatch(adapter, latch, Shadow(adapter, latch));
  SetEnableB(adapter, false);
  SelectVpp12(adapter);
  SelectSupply5(adapter);
  SetEnableA(adapter, false);
}

void ShutdownAdapter(Adapter& adapter) {
  SetBits(adapter, kLatch4, kShutdownBit, true);
  SetEnableB(adapter, false);
  DriveData(adapter, false);
  IdleAdapter(adapter);  // Enable A too, after a programming run that failed
}

void IdleAdapter(Adapter& adapter) {
  if ((Shadow(adapter, kLatch3) & kEnableAOff) == 0) SetEnableA(adapter, false);
  if ((Shadow(adapter, kLatch4) & kEnableBOff) == 0) SetEnableB(adapter, false);
  if ((Shadow(adapter, kLatch4) & kDataReleased) == 0) DriveData(adapter, false);
}

// Runs from the stop path, which is entered from inside a wait: it must not wait itself
// (a wait would re-enter the stop), and the settle times do not matter once the chip is
// left alone.
void SafeStopAdapter(Adapter& adapter) {
  SetBits(adapter, kLatch1, kVppOff | kBit4, true);
  SetBits(adapter, kLatch1, kProg, true);
  SetBits(adapter, kLatch4, kDataReleased, true);
  SetBits(adapter, kLatch3, kEnableAOff, true);
  SetBits(adapter, kLatch4, kEnableBOff, true);
}

}  // namespace r5x
