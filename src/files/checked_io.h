#pragma once
// File operations after a successful open: a failure the host reports is not handled
// by any dialog, it ends the program with the run-time error report.

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/files.h"

// Stops with "Runtime error N" when the status is a failure; nothing otherwise.
void StopOnFileError(FileStatus status);

// The count read; 0 at the end of the file.
size_t ReadBlockOrStop(BinaryFile& file, std::span<uint8_t> block);
// The count written; below block.size() on a full disk.
size_t WriteBlockOrStop(BinaryFile& file, std::span<const uint8_t> block);
void CloseOrStop(BinaryFile& file);
