#pragma once
#include <cstdint>

#include "shell/app.h"

// The Setup pull-down (bar item 4).
void SetupMenu(App& app, int16_t& barStep);
