#pragma once
// The chip stage of `r5x check`: what a signature read from the socket says about the
// chip and the board, and which chip the self-test may work on.

#include <optional>

#include "cli/check_stage.h"
#include "cli/signature.h"
#include "records/chips.h"

namespace r5x {

// The chip stage's finding: the chip named, or what the bytes read point to (no chip, a
// chip of the 5 V kind, a stuck or miswired line, a chip in backwards) and what to do.
CheckStage ChipVerdict(const Signature& signature);

// The chip the self-test works on: the one the signature names, or the one --device names
// when the signature cannot be read right (an address or data line fault shows there).
std::optional<DeviceType> ChipToTest(const Signature& signature,
                                     const std::optional<DeviceType>& named);

}  // namespace r5x
