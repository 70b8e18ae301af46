#include "files/save_dialog.h"

#include <algorithm>
#include <array>
#include <memory>

#include "console/keys.h"
#include "files/checked_io.h"
#include "files/file_dialog.h"
#include "host/files.h"
#include "screen/file_errors.h"
#include "screen/hex_text.h"
#include "screen/text_input.h"

namespace r5x {

namespace {
constexpr FileStatus kFileNotFound = 2, kPathNotFound = 3, kWriteProtected = 150,
                     kDriveNotReady = 152;

enum class Outcome { Close, Retry };

// The two address fields; false on Esc. Repeats after a range error until the range
// is sound or the user leaves.
bool AskRange(TextConsole& con, SaveRange& range) {
  for (;;) {
    con.TextBackground(Colour::LightGrey);
    con.ClearWindow();
    con.TextColor(Colour::LightCyan);
    con.Write(" Start Address : ");
    con.LineBreak();
    con.Write(" End Address   : ");
    con.LineBreak();
    con.TextColor(Colour::White);
    std::string text;
    con.GotoXY(20, 1);
    ReadLine(con, text, 5);
    if (text == EscText) return false;
    HexToLong(text, range.start);
    con.GotoXY(20, 2);
    ReadLine(con, text, 5);
    if (text == EscText) return false;
    HexToLong(text, range.end);
    bool clamped = false;
    const bool sound = CheckSaveRange(range, clamped);
    if (clamped) con.WriteChar(Control::Beep);
    if (sound) return true;
    con.TextColor(Colour::Yellow);
    con.GotoXY(2, 3);
    con.Write("Range error press any key...");
    con.Write("\a\a\a");
    if (WaitForKey(con) == Key::Esc) return false;
  }
}

// The overwrite question; true on Y. The cursor's place behind it takes the echo.
bool AskOverwrite(TextConsole& con, const std::string& name) {
  con.ClearWindow();
  con.Write(" \"" + name + "\" is exist Over write Y/N :");
  uint8_t answer = 0;
  AskChoice(con, answer, MakeCharSet("YN"), con.WhereX(), con.WhereY());
  return answer == 'Y';
}

// One pass's result: Retry starts another pass; Close with a file goes on to the write.
struct PassResult {
  Outcome outcome = Outcome::Close;
  FileStatus status = 0;
  std::unique_ptr<OpenFile> file;
};

bool MayCreateAtOnce(FileStatus existence) {
  return existence == kFileNotFound || existence == kPathNotFound || existence == kWriteProtected ||
         existence == kDriveNotReady;
}

// Reads the key of a retry prompt: Esc gives up, any other key tries again.
Outcome AskRetry(TextConsole& con, std::string_view prompt) {
  con.Write(prompt);
  return WaitForKey(con) == Key::Esc ? Outcome::Close : Outcome::Retry;
}

// Shows a failed create and decides what follows it. Without a retry prompt of its own
// the error waits for a key, so the user reads it before the next pass (and its
// overwrite question) clears it.
Outcome ReportCreateFailure(TextConsole& con, FileStatus status) {
  if (status != kFileNotFound) {
    con.ClearWindow();
    ShowFileError(con, status);
  }
  if (status == kDriveNotReady) return AskRetry(con, " Stricke any key when ready...");
  if (status == kWriteProtected) return AskRetry(con, " Strike any key when ready...");
  return AskRetry(con, " Strike any key...");
}

// The status of the existence test; a file it opened is closed again at once.
FileStatus TestExistence(FileAccess& files, const std::string& name) {
  const OpenedFile existing = files.OpenExisting(name);
  if (existing.status == 0) CloseOrStop(*existing.file);  // only its existence counts
  return existing.status;
}

// The existence test (left out right after a write-protected create), the overwrite
// question, and the create.
PassResult RunCreatePass(TextConsole& con, FileAccess& files, const std::string& name,
                         bool createAtOnce) {
  const FileStatus existence = createAtOnce ? kWriteProtected : TestExistence(files, name);
  const bool ask = !MayCreateAtOnce(existence);
  if (ask && !AskOverwrite(con, name)) return {Outcome::Close, existence, nullptr};
  OpenedFile created = files.Create(name);
  if (created.status == 0) return {Outcome::Close, 0, std::move(created.file)};
  return {ReportCreateFailure(con, created.status), created.status, nullptr};
}

void ShowDiskFull(TextConsole& con) {
  con.LineBreak();
  con.Write("  Write Error or Disk Full");
  con.LineBreak();
  con.Write("  Strike any key...");
  con.WriteChar(Control::Beep);
  WaitForKey(con);
}

// Writes the range in blocks of 512. A short write, or a disk that fills up while the
// file is flushed, shows the disk-full message; the old file of the name then stays.
void WriteRange(TextConsole& con, const DataBuffer& buffer, OpenFile& file, const SaveRange& range,
                const std::string& name) {
  con.GotoXY(1, con.WhereY());
  con.DeleteLine();
  con.Write(" Writing..." + name);
  con.Flush();
  std::array<uint8_t, kFileBlockSize> block{};
  for (const SaveBlock& next : SaveBlocks(range)) {
    std::copy_n(buffer.begin() + next.address, next.count, block.begin());
    if (WriteBlockOrStop(file, std::span(block).first(next.count)) < next.count) {
      file.Discard();
      ShowDiskFull(con);
      return;
    }
  }
  if (!CloseWrittenOrStop(file)) ShowDiskFull(con);
}

// The file name and the passes until the file is written or the user gives up.
void SaveToNamedFile(const FileWork& work, FileAccess& files, const SaveRange& range) {
  TextConsole& con = work.con;
  con.TextColor(Colour::Yellow);
  con.LineBreak();
  con.Write(" FILE NAME : ");
  std::string name;
  ReadLine(con, name, 30);  // the name is used as typed: host names keep their case
  if (name.empty() || name == EscText) return;
  bool createAtOnce = false;
  for (;;) {
    const PassResult pass = RunCreatePass(con, files, name, createAtOnce);
    if (pass.outcome == Outcome::Retry) {
      createAtOnce = pass.status == kWriteProtected;
      continue;
    }
    if (pass.file) WriteRange(work.con, work.buffer, *pass.file, range, name);
    return;
  }
}
}  // namespace

bool CheckSaveRange(SaveRange& range, bool& clamped) {
  clamped = range.end > kBufferTop;
  if (clamped) range.end = kBufferTop;
  return range.start >= 0 && range.start <= range.end;
}

void RunSaveDialog(const FileWork& work, FileAccess& files) {
  TextConsole& con = work.con;
  ScreenSaveArea saved{};
  OpenFileDialog(con, " SAVE to FILE  ", saved);
  SaveRange range;
  if (AskRange(con, range)) SaveToNamedFile(work, files, range);
  CloseFileDialog(con, saved);
}

}  // namespace r5x
