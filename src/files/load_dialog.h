#pragma once
// The Load command: the file-name dialog and the three loaders it calls.

#include <cstdint>
#include <string>

#include "files/file_work.h"
#include "files/record_readers.h"
#include "host/files.h"

namespace r5x {

// A loader's open result: 0 once the file was opened (whatever the load met after
// that), otherwise the code of the failed open.
using LoadStatus = FileStatus;

// The Load dialog: file name and offset (or start address) after another, until Esc
// or an empty name.
void RunLoadDialog(const FileWork& work, FileAccess& files = HostFiles());

// Loads a binary file from buffer address `start` on, as `loadMethod` selects.
// Writes " Loading..." on the next line of the dialog window and beeps at the end.
LoadStatus LoadBinaryFile(const LoadTarget& work, uint8_t loadMethod, const std::string& name,
                          int32_t start, FileAccess& files = HostFiles());

// The line loop of the record readers: every non-empty line goes to `handler` until the
// text ends or the handler raises an error, which raises the target's loadErrorFlag.
LoadStatus LoadRecordFile(const LoadTarget& work, const std::string& name, int32_t offset,
                          RecordHandler handler, FileAccess& files = HostFiles());
LoadStatus LoadIntelHexFile(const LoadTarget& work, const std::string& name, int32_t offset,
                            FileAccess& files = HostFiles());
LoadStatus LoadSRecordFile(const LoadTarget& work, const std::string& name, int32_t offset,
                           FileAccess& files = HostFiles());

}  // namespace r5x
