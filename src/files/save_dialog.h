#pragma once
// The Save command: writes an inclusive buffer range to a file as raw bytes.

#include <cstdint>
#include <string>
#include <vector>

#include "files/file_work.h"
#include "formats/binary.h"
#include "host/files.h"

namespace r5x {

// The Save dialog. The file is written as a new one that replaces the old file of its
// name only once it is complete.
void RunSaveDialog(const FileWork& work, FileAccess& files = HostFiles());

// The range (SaveRange) is written by the binary writer's blocks (SaveBlocks in
// formats/binary.h): Save writes raw bytes whatever the Setup menu's file type.

// The range check of the Save fields: an end above 1FFF becomes 1FFF (and `clamped` is
// set); false when the start is negative or above the end.
bool CheckSaveRange(SaveRange& range, bool& clamped);

}  // namespace r5x
