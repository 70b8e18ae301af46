#pragma once
// The port stage of `r5x check`: which ports the system offers, whether this user may
// open them, and whether the claim succeeds. On success the hardware is open.

#include <memory>

#include "cli/check_job.h"
#include "shell/hardware.h"

namespace r5x {

// Opens the hardware as a job would (`hardware` set on success) and says what was found.
// `layout` Gang: a station for each port given, as the gang jobs have them.
PortCheck CheckPorts(const HardwareOptions& options, std::unique_ptr<Hardware>& hardware,
                     HardwareLayout layout = HardwareLayout::OneBus);

}  // namespace r5x
