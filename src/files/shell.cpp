#include "files/shell.h"

#include "host/command_interpreter.h"

namespace r5x {

namespace {
constexpr std::string_view kShellBanner = "Exit Return to R5X...";
}

void SaveFullScreen(const TextConsole& con, ScreenImage& image) { image = con.screen().cells; }

void RestoreFullScreen(TextConsole& con, ScreenImage image) { con.screen().cells = image; }

void RunShell(TextConsole& con, CommandInterpreter* interpreter) {
  ScreenImage image{};
  SaveFullScreen(con, image);
  con.Window(1, 1, kScreenColumns, kScreenRows);
  const uint8_t attr = con.TextAttr();
  con.SetTextAttr(Attr(Colour::LightGrey, Colour::Black));
  con.ClearWindow();
  con.Write(kShellBanner);
  con.LineBreak();
  if (interpreter != nullptr) {
    con.Flush();
    con.Suspend();                   // the terminal in its normal mode for the child
    interpreter->Run(kShellBanner);  // a shell that fails to start is not reported
    con.Resume();
  }
  RestoreFullScreen(con, image);
  con.SetTextAttr(attr);
}

}  // namespace r5x
