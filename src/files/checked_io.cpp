#include "files/checked_io.h"

#include "platform/process.h"

void StopOnFileError(FileStatus status) {
  if (status != 0) RuntimeErrorExit(status);
}

size_t ReadBlockOrStop(BinaryFile& file, std::span<uint8_t> block) {
  const FileTransfer transfer = file.ReadBlock(block);
  StopOnFileError(transfer.status);
  return transfer.count;
}

size_t WriteBlockOrStop(BinaryFile& file, std::span<const uint8_t> block) {
  const FileTransfer transfer = file.WriteBlock(block);
  StopOnFileError(transfer.status);
  return transfer.count;
}

void CloseOrStop(BinaryFile& file) { StopOnFileError(file.Close()); }
