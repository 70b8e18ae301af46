#pragma once
// The editor's view of a run on the headless console, with the text window and colours the main
// loop gives the Edit handler, and the screen as it stood before each key read.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "console/headless_console.h"
#include "console/text_console.h"
#include "editor/editor_work.h"
#include "editor/hex_editor.h"
#include "records/data_buffer.h"
#include "records/setup_choices.h"

using namespace r5x;

namespace editor_test {

// What the editor works on, as the program's App holds it (an erased buffer, the
// first page) and hands it to the Edit handler.
struct EditorState {
  explicit EditorState(TextConsole& console) : con(console) { buffer.fill(0xFF); }
  operator EditorWork() {
    return {con, buffer, editorStart, setup.deviceTop, cursorShape, shell.startCursorShape};
  }

  TextConsole& con;
  DataBuffer buffer{};
  int32_t editorStart = 0;
  SetupChoices setup{};
  CursorShape cursorShape{};
  struct {
    CursorShape startCursorShape{};  // the shape found at start
  } shell;
};

constexpr uint8_t kLightGreyOnBlue = Attr(Colour::LightGrey, Colour::Blue);
constexpr uint8_t kCyanOnBlue = Attr(Colour::Cyan, Colour::Blue);
constexpr uint8_t kYellowOnBlue = Attr(Colour::Yellow, Colour::Blue);
constexpr uint8_t kYellowOnGrey = Attr(Colour::Yellow, Colour::LightGrey);
constexpr CursorShape kStartShape{6, 7};
constexpr CursorShape kBlockShape{1, 12};

// Data-window column c, row r is screen column c + 1, row r + 6.
constexpr int ScreenColumn(int dataColumn) { return dataColumn + 1; }
constexpr int ScreenRow(int dataRow) { return dataRow + 6; }

class EditorTest : public ::testing::Test {
 protected:
  EditorTest() {
    con.Start();
    keys.RecordScreens(true);
    app.shell.startCursorShape = kStartShape;
    // Byte a holds the low byte of a * 7 + (a >> 8), so pages differ from each other.
    for (size_t a = 0; a < app.buffer.size(); ++a)
      app.buffer[a] = static_cast<uint8_t>(a * 7 + (a >> 8));
  }

  // Runs the editor on the keys as the main loop calls it.
  void Edit(std::string_view script) {
    keys.Type(script);
    con.Window(2, 5, 80, 24);
    con.SetTextAttr(Attr(Colour::Yellow, Colour::Blue));
    HexEditor(app, barStep);
  }

  void Select51() { app.setup.deviceTop = 0x0FFF; }
  void Select52() { app.setup.deviceTop = 0x1FFF; }

  // The screen before the last key read (the last key is the Esc that ends the editor).
  const Screen& Shown() const { return keys.screens().back(); }
  const Screen& ShownAt(size_t read) const { return keys.screens().at(read); }
  // The first screen shown while the Alt-A box asked for the address.
  size_t FirstAddressPrompt() const {
    const auto& screens = keys.screens();
    for (size_t i = 0; i < screens.size(); ++i)
      if (TextAt(screens[i], 27, 12, 10) == "ADDRESS : ") return i;
    ADD_FAILURE() << "the address box never showed";
    return 0;
  }

  // The address text of a data row (1..16) in the last screen shown.
  std::string RowAddress(int dataRow) const { return TextAt(Shown(), 4, ScreenRow(dataRow), 4); }
  // The pair of a data-window column in the last screen shown.
  std::string PairAt(int dataColumn, int dataRow) const {
    return TextAt(Shown(), ScreenColumn(dataColumn), ScreenRow(dataRow), 2);
  }
  uint8_t PairAttr(int dataColumn, int dataRow) const {
    return AttrAt(Shown(), ScreenColumn(dataColumn), ScreenRow(dataRow));
  }
  // Where the cursor stood in the data window when the last key was read.
  std::pair<int, int> CursorShown() const {
    return {Shown().cursorColumn - 1, Shown().cursorRow - 6};
  }

  HeadlessConsole keys;
  TextConsole con{keys};
  EditorState app{con};
  int16_t barStep = 0;
};

}  // namespace editor_test
