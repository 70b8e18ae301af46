#pragma once
// Files written by `read`: the safe replacement of the target file, and standard output.
// Their content comes from the format's writer (FormatFile in formats/format_table.h).

#include <string>
#include <string_view>

namespace r5x {

// Writes `content` to a new file in the folder of `path`, flushes it to the disk and
// renames it over `path`, as Save does: the new file keeps the old one's permissions (and,
// for root, its owner), a symbolic link keeps leading to it, and a device or FIFO is
// written in place. On any failure `path` is left as it was. Returns "" or the error in
// plain words.
std::string ReplaceFile(const std::string& path, std::string_view content);

// Why `read` may not write `path` without --overwrite: a regular file (or a link to one)
// is there, which it would replace. "" when there is none, or when `path` is a device or
// a FIFO, which is written in place, not replaced.
std::string KeptFile(const std::string& path);

// Writes `content` to standard output whole (`read -`). Returns "" or the error.
std::string WriteStandardOutput(std::string_view content);

}  // namespace r5x
