#pragma once
#include "files/file_work.h"

// The Fill command: sets an inclusive buffer range to one byte, pass after pass.
void RunFillDialog(const FileWork& work);
