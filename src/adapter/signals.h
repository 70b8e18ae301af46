#pragma once
// Every signal of the target chip and the adapter's switches, each a shadow update,
// a latch write and its settle wait.

#include <cstdint>

#include "adapter/adapter.h"

namespace r5x {

enum class ProgMode {
  WriteCode,
  ReadCode,
  WriteLockBit1,
  WriteLockBit2,
  WriteLockBit3,
  ChipErase,
  ReadSignature
};

void SetAddress(Adapter& adapter, uint16_t address);
void SelectMode(Adapter& adapter, ProgMode mode);
void SetProg(Adapter& adapter, bool high);
void SetVpp(Adapter& adapter, bool on);
void SetP27(Adapter& adapter, bool high);
void DriveData(Adapter& adapter, bool on);
void SetEnableA(Adapter& adapter, bool on);
void SetEnableB(Adapter& adapter, bool on);
void SelectVpp12(Adapter& adapter);
void SelectSupply5(Adapter& adapter);
// Latch 1 bit 1 back to 1 (address line 12 to its idle value), whatever SetAddress left.
void RestoreAddressLine12(Adapter& adapter);
void ResetAdapter(Adapter& adapter);
// The last adapter access before the program ends; it leaves the adapter idle.
void ShutdownAdapter(Adapter& adapter);
// Idle: both enables off and the data drive released. Only a signal not yet in that
// state is switched (Enable A with its settle wait), so an adapter already idle sees no
// write at all.
void IdleAdapter(Adapter& adapter);
// Programming voltage off, ALE/PROG high, data drive released, both enables off, from
// whatever state the latches are in (the safe stop on a signal).
void SafeStopAdapter(Adapter& adapter);

}  // namespace r5x
