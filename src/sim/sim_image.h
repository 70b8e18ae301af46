#pragma once
// The simulated chip kept in files between runs: FILE holds the flash as a raw binary image
// (4096 bytes for the AT89C51, 8192 for the AT89C52) and FILE.lock one line naming the
// programmed lock bits, such as "LB1 LB2" (an empty line when none).

#include <string>

#include "sim/sim_chip.h"

struct ImageResult {
  bool ok = true;
  std::string message;  // what went wrong, naming the file; empty when ok
};

// Fills the chip from FILE and FILE.lock. A missing FILE gives an erased chip (all 0xFF, no
// lock bits) and creates both files at once, so an unwritable place is reported now rather
// than at the end of the run. A missing FILE.lock means no lock bits. A FILE of the wrong
// size is refused, the chip left as it was: saving back would otherwise cut another chip's
// image (or an unrelated file) down to this chip's size.
ImageResult LoadImage(const std::string& path, SimChip& chip);

// Writes the chip to FILE and FILE.lock, each through a temporary file renamed over it.
ImageResult SaveImage(const std::string& path, const SimChip& chip);

// The lock file's line for these bits, and the bits named in such a line.
std::string LockBitsText(const LockBits& bits);
bool ParseLockBits(const std::string& text, LockBits& bits, std::string& error);
