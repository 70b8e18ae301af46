#pragma once
// The Blank and Erase commands of the Program menu. Both expect the main work window.

#include "shell/app.h"

// Checks the whole chip (0 to DeviceTop) for FF bytes and shows the result.
void RunBlankCheck(App& app);
// Asks y/n and erases the whole chip on y or Y.
void RunChipErase(App& app);
