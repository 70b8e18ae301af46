#pragma once
// Instant simulated boards opened as the program opens a gang, one image file each: the
// stations the in-process job tests run on.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "records/chips.h"
#include "shell/hardware.h"

inline std::unique_ptr<r5x::Hardware> OpenSimulatedGang(const std::vector<std::string>& images,
                                                        r5x::DeviceType chip) {
  r5x::HardwareOptions options;
  options.simulate = true;
  options.instant = true;
  options.simChip = chip;
  options.imagePaths = images;
  r5x::StartFailure failure;
  auto hw = r5x::OpenHardware(options, failure, r5x::HardwareLayout::Gang);
  EXPECT_EQ(failure.message, "");
  return hw;
}
