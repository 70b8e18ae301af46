#pragma once
#include <array>

namespace r5x {

// The program delay steps of the Setup menu and of --delay: step N (1..24) waits the
// N-th entry, in milliseconds, after each programming pulse.
constexpr int kFirstDelayStep = 1;
constexpr int kLastDelayStep = 24;

constexpr std::array<unsigned, kLastDelayStep> kDelayTableMs{
    0,  0,  4,   8,   15,  20,  25,  30,  35,  40,  60,  70,
    80, 90, 100, 120, 150, 180, 200, 220, 250, 300, 400, 500};

// The delay the program starts with, the full-screen program's and --delay's default:
// the pair step 9 and 40 ms, as the Setup menu shows it at start (the table's step 9
// waits 35 ms; choosing a step in the menu gives the table's pair).
constexpr int kStartDelayStep = 9;
constexpr unsigned kStartDelayMs = 40;

// The program delay belonging to a delay step; 0 for any other step.
constexpr unsigned DelayMsForStep(int step) {
  if (step < kFirstDelayStep || step > kLastDelayStep) return 0;
  return kDelayTableMs[step - 1];
}

}  // namespace r5x
