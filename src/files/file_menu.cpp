#include "files/file_menu.h"

#include "files/fill_dialog.h"
#include "files/load_dialog.h"
#include "files/save_dialog.h"
#include "files/shell.h"
#include "shell/menus.h"

namespace {
void RunFileCommand(App& app, int item) {
  switch (item) {
    case 1:
      RunLoadDialog(app);
      break;
    case 2:
      RunSaveDialog(app);
      break;
    case 3:
      RunFillDialog(app);
      break;
    case 4:
      RunShell(app);
      break;
    default:
      break;
  }
}
}  // namespace

void RunFileMenu(App& app, int16_t& barStep) {
  const PullDownFrame frame{
      &app.menus.file, &app.menus.fileHelp, 16, 1, 27, 7, 16, 5, 32, 12, -1, 1};
  RunMenuHandler(app, barStep, frame, RunFileCommand);
}
