#pragma once
#include "files/file_work.h"

namespace r5x {

// The Fill command: sets an inclusive buffer range to one byte, pass after pass.
void RunFillDialog(const FileWork& work);

}  // namespace r5x
