#pragma once
// What the hex editor works on. The shell hands it out.

#include <cstdint>

#include "console/text_console.h"
#include "records/data_buffer.h"

namespace r5x {

struct EditorWork {
  TextConsole& con;
  DataBuffer& buffer;
  int32_t& editorStart;                 // where the editor opens; it keeps the page it left
  const int16_t& deviceTop;             // Alt-A keeps a page within the chip
  CursorShape& cursorShape;             // the shape shown now
  const CursorShape& startCursorShape;  // the shape found at start, for byte entry
};

}  // namespace r5x
