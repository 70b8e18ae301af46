/*
 * Runs the full-screen program from first screen to exit code: RunProgram calls StartUp,
 * RunMainLoop and ShutDown in that order. The loop and the menus share app.shell, where barItem is
 * the selected entry of the menu bar and barStep is what the last menu asked for next. Each pass
 * redraws the title, lets the bar choose an entry and dispatches it.
 */
#include "shell/main_loop.h"

#include "adapter/latch.h"
#include "adapter/signals.h"
#include "device/program_menu.h"
#include "editor/hex_editor.h"
#include "files/file_menu.h"
#include "menus/menus.h"
#include "screen/primitives.h"
#include "setup/setup_menu.h"

namespace r5x {

namespace {
constexpr int kTitleWidth = 50;

// The order matters: the adapter gets its base before Configure, and deviceTop is set before the
// device range takes its end from it.
void StartState(App& app) {
  app.setup.delayStep = kStartDelayStep;
  app.setup.programDelayMs = kStartDelayMs;
  BindScreen(app.con);
  app.shell.barItem = 1;
  app.editorStart = 0;
  app.setup.loadMethod = kLoadAll;
  app.setup.fileType = 'H';
  SetAdapterBase(app.adapter, app.bios.base[0]);
  app.setup.deviceType = DeviceType::AT89C51;
  app.setup.deviceTop = DeviceTopOf(DeviceType::AT89C51);
  app.adapter.Configure(app.setup);
  app.range.startDevice = 0;
  app.range.endDevice = app.setup.deviceTop;
  app.range.startBuffer = 0;
}

void DrawWorkArea(App& app) {
  TextConsole& con = app.con;
  ShadeRect(con, 1, 3, 79, 24, 9);
  con.Window(1, 1, 80, 25);
  con.GotoXY(1, 4);
  con.TextBackground(Colour::Blue);
  con.TextColor(Colour::White);
  DrawBox(con, 1, 4, 80, 24);
  // DrawTitle writes at the cursor without placing it, so the cursor is left at the top left
  // corner.
  con.GotoXY(1, 1);
}

void DrawTitle(App& app) {
  TextConsole& con = app.con;
  con.TextColor(Colour::Yellow);
  con.TextBackground(Colour::Black);
  con.Write(kFirstTitleLine);
  con.LineBreak();
  con.Write(SecondTitleLine(app));
  con.LineBreak();
}

// After a menu, barItem moves by the step it left: item 1 with step 1 goes to item 2. The hex
// editor leaves the item as it is. An item without a case asks to quit.
void Dispatch(App& app) {
  ShellState& shell = app.shell;
  switch (shell.barItem) {
    case 1:
      RunProgramMenu(app, shell.barStep);
      shell.barItem = static_cast<int16_t>(shell.barItem + shell.barStep);
      break;
    case 2:
      RunFileMenu(app, shell.barStep);
      shell.barItem = static_cast<int16_t>(shell.barItem + shell.barStep);
      break;
    case 3:
      HexEditor(app, shell.barStep);
      break;
    case 4:
      SetupMenu(app, shell.barStep);
      shell.barItem = static_cast<int16_t>(shell.barItem + shell.barStep);
      break;
    default:
      shell.barStep = kQuitStep;
  }
}
}  // namespace

std::string SecondTitleLine(const App& app) {
  std::string line = " ";
  int lpt = -1;
  // A base of 0 is skipped, or an adapter at base 0 would match a port that is not installed. With
  // bases 378h, 278h and 0 and the adapter at 278h, lpt is 1 and the line says LPT2.
  for (int i = 0; i < 3; ++i)
    if (app.bios.base[i] != 0 && app.bios.base[i] == app.adapter.ports.data) lpt = i;
  if (lpt < 0) {
    line += "LPT1: no port installed";
  } else {
    line += "LPT" + std::to_string(lpt + 1) + ": " + app.bios.description[lpt];
  }
  // Pads or cuts to a fixed width, so a shorter line covers what a longer one left.
  line.resize(kTitleWidth, ' ');
  return line;
}

void StartUp(App& app) {
  TextConsole& con = app.con;
  con.Start();
  StartState(app);
  // Saved before the colours change, since ShutDown puts it back.
  app.shell.startAttribute = con.TextAttr();
  con.TextBackground(Colour::Black);
  con.TextColor(Colour::White);
  ReadCursorShape(con, app.shell.startCursorShape);
  con.ClearWindow();
  ResetAdapter(app.adapter);
  app.shell.barStep = 0;
  DrawWorkArea(app);
}

void RunMainLoop(App& app) {
  TextConsole& con = app.con;
  ShellState& shell = app.shell;
  const int barCount = app.menus.mainBar.count();
  do {
    DrawTitle(app);
    con.TextBackground(Colour::Blue);
    RunMenuBar(app.con, shell.barItem, 1, 3, app.menus.mainBar, app.menus.mainHelp, shell.barStep);
    con.Window(2, 5, 80, 24);
    Dispatch(app);
    con.Window(1, 1, 80, 25);
  } while (!(shell.barItem == barCount && shell.barStep == kQuitStep));
}

int ShutDown(App& app) {
  TextConsole& con = app.con;
  ShutdownAdapter(app.adapter);
  // Set before ClearWindow, so that the screen is cleared in the starting colours.
  con.SetTextAttr(app.shell.startAttribute);
  con.Window(1, 1, 80, 25);
  con.ClearWindow();
  con.Flush();
  return 0;
}

int RunProgram(App& app) {
  StartUp(app);
  RunMainLoop(app);
  return ShutDown(app);
}

}  // namespace r5x
