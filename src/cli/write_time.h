#pragma once
// The time a write takes, and the lines a write starts with (the station runner runs the
// jobs themselves: cli/station_runner.h).

#include <string>

#include "cli/arguments.h"
#include "cli/chip_file.h"

namespace r5x {

// The waits of a write, in ms, at a program delay of `delayMs`: `programmed` bytes that
// take at the first pulse, `skipped` 0xFF bytes, the erase and blank check unless
// --no-erase, the verify, then lock bits 1..lockLevel (0: none). The port accesses come on
// top: on a real port well under a second for a whole chip.
unsigned WriteWaitMs(unsigned delayMs, unsigned programmed, unsigned skipped, bool erase,
                     int lockLevel);
// A duration to plan with: "8.5 s", "34 s", "6 min 3 s".
std::string AboutText(unsigned ms);
// The line a write starts with, for `range` of `image` at the request's --delay: the bytes
// the file gives there and the range, "write: 8192 bytes to program in 0000-1FFF, about
// 6 min 3 s at --delay 40". `serialBytes`: a serial number programmed
// in a run of its own after the file.
std::string WriteTimeLine(const ChipImage& image, AddressRange range, const CliRequest& request,
                          unsigned serialBytes = 0);

// Before a write of a range that is not the whole chip of `top` + 1 bytes, with the erase:
// "write: the whole chip is erased: 0000-01FF and 0400-1FFF are lost (--erase-all)"; ""
// otherwise.
std::string EraseAllLine(AddressRange range, const CliRequest& request, uint32_t top);

}  // namespace r5x
