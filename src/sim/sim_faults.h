#pragma once
// Faults the simulated board and chip can be told to have (--sim-fault), so that the
// bring-up checks and the jobs' failure paths can be tried without broken hardware.

#include <string>
#include <vector>

#include "sim/sim_board.h"
#include "sim/sim_chip.h"

namespace r5x {

struct SimFaults {
  BoardFaults board;
  std::vector<SlowByte> slowBytes;      // never-programs, wide-pulse
  std::vector<FadingByte> fadingBytes;  // weak-cell
  // remarked-4k: a 4 KB chip in the socket that answers the AT89C52's signature, its
  // cells aliasing at 1000-1FFF onto 0000-0FFF.
  bool remarked4k = false;
  bool Any() const;
};

// Adds one fault, as written after --sim-fault=: no-adapter, empty-socket, no-vpp,
// swap-nibbles, stuck:P0.N=0|1, swap:P0.N,P0.M (each swap kept beside the others),
// never-programs:ADDR (hex), wide-pulse:MS, stuck:AN=0|1 and open:AN (an address line
// A0..A12 held low or high, open floating high), short:AN,AM (two address lines shorted),
// weak-cell:ADDR (a byte that loses what was programmed just after its verify),
// remarked-4k.
// Returns "" or what is wrong with the text.
std::string AddSimFault(const std::string& text, SimFaults& faults);

// Puts the faults into a board and its chip.
void ApplySimFaults(const SimFaults& faults, SimBoard& board);

}  // namespace r5x
