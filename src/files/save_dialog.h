#pragma once
// The Save command: writes an inclusive buffer range to a file as raw bytes.

#include <cstdint>
#include <string>
#include <vector>

#include "files/file_work.h"
#include "host/files.h"

namespace r5x {

// The Save dialog. The file is written as a new one that replaces the old file of its
// name only once it is complete.
void RunSaveDialog(const FileWork& work, FileAccess& files = HostFiles());

// A buffer range as the Save fields give it: inclusive, signed.
struct SaveRange {
  int32_t start = 0;
  int32_t end = 0;
};

// The range check of the Save fields: an end above 1FFF becomes 1FFF (and `clamped` is
// set); false when the start is negative or above the end.
bool CheckSaveRange(SaveRange& range, bool& clamped);

struct SaveBlock {
  int32_t address;
  size_t count;
};
// The blocks a checked range is written in: 512 bytes each, the last one shorter.
std::vector<SaveBlock> SaveBlocks(const SaveRange& range);

}  // namespace r5x
