#pragma once
// Whether two names lead to one file, for the guards that keep a written file (a trace, a
// chip image) off a file the run also uses.

#include <string>

namespace r5x {

// The same file (device and inode) once both exist, links included, else the same path
// once the links at their ends, "." and ".." and the links on the way are resolved (a
// link to a file still to be made leads to that file).
bool SameFile(const std::string& a, const std::string& b);

}  // namespace r5x
