#pragma once
// The box that the Load and Save dialogs share, and the key waits of the File commands.

#include <cstdint>
#include <string_view>

#include "console/text_console.h"
#include "screen/primitives.h"

namespace r5x {

// Saves the screen under the dialog into `saved`, draws the box with its double frame,
// shadow and title, and makes the box's three inside rows the text window.
void OpenFileDialog(TextConsole& con, std::string_view title, ScreenSaveArea& saved);
void CloseFileDialog(TextConsole& con, const ScreenSaveArea& saved);

// The blink bit of the current attribute, on while a load runs.
void SetBlink(TextConsole& con, bool on);

}  // namespace r5x
