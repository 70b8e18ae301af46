#pragma once
// Start-up, the main loop over the menu bar, and shut-down.

#include <string>

#include "shell/app.h"

namespace r5x {

inline constexpr std::string_view kFirstTitleLine =
    "              AT89C51/AT89C52  Programmer with adapter R5X  V 3.0D ";

// The 50-character line under the title: which port is in use and what it is.
std::string SecondTitleLine(const App& app);

// Gives every piece of state its start value, resets the adapter and draws the main screen.
void StartUp(App& app);
// Runs the bar until Quit.
void RunMainLoop(App& app);
// Adapter off, the start attribute back, the screen cleared. Returns the exit code, 0.
int ShutDown(App& app);

// All three in order.
int RunProgram(App& app);

}  // namespace r5x
