#pragma once
// The box that the Load and Save dialogs share, and the key waits of the File commands.

#include <cstdint>
#include <string_view>

#include "platform/text_console.h"
#include "screen/primitives.h"

// Saves the screen under the dialog into `saved`, draws the box with its double frame,
// shadow and title, and makes the box's three inside rows the text window.
void OpenFileDialog(TextConsole& con, std::string_view title, ScreenSaveArea& saved);
void CloseFileDialog(TextConsole& con, const ScreenSaveArea& saved);

// Waits for one key; an extended key is one key (its scan code is read with it).
// Returns the character, 0 for an extended key, 27 for Esc.
uint8_t WaitForKey(TextConsole& con);

// The blink bit of the current attribute, on while a load runs.
void SetBlink(TextConsole& con, bool on);
