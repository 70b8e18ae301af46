// Placeholder until the subsystem lands: the pull-down opens and closes, commands do nothing.
#include "files/file_menu.h"

void RunFileMenu(App& app, int16_t& barStep) { barStep = 0; (void)app; }
