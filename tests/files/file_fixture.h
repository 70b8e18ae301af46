#pragma once
// The File menu's view of a run on the headless console, with a scratch directory for the files a
// test makes.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "console/headless_console.h"
#include "console/text_console.h"
#include "files/file_work.h"
#include "menus/menu_table.h"
#include "records/data_buffer.h"
#include "records/setup_choices.h"
#include "support/record_texts.h"

using namespace r5x;

namespace files_test {

// What the File commands work on, as the program's App holds it (an erased buffer, no
// shell of the user's) and hands it to them.
struct FileState {
  explicit FileState(TextConsole& console) : con(console) { buffer.fill(0xFF); }
  operator FileWork() {
    return {con, buffer, setup, editorStart, loadErrorFlag, interpreter, menus};
  }

  TextConsole& con;
  CommandInterpreter* interpreter = nullptr;
  DataBuffer buffer{};
  SetupChoices setup{};
  Menus menus = StartMenus();
  int32_t editorStart = 0;
  bool loadErrorFlag = false;
};

// The headless console with a hook that runs before each key is read (with the number
// of keys read so far), so a test can change the files between two keys.
class HookedConsole : public HeadlessConsole {
 public:
  int ReadByte() override {
    if (beforeKey) beforeKey(keysRead());
    return HeadlessConsole::ReadByte();
  }
  std::function<void(int keysRead)> beforeKey;
};

// A directory under /tmp with a short name (the dialogs take names of 30 and 36
// characters), removed with everything in it at the end.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const;
  std::string WriteText(const std::string& name, const std::string& text) const;

 private:
  std::string dir_;
};

std::vector<uint8_t> ReadBytes(const std::string& path);
bool Exists(const std::string& path);

// The record texts and patterns the format tests make their files from.
using record_texts::IntelHexText;
using record_texts::PatternBytes;
using record_texts::SRecordText;

class FileAppTest : public ::testing::Test {
 protected:
  FileAppTest() {
    con.Start();
    con.Window(2, 5, 79, 24);  // the handler window the File commands are called in
  }
  const Screen& screen() const { return con.screen(); }
  // Text of `length` cells of the Load/Save dialog's window row (1 to 3) from column 1.
  std::string DialogRow(int row, int length = 48) const {
    return TextAt(con.screen(), 29, 9 + row, length);
  }
  // True when some screen shown so far (key waits and flushes) holds `text` in row `row`.
  bool SomeScreenHas(int row, const std::string& text) const;

  HookedConsole keys;
  TextConsole con{keys};
  FileState app{con};
  ScratchDir dir;
};

}  // namespace files_test
