#pragma once
// The Save command: writes an inclusive buffer range to a file as raw bytes.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "files/file_work.h"
#include "platform/files.h"

// How the Save dialog reaches the files: the host's, or a test's stand-in.
struct SaveFileAccess {
  // The status of opening the named file as an existing one (closed again at once).
  std::function<FileStatus(const std::string& name)> openExisting;
  // Creates or empties the named file into `file`; its status.
  std::function<FileStatus(const std::string& name, BinaryFile& file)> create;
};
SaveFileAccess HostFileAccess();

void RunSaveDialog(const FileWork& work);
void RunSaveDialog(const FileWork& work, const SaveFileAccess& access);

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
