#pragma once
#include <cstdint>

#include "shell/app.h"

// The File pull-down (bar item 2).
void RunFileMenu(App& app, int16_t& barStep);
