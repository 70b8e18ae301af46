#pragma once
// The adapter's data-path loopback, for a bring-up check with the socket empty: with the
// programming voltage off and the data drive on, latch 5 is driven onto P0 and read back
// through the status lines. What comes back names the wiring fault.

#include <cstdint>
#include <string>
#include <vector>

#include "adapter/adapter.h"

namespace r5x {

struct LoopbackSample {
  uint8_t written = 0;
  uint8_t read = 0;
};

// 00, FF, 55, AA, a walking one, a walking zero.
std::vector<uint8_t> LoopbackPatterns();

// Drives each pattern and reads it back; leaves the adapter in its safe state (voltage
// off, ALE/PROG high, data drive released, both enables off). Only with an empty socket:
// a chip there would be driven against.
std::vector<LoopbackSample> RunLoopback(Adapter& adapter);

struct LoopbackVerdict {
  bool ok = false;
  std::string finding;  // what is wrong, naming lines and socket pins; "" when ok
  std::string next;     // the one next step
  // Every further line found wrong, then, where the reads fit no single explanation, the
  // samples as "wrote XX read YY".
  std::vector<std::string> more;
};

// Every faulty line in one pass, not the first only.
LoopbackVerdict DiagnoseLoopback(const std::vector<LoopbackSample>& samples);

// Whether the read path gives `value` with the socket unpowered and nothing driven (both
// enables off, the data drive released): then a reading of `value` was not a chip's answer
// but lines that follow nothing (no adapter on the port). Leaves the adapter safe.
bool ReadsTheSameUnpowered(Adapter& adapter, uint8_t value);

// The 40-pin DIP socket pin of data line P0.N (P0.0 is pin 39, P0.7 pin 32).
int SocketPinOfP0(unsigned line);

}  // namespace r5x
