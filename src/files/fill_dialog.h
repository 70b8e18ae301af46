#pragma once
#include "shell/app.h"

// The Fill command: sets an inclusive buffer range to one byte, pass after pass.
void RunFillDialog(App& app);
