#include "files/file_menu.h"

#include "files/fill_dialog.h"
#include "files/load_dialog.h"
#include "files/save_dialog.h"
#include "files/shell.h"
#include "menus/menus.h"

namespace r5x {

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
      .table = &work.menus.file,
      .help = &work.menus.fileHelp,
      .x1 = 16,
      .y1 = 1,
      .x2 = 27,
      .y2 = 7,
      .saveX1 = 16,
      .saveY1 = 5,
      .saveX2 = 32,
      .saveY2 = 12,
      .leftStep = -1,
      .rightStep = 1,
  };
  RunMenuHandler(work.con, barStep, frame, [&work](int item) { RunFileCommand(work, item); });
}

}  // namespace r5x
