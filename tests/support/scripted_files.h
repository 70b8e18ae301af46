#pragma once
// The host's files with failures from a script, for every file failure the Load and Save
// dialogs meet: opens and creates that fail, reads that fail after the open, a disk that
// fills up while a file is written or flushed.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "host/files.h"

using namespace r5x;

class ScriptedFiles : public FileAccess {
 public:
  // The results of the next opens and creates, in order. Once a list is used up, and for
  // a 0 in it, the host's file is opened.
  std::vector<FileStatus> opens, creates;
  // What a created file holds at most: writes beyond it are short, as on a full disk.
  std::optional<size_t> room;
  // Each read of an opened file fails with this code (0: the host's reads).
  FileStatus readFailure = 0;
  // Each write of a created file fails with this code (a disk write error).
  FileStatus writeFailure = 0;
  // Closing a created file fails with this code (kNoRoom: the disk filled up on the
  // flush); the host's file is discarded then, as the host does on a failed close.
  FileStatus closeFailure = 0;

  int openCalls = 0, createCalls = 0;

  OpenedFile OpenExisting(const std::string& name) override;
  OpenedFile Create(const std::string& name) override;

 private:
  static FileStatus Next(const std::vector<FileStatus>& script, int& calls);
};
