// Placeholder until the subsystem lands: the pull-down opens and closes, commands do nothing.
#include "setup/setup_menu.h"

void SetupMenu(App& app, int16_t& barStep) { barStep = 0; (void)app; }
