#pragma once
// The Load command: the file-name dialog and the loaders it calls, block by block or line
// by line, with the lenient reader of the format the Setup menu's file type names
// (formats/format_table.h).

#include <cstdint>
#include <string>

#include "files/file_work.h"
#include "formats/format_table.h"
#include "host/files.h"

namespace r5x {

// A loader's open result: 0 once the file was opened (whatever the load met after
// that), otherwise the code of the failed open.
using LoadStatus = FileStatus;

// The Load dialog: file name and offset (or start address) after another, until Esc
// or an empty name.
void RunLoadDialog(const FileWork& work, FileAccess& files = HostFiles());

// The block loop of a format read block by block: the file from buffer address `start`
// on, as `loadMethod` selects. Writes " Loading..." on the next line of the dialog window
// and beeps at the end.
using BlockHandler = void (*)(std::span<const uint8_t> block, DataBuffer& buffer,
                              BinaryLoadState& state);
LoadStatus LoadBlockFile(const LoadTarget& work, uint8_t loadMethod, const std::string& name,
                         int32_t start, BlockHandler handler, FileAccess& files = HostFiles());
// A binary file, as the Setup menu's file type B loads it.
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
