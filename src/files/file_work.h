#pragma once
// What the File menu's commands work on. The shell hands it out.

#include <cstdint>

#include "console/text_console.h"
#include "menus/menu_table.h"
#include "records/data_buffer.h"
#include "records/setup_choices.h"

namespace r5x {

class CommandInterpreter;

// What a loader writes: its progress line on the screen, the buffer, where the editor
// opens, and the record readers' error flag.
struct LoadTarget {
  TextConsole& con;
  DataBuffer& buffer;
  int32_t& editorStart;
  bool& loadErrorFlag;
};

struct FileWork {
  TextConsole& con;
  DataBuffer& buffer;
  const SetupChoices& setup;  // the file type and the load method
  int32_t& editorStart;
  bool& loadErrorFlag;
  CommandInterpreter* interpreter;  // the user's shell; none in most tests
  Menus& menus;

  LoadTarget load() const { return {con, buffer, editorStart, loadErrorFlag}; }
};

}  // namespace r5x
