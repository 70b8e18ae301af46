// Placeholder until the subsystem lands: the pull-down opens and closes, commands do nothing.
#include "device/program_menu.h"

void RunProgramMenu(App& app, int16_t& barStep) { barStep = 0; (void)app; }
