#include "files/load_dialog.h"

#include <array>

#include "files/binary_blocks.h"
#include "files/checked_io.h"
#include "files/file_dialog.h"
#include "screen/file_errors.h"
#include "screen/hex_text.h"
#include "screen/text_input.h"

namespace {
constexpr LoadStatus kDriveNotReady = 152;
constexpr LoadStatus kFileNotFound = 2;
constexpr std::string_view kLoading = " Loading...";

// Blink on, " Loading..." at the start of the next line; returns the row it is on.
int StartLoadingText(TextConsole& con) {
  SetBlink(con, true);
  con.LineBreak();
  con.Write(kLoading);
  con.Flush();
  return con.WhereY();
}

void ReportRecordResult(TextConsole& con, int row, RecordError error) {
  con.GotoXY(1, row);
  SetBlink(con, false);
  con.Write(error == RecordError::None ? " Loading...  complete       " : kLoading);
  con.LineBreak();
  con.WriteChar(7);
  con.LineBreak();
  con.Flush();
}

// The binary block loop; on overflow the error is shown and a key awaited.
void ReadBinaryBlocks(App& app, OpenFile& file, BinaryLoadState& state) {
  std::array<uint8_t, kFileBlockSize> block{};
  while (WantsNextBlock(state)) {
    const size_t count = ReadBlockOrStop(file, block);
    if (count == 0) return;  // the end of the file
    StoreBinaryBlock(std::span(block).first(count), app.buffer, state);
    if (state.overflow) {
      app.con.Write(RecordErrorText(RecordError::ExceedBuffer));
      app.con.WriteChar(7);
      WaitForKey(app.con);
    }
  }
}

// Runs the loader that the file type selects.
LoadStatus LoadByFileType(App& app, FileAccess& files, const std::string& name, int32_t value) {
  switch (app.setup.fileType) {
    case 'B':
      return LoadBinaryFile(app, name, value, files);
    case 'S':
      return LoadSRecordFile(app, name, value, files);
    default:
      return LoadIntelHexFile(app, name, value, files);
  }
}

// Loads, retrying while the drive is not ready and the user does not give up with
// Esc. Returns the last status; `key` is the last key typed at a prompt (0 for none).
LoadStatus LoadWithRetry(App& app, FileAccess& files, const std::string& name, int32_t value,
                         uint8_t& key) {
  TextConsole& con = app.con;
  LoadStatus status = 0;
  key = 0;
  do {
    status = LoadByFileType(app, files, name, value);
    const bool flagPrompt = app.setup.fileType != 'B' && app.loadErrorFlag;
    if (status == kDriveNotReady) {
      con.ClearWindow();
      ShowFileError(con, status);
    }
    if (status == kDriveNotReady || (status == 0 && flagPrompt)) {
      con.Write(" Strike any key...");
      key = WaitForKey(con);
    }
  } while (status == kDriveNotReady && key != Key::Esc);
  return status;
}

void ShowOpenFailure(TextConsole& con, LoadStatus status, const std::string& name) {
  con.LineBreak();
  ShowFileError(con, status);
  if (status != kFileNotFound) return;
  con.Write("   \"" + name + "\"");
  con.LineBreak();
}

enum class PromptResult { Close, NewCycle, NewName };

// One file-name prompt with its offset field and the load.
PromptResult RunLoadPrompt(App& app, FileAccess& files) {
  TextConsole& con = app.con;
  con.DeleteLine();
  con.Write(" FILE NAME :");
  std::string name;
  ReadLine(con, name, 36);  // the name is used as typed: host names keep their case
  if (name.empty() || name == EscText) return PromptResult::Close;

  con.TextColor(Colour::LightCyan);
  con.LineBreak();
  con.Write(app.setup.fileType == 'B' ? " Start Address :" : " Offset    : ");
  std::string number;
  ReadLine(con, number, 5);
  if (number == EscText) return PromptResult::Close;
  con.TextBackground(Colour::LightGrey);
  int32_t value = 0;
  HexToLong(number, value);

  uint8_t key = 0;
  const LoadStatus status = LoadWithRetry(app, files, name, value, key);
  if (key == Key::Esc) return PromptResult::Close;
  if (status == 0) return PromptResult::NewCycle;
  ShowOpenFailure(con, status, name);
  return PromptResult::NewName;
}
}  // namespace

void RunLoadDialog(App& app, FileAccess& files) {
  TextConsole& con = app.con;
  ScreenSaveArea saved{};
  OpenFileDialog(con, " LOAD FILE ", saved);
  for (PromptResult result = PromptResult::NewCycle; result != PromptResult::Close;) {
    if (result == PromptResult::NewCycle) {
      con.TextBackground(Colour::LightGrey);
      con.ClearWindow();
      app.loadErrorFlag = false;
    }
    result = RunLoadPrompt(app, files);
  }
  CloseFileDialog(con, saved);
}

LoadStatus LoadBinaryFile(App& app, const std::string& name, int32_t start, FileAccess& files) {
  const OpenedFile opened = files.OpenExisting(name);
  if (opened.status != 0) return opened.status;
  OpenFile& file = *opened.file;
  TextConsole& con = app.con;
  const int row = StartLoadingText(con);
  app.editorStart = start;
  BinaryLoadState state{app.setup.loadMethod, start};
  ReadBinaryBlocks(app, file, state);
  SetBlink(con, false);
  CloseOrStop(file);
  con.GotoXY(1, row);
  con.Write(kLoading);
  con.WriteChar(7);
  con.Flush();
  return 0;
}

LoadStatus LoadRecordFile(App& app, const std::string& name, int32_t offset, RecordHandler handler,
                          FileAccess& files) {
  const OpenedFile opened = files.OpenExisting(name);
  if (opened.status != 0) return opened.status;
  OpenFile& file = *opened.file;
  TextConsole& con = app.con;
  const int row = StartLoadingText(con);
  RecordState state(app.buffer, app.editorStart, offset);
  RecordText text([&file](std::span<uint8_t> block) { return ReadBlockOrStop(file, block); });
  const RecordError error = StoreRecordLines(text, handler, state);
  app.loadErrorFlag = error != RecordError::None;
  if (app.loadErrorFlag) {
    con.Write(RecordErrorText(error));  // right after " Loading...", still blinking
    con.WriteChar(7);
  }
  CloseOrStop(file);
  ReportRecordResult(con, row, error);
  return 0;
}

LoadStatus LoadIntelHexFile(App& app, const std::string& name, int32_t offset, FileAccess& files) {
  return LoadRecordFile(app, name, offset, StoreIntelHexRecord, files);
}

LoadStatus LoadSRecordFile(App& app, const std::string& name, int32_t offset, FileAccess& files) {
  return LoadRecordFile(app, name, offset, StoreSRecord, files);
}
