// Placeholder until the editor lands.
#include "editor/hex_editor.h"

void HexEditor(App& app, int16_t& barStep) { (void)app; (void)barStep; }
