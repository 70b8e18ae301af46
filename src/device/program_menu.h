#pragma once
#include <cstdint>

#include "shell/app.h"

// The Program pull-down (bar item 1).
void RunProgramMenu(App& app, int16_t& barStep);
