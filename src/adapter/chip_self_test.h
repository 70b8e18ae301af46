#pragma once
// The destructive self-test of the adapter with a chip that may be lost (check
// --test-chip): erase and blank check; a probe that programs a byte of its own at address 0,
// at each one-line address (1 << n) and at each of the top address's neighbours (top with
// line n low), so that a stuck, open or shorted address line makes two probe bytes share a
// cell; then, when the probe is clean, a pattern over the whole chip that sees every data
// bit both ways, verified, for a weak cell; then erase again, so the chip ends blank.
// What went wrong is worked out from the whole pattern of failures, every line at once.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "adapter/adapter.h"

namespace r5x {

struct SelfTestByte {
  uint16_t address = 0;
  uint8_t written = 0xFF;
  uint8_t read = 0xFF;
};

struct SelfTestRun {
  uint16_t top = 0;                 // the chip's last address: its address lines are those of top
  uint8_t erasedOr = 0xFF;          // the bits that read 1 in some byte of the erased chip
  unsigned notErased = 0;           // erased bytes that read 0 in a bit other bytes read 1 in
  std::vector<SelfTestByte> probe;  // each probe byte as read back after the whole probe
  bool nothingTook = false;         // the probe's first bytes took no pulse: it went no further
  bool patternRan = false;          // the whole-chip pattern ran (only after a clean probe)
  unsigned patternFailed = 0;       // its bytes that read back wrong
  std::vector<SelfTestByte> patternFailures;  // the first of them
  unsigned widestPulseMs = 1;                 // the widest pulse a byte needed before any failed
  unsigned leftNotBlank = 0;                  // bytes not FF after the last erase
};

// The probe's addresses in the order they are programmed, and the byte each gets: each a
// different byte of four 1s and four 0s, so that a cell two probe bytes share reads as
// neither.
std::vector<uint16_t> SelfTestProbeAddresses(uint16_t top);
uint8_t SelfTestProbeByte(size_t index);
// The whole-chip pattern's byte at an address.
uint8_t SelfTestPatternByte(uint16_t address);
// How long the run takes at a program delay of `delayMs`, for the line said before it.
unsigned SelfTestWaitMs(unsigned delayMs, uint16_t top);

// Runs the test on the chip in the socket, from 0 to `top`; leaves the adapter idle.
// `betweenPhases`, when given, is called where the adapter is idle between the phases
// (where a job-control stop may be taken).
SelfTestRun RunSelfTest(Adapter& adapter, uint16_t top,
                        const std::function<void()>& betweenPhases = {});

struct SelfTestVerdict {
  bool ok = false;
  std::vector<std::string> findings;  // every fault found, each naming its lines and pins
  std::string next;                   // the one next step
  // Where the failures fit no explanation: "ADDR wrote XX read YY", one a probe byte.
  std::vector<std::string> table;
  std::string note;  // on success, what is worth knowing (wide pulses)
};

SelfTestVerdict DiagnoseSelfTest(const SelfTestRun& run);

}  // namespace r5x
