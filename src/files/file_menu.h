#pragma once
#include <cstdint>

#include "files/file_work.h"

namespace r5x {

// The File pull-down (bar item 2).
void RunFileMenu(const FileWork& work, int16_t& barStep);

}  // namespace r5x
