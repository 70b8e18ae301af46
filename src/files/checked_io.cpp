/*
 * Turns host file failures into program stops, leaving callers only byte counts and, on closing a
 * written file, a full disk to handle.
 */
#include "files/checked_io.h"

#include "host/process.h"

namespace r5x {

void StopOnFileError(FileStatus status) {
  if (status != 0) RuntimeErrorExit(status);
}

size_t ReadBlockOrStop(OpenFile& file, std::span<uint8_t> block) {
  const FileTransfer transfer = file.ReadBlock(block);
  StopOnFileError(transfer.status);
  return transfer.count;
}

size_t WriteBlockOrStop(OpenFile& file, std::span<const uint8_t> block) {
  const FileTransfer transfer = file.WriteBlock(block);
  // Must come first, since StopOnFileError ends the program on a failure.
  if (transfer.status != 0) file.Discard();
  StopOnFileError(transfer.status);
  return transfer.count;
}

void CloseOrStop(OpenFile& file) { StopOnFileError(file.Close()); }

bool CloseWrittenOrStop(OpenFile& file) {
  const FileStatus status = file.Close();
  // Tested ahead of StopOnFileError, which would end the program here.
  if (status == kNoRoom) return false;
  StopOnFileError(status);
  return true;
}

}  // namespace r5x
