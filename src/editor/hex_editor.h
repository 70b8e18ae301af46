#pragma once
#include <cstdint>

#include "shell/app.h"

// The Edit item (bar item 3); leaves barStep unchanged.
void HexEditor(App& app, int16_t& barStep);
