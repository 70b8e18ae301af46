#pragma once
// File operations after a successful open: a failure the host reports is not handled
// by any dialog, it ends the program with the run-time error report.

#include <cstddef>
#include <cstdint>
#include <span>

#include "host/files.h"

namespace r5x {

// Stops with "Runtime error N" when the status is a failure; nothing otherwise.
void StopOnFileError(FileStatus status);

// The count read; 0 at the end of the file.
size_t ReadBlockOrStop(OpenFile& file, std::span<uint8_t> block);
// The count written; below block.size() on a full disk. A failure discards the file
// before the program stops, so the old file of its name stays.
size_t WriteBlockOrStop(OpenFile& file, std::span<const uint8_t> block);
void CloseOrStop(OpenFile& file);
// Closes a written file; false when the disk filled up while it was flushed (the old
// file of its name stays, as after a short write).
bool CloseWrittenOrStop(OpenFile& file);

}  // namespace r5x
