#include "files/load_dialog.h"

#include <array>

#include "console/keys.h"
#include "files/checked_io.h"
#include "files/file_dialog.h"
#include "screen/file_errors.h"
#include "screen/hex_text.h"
#include "screen/text_input.h"

namespace r5x {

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
  con.WriteChar(Control::Beep);
  con.LineBreak();
  con.Flush();
}

// The block loop; on overflow the error is shown and a key awaited.
void ReadBlocks(const LoadTarget& work, OpenFile& file, BlockHandler handler,
                BinaryLoadState& state) {
  std::array<uint8_t, kFileBlockSize> block{};
  while (WantsNextBlock(state)) {
    const size_t count = ReadBlockOrStop(file, block);
    if (count == 0) return;  // the end of the file
    handler(std::span(block).first(count), work.buffer, state);
    if (state.overflow) {
      work.con.Write(RecordErrorText(RecordError::ExceedBuffer));
      work.con.WriteChar(Control::Beep);
      WaitForKey(work.con);
    }
  }
}

// Runs the loader of the format that the file type selects.
LoadStatus LoadByFileType(const FileWork& work, FileAccess& files, const std::string& name,
                          int32_t value) {
  const FormatSpec& format = FormatForSetupType(work.setup.fileType);
  if (format.loadLine) return LoadRecordFile(work.load(), name, value, format.loadLine, files);
  return LoadBlockFile(work.load(), work.setup.loadMethod, name, value, format.loadBlock, files);
}

// Records carry their addresses: the number typed moves them; a file of bytes starts there.
bool CarriesAddresses(const FileWork& work) {
  return FormatForSetupType(work.setup.fileType).carriesAddresses;
}

// Loads, retrying while the drive is not ready and the user does not give up with
// Esc. Returns the last status; `key` is the last key typed at a prompt (0 for none).
LoadStatus LoadWithRetry(const FileWork& work, FileAccess& files, const std::string& name,
                         int32_t value, uint8_t& key) {
  TextConsole& con = work.con;
  LoadStatus status = 0;
  key = 0;
  do {
    status = LoadByFileType(work, files, name, value);
    const bool flagPrompt = CarriesAddresses(work) && work.loadErrorFlag;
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
PromptResult RunLoadPrompt(const FileWork& work, FileAccess& files) {
  TextConsole& con = work.con;
  con.DeleteLine();
  con.Write(" FILE NAME :");
  std::string name;
  ReadLine(con, name, 36);  // the name is used as typed: host names keep their case
  if (name.empty() || name == EscText) return PromptResult::Close;

  con.TextColor(Colour::LightCyan);
  con.LineBreak();
  con.Write(CarriesAddresses(work) ? " Offset    : " : " Start Address :");
  std::string number;
  ReadLine(con, number, 5);
  if (number == EscText) return PromptResult::Close;
  con.TextBackground(Colour::LightGrey);
  int32_t value = 0;
  HexToLong(number, value);

  uint8_t key = 0;
  const LoadStatus status = LoadWithRetry(work, files, name, value, key);
  if (key == Key::Esc) return PromptResult::Close;
  if (status == 0) return PromptResult::NewCycle;
  ShowOpenFailure(con, status, name);
  return PromptResult::NewName;
}
}  // namespace

void RunLoadDialog(const FileWork& work, FileAccess& files) {
  TextConsole& con = work.con;
  ScreenSaveArea saved{};
  OpenFileDialog(con, " LOAD FILE ", saved);
  for (PromptResult result = PromptResult::NewCycle; result != PromptResult::Close;) {
    if (result == PromptResult::NewCycle) {
      con.TextBackground(Colour::LightGrey);
      con.ClearWindow();
      work.loadErrorFlag = false;
    }
    result = RunLoadPrompt(work, files);
  }
  CloseFileDialog(con, saved);
}

LoadStatus LoadBlockFile(const LoadTarget& work, uint8_t loadMethod, const std::string& name,
                         int32_t start, BlockHandler handler, FileAccess& files) {
  const OpenedFile opened = files.OpenExisting(name);
  if (opened.status != 0) return opened.status;
  OpenFile& file = *opened.file;
  TextConsole& con = work.con;
  const int row = StartLoadingText(con);
  work.editorStart = start;
  BinaryLoadState state{loadMethod, start};
  ReadBlocks(work, file, handler, state);
  SetBlink(con, false);
  CloseOrStop(file);
  con.GotoXY(1, row);
  con.Write(kLoading);
  con.WriteChar(Control::Beep);
  con.Flush();
  return 0;
}

LoadStatus LoadBinaryFile(const LoadTarget& work, uint8_t loadMethod, const std::string& name,
                          int32_t start, FileAccess& files) {
  return LoadBlockFile(work, loadMethod, name, start, FormatOf(FileFormat::Binary).loadBlock,
                       files);
}

LoadStatus LoadRecordFile(const LoadTarget& work, const std::string& name, int32_t offset,
                          RecordHandler handler, FileAccess& files) {
  const OpenedFile opened = files.OpenExisting(name);
  if (opened.status != 0) return opened.status;
  OpenFile& file = *opened.file;
  TextConsole& con = work.con;
  const int row = StartLoadingText(con);
  RecordState state(work.buffer, work.editorStart, offset);
  RecordText text([&file](std::span<uint8_t> block) { return ReadBlockOrStop(file, block); });
  const RecordError error = StoreRecordLines(text, handler, state);
  work.loadErrorFlag = error != RecordError::None;
  if (work.loadErrorFlag) {
    con.Write(RecordErrorText(error));  // right after " Loading...", still blinking
    con.WriteChar(Control::Beep);
  }
  CloseOrStop(file);
  ReportRecordResult(con, row, error);
  return 0;
}

LoadStatus LoadIntelHexFile(const LoadTarget& work, const std::string& name, int32_t offset,
                            FileAccess& files) {
  return LoadRecordFile(work, name, offset, FormatOf(FileFormat::IntelHex).loadLine, files);
}

LoadStatus LoadSRecordFile(const LoadTarget& work, const std::string& name, int32_t offset,
                           FileAccess& files) {
  return LoadRecordFile(work, name, offset, FormatOf(FileFormat::SRecord).loadLine, files);
}

}  // namespace r5x
