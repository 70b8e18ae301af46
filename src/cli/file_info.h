#pragma once
// `info FILE`: what a file holds, read without the adapter.

#include <string>
#include <vector>

#include "cli/chip_file.h"

namespace r5x {

// The address ranges the file fills: "0000-02FF, 1000-107F"; "none" when it is empty.
std::string RangesText(const FileContents& contents);
// The chips whose address space holds every byte of the file.
std::vector<DeviceType> ChipsItFits(const FileContents& contents);
// The 16-bit sum of the bytes the file gives.
uint16_t FileChecksum(const FileContents& contents);

// The report, as lines ("format: Intel HEX" ...) or as one JSON object.
std::string InfoText(const std::string& path, const FileContents& contents);
std::string InfoJson(const std::string& path, const FileContents& contents);

}  // namespace r5x
