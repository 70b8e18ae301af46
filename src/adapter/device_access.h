#pragma once
// The device operations the Program menu calls. Addresses are signed 16-bit; results
// above DeviceTop mean success.

#include <cstdint>

#include "shell/app.h"

struct BlankResult {
  bool blank;
  int16_t next;
};

// One shaded block at the cursor in the current colours.
void ProgressTick(App& app);

void ReadRange(App& app, int16_t first, int16_t last, int16_t bufStart);
int16_t CompareRange(App& app, int16_t first, int16_t last, int16_t bufStart);
BlankResult BlankCheck(App& app, int16_t first, int16_t last);
void EraseChip(App& app);
bool ProgramByte(App& app, uint8_t data, unsigned widthMs);
int16_t ProgramRange(App& app, int16_t first, int16_t last, int16_t bufStart);
void ProgramLockBits(App& app, int n);
