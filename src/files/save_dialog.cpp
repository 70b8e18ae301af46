#include "files/save_dialog.h"

#include <algorithm>
#include <array>

#include "files/binary_blocks.h"
#include "files/checked_io.h"
#include "files/file_dialog.h"
#include "platform/files.h"
#include "screen/file_errors.h"
#include "screen/hex_text.h"
#include "screen/text_input.h"

namespace {
constexpr FileStatus kFileNotFound = 2, kWriteProtected = 150, kDriveNotReady = 152;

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
    if (clamped) con.WriteChar(7);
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

// One pass's result: Retry starts another pass; Close with status 0 leaves the created
// file open for the write.
struct PassResult {
  Outcome outcome = Outcome::Close;
  FileStatus status = 0;
};

bool MayCreateAtOnce(FileStatus existence) {
  return existence == kFileNotFound || existence == kWriteProtected || existence == kDriveNotReady;
}

// Reads the key of a retry prompt: Esc gives up, any other key tries again.
Outcome AskRetry(TextConsole& con, std::string_view prompt) {
  con.Write(prompt);
  return WaitForKey(con) == Key::Esc ? Outcome::Close : Outcome::Retry;
}

// Shows a failed create and decides what follows it.
Outcome ReportCreateFailure(TextConsole& con, FileStatus status, bool answeredYes) {
  if (status != kFileNotFound) {
    con.ClearWindow();
    ShowFileError(con, status);
  }
  if (status == kDriveNotReady) return AskRetry(con, " Stricke any key when ready...");
  if (status == kWriteProtected) return AskRetry(con, " Strike any key when ready...");
  if (answeredYes) return Outcome::Retry;  // the question comes again in the next pass
  // No question and no prompt in this pass: the user sees the error before a retry.
  return AskRetry(con, " Strike any key...");
}

// The existence test (left out right after a write-protected create), the overwrite
// question, and the create.
PassResult RunCreatePass(TextConsole& con, const SaveFileAccess& access, const std::string& name,
                         bool createAtOnce, BinaryFile& file) {
  const FileStatus existence = createAtOnce ? kWriteProtected : access.openExisting(name);
  const bool ask = !MayCreateAtOnce(existence);
  if (ask && !AskOverwrite(con, name)) return {Outcome::Close, existence};
  const FileStatus status = access.create(name, file);
  if (status == 0) return {Outcome::Close, 0};
  return {ReportCreateFailure(con, status, ask), status};
}

// Writes the range in blocks of 512; a short write shows the disk-full message.
void WriteRange(TextConsole& con, const DataBuffer& buffer, BinaryFile& file,
                const SaveRange& range, const std::string& name) {
  con.GotoXY(1, con.WhereY());
  con.DeleteLine();
  con.Write(" Writing..." + name);
  con.Flush();
  std::array<uint8_t, kFileBlockSize> block{};
  for (const SaveBlock& next : SaveBlocks(range)) {
    std::copy_n(buffer.begin() + next.address, next.count, block.begin());
    if (WriteBlockOrStop(file, std::span(block).first(next.count)) < next.count) {
      CloseOrStop(file);
      con.LineBreak();
      con.Write("  Write Error or Disk Full");
      con.LineBreak();
      con.Write("  Strike any key...");
      con.WriteChar(7);
      WaitForKey(con);
      return;
    }
  }
  CloseOrStop(file);
}

// The file name and the passes until the file is written or the user gives up.
void SaveToNamedFile(const FileWork& work, const SaveFileAccess& access, const SaveRange& range) {
  TextConsole& con = work.con;
  con.TextColor(Colour::Yellow);
  con.LineBreak();
  con.Write(" FILE NAME : ");
  std::string name;
  ReadLine(con, name, 30);  // the name is used as typed: host names keep their case
  if (name.empty() || name == EscText) return;
  bool createAtOnce = false;
  for (;;) {
    BinaryFile file;
    const PassResult pass = RunCreatePass(con, access, name, createAtOnce, file);
    if (pass.outcome == Outcome::Retry) {
      createAtOnce = pass.status == kWriteProtected;
      continue;
    }
    if (file.IsOpen()) WriteRange(work.con, work.buffer, file, range, name);
    return;
  }
}
}  // namespace

SaveFileAccess HostFileAccess() {
  return {[](const std::string& name) {
            BinaryFile existing;
            const FileStatus status = existing.OpenExisting(name);
            if (status == 0) CloseOrStop(existing);  // only its existence counts
            return status;
          },
          [](const std::string& name, BinaryFile& file) { return file.Create(name); }};
}

bool CheckSaveRange(SaveRange& range, bool& clamped) {
  clamped = range.end > kBufferTop;
  if (clamped) range.end = kBufferTop;
  return range.start >= 0 && range.start <= range.end;
}

std::vector<SaveBlock> SaveBlocks(const SaveRange& range) {
  std::vector<SaveBlock> blocks;
  for (int32_t address = range.start; address <= range.end;) {
    const int32_t count = std::min(range.end - address + 1, static_cast<int32_t>(kFileBlockSize));
    blocks.push_back({address, static_cast<size_t>(count)});
    address += count;
  }
  return blocks;
}

void RunSaveDialog(const FileWork& work) { RunSaveDialog(work, HostFileAccess()); }

void RunSaveDialog(const FileWork& work, const SaveFileAccess& access) {
  TextConsole& con = work.con;
  ScreenSaveArea saved{};
  OpenFileDialog(con, " SAVE to FILE  ", saved);
  SaveRange range;
  if (AskRange(con, range)) SaveToNamedFile(work, access, range);
  CloseFileDialog(con, saved);
}
