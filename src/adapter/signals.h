#pragma once
// Every signal of the target chip and the adapter's switches, each a shadow update,
// a latch write and its settle wait.

#include <cstdint>

#include "shell/app.h"

enum class ProgMode { WriteCode, ReadCode, WriteLockBit1, WriteLockBit2, WriteLockBit3, ChipErase };

void SetAddress(App& app, uint16_t address);
void SelectMode(App& app, ProgMode mode);
void SetProg(App& app, bool high);
void SetVpp(App& app, bool on);
void SetP27(App& app, bool high);
void DriveData(App& app, bool on);
void SetEnableA(App& app, bool on);
void SetEnableB(App& app, bool on);
void SelectVpp12(App& app);
void SelectSupply5(App& app);
// Latch 1 bit 1 back to 1 (address line 12 to its idle value), whatever SetAddress left.
void RestoreAddressLine12(App& app);
void ResetAdapter(App& app);
void ShutdownAdapter(App& app);
// Programming voltage off, ALE/PROG high, data drive released, both enables off, from
// whatever state the latches are in (the safe stop on a signal).
void SafeStopAdapter(App& app);
