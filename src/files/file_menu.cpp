#include "files/file_menu.h"

#include "files/fill_dialog.h"
#include "files/load_dialog.h"
#include "files/save_dialog.h"
#include "files/shell.h"
#include "menus/menus.h"

namespace {
void RunFileCommand(const FileWork& work, int item) {
  switch (item) {
    case 1:
      RunLoadDialog(work);
      break;
    case 2:
      RunSaveDialog(work);
      break;
    case 3:
      RunFillDialog(work);
      break;
    case 4:
      RunShell(work.con, work.interpreter);
      break;
    default:
      break;
  }
}
}  // namespace

void RunFileMenu(const FileWork& work, int16_t& barStep) {
  const PullDownFrame frame{
      &work.menus.file, &work.menus.fileHelp, 16, 1, 27, 7, 16, 5, 32, 12, -1, 1};
  RunMenuHandler(work.con, barStep, frame, [&work](int item) { RunFileCommand(work, item); });
}
