// The Save dialog through the headless console, on real files and on stand-in failures.

#include "files/save_dialog.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "file_fixture.h"
#include "files/load_dialog.h"
#include "support/device_files.h"
#include "support/scripted_files.h"

using namespace r5x;

namespace files_test {
namespace {

// Drives the Save dialog with typed key scripts and checks the screens recorded at the key waits,
// the bytes on disk and the beeps. The fixture fills the buffer with a pattern and keeps a copy of
// the screen, which the dialog has to put back when it closes. Save queues the whole script before
// the dialog starts, so a script must hold the keys that bring it to its end. Failures that a real
// disk does not give on demand come from a ScriptedFiles object passed to the dialog.
class SaveDialogTest : public FileAppTest {
 protected:
  void SetUp() override {
    // The high byte is mixed in so that the 256-byte pages differ: address 0x0010 holds 0x10 but
    // 0x0110 holds 0x11. A range saved from the wrong page then shows.
    for (size_t i = 0; i < app.buffer.size(); ++i)
      app.buffer[i] = static_cast<uint8_t>(i ^ (i >> 8));
    // Taken before any dialog draws, as the picture that ExpectScreenRestored compares with.
    before = screen();
    keys.RecordScreens(true);
  }
  void Save(const std::string& script) {
    keys.Type(script);
    RunSaveDialog(app);
  }
  std::vector<uint8_t> BufferBytes(size_t from, size_t count) const {
    return {app.buffer.begin() + static_cast<std::ptrdiff_t>(from),
            app.buffer.begin() + static_cast<std::ptrdiff_t>(from + count)};
  }
  // The dialog's three window rows as one text, as the last key wait showed them.
  std::string WindowTextAtLastKey() const { return WindowText(keys.screens().back()); }
  static std::string WindowText(const Screen& shown) {
    std::string text;
    // Each row adds 48 characters, so an offset in the joined text is row x 48 + column: 0, 48 and
    // 96 start the three rows. Text that wraps at the window edge reads on without a gap.
    for (int row = 10; row <= 12; ++row) text += TextAt(shown, 29, row, 48);
    return text;
  }
  // Compares the cells alone; the cursor position is not part of the check.
  void ExpectScreenRestored() const { EXPECT_TRUE(screen().cells == before.cells); }
  // The names in the scratch folder, sorted: a left-behind new file shows here.
  std::vector<std::string> FolderEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path("")))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  Screen before;
};

TEST_F(SaveDialogTest, DrawsTheFieldsInTheirColours) {
  Save("<Esc>");
  // Screen 0 is the one at the first key wait, before any key was taken.
  const Screen& first = keys.screens().at(0);
  EXPECT_EQ(TextAt(first, 46, 9, 15), " SAVE to FILE  ");
  EXPECT_TRUE(RunHasAttr(first, 46, 9, 15, Attr(Colour::Yellow, Colour::Cyan)));
  EXPECT_EQ(TextAt(first, 29, 10, 17), " Start Address : ");
  EXPECT_EQ(TextAt(first, 29, 11, 17), " End Address   : ");
  EXPECT_EQ(AttrAt(first, 30, 10), Attr(Colour::LightCyan, Colour::LightGrey));
  EXPECT_EQ(first.cursorColumn, 48);  // column 20 of the window
  EXPECT_EQ(first.cursorRow, 10);
  ExpectScreenRestored();
}

TEST_F(SaveDialogTest, WritesTheRangeAsRawBytes) {
  // The end address belongs to the range, so 0 to 200 hex is 513 bytes, one more than a block, and
  // 10 to 10 is one byte.
  struct Case {
    const char* start;
    const char* end;
    size_t from, count;
  } cases[] = {{"0", "1FFF", 0, 8192},
               {"10", "10", 0x10, 1},
               {"0", "200", 0, 513},
               {"1ff", "3ff", 0x1FF, 0x201}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.end);
    // The range is part of the name, so each case makes a new file and no overwrite question takes
    // keys from the script.
    const std::string name = dir.Path(std::string("out") + c.start + c.end);
    Save(std::string(c.start) + "<Enter>" + c.end + "<Enter>" + name + "<Enter>");
    EXPECT_EQ(ReadBytes(name), BufferBytes(c.from, c.count));
    // No Esc was typed, so the dialog has to close by itself after a good save.
    EXPECT_EQ(keys.KeysLeft(), 0u);
    EXPECT_EQ(keys.beeps(), 0);
    ExpectScreenRestored();
  }
}

TEST_F(SaveDialogTest, ShowsWritingAndTheFileNameInTheFileNameRow) {
  const std::string name = dir.Path("w.bin");
  Save("0<Enter>1<Enter>" + name + "<Enter>");
  // The old screen is back once the dialog has closed, so the message is looked for among the
  // earlier screens.
  EXPECT_TRUE(SomeScreenHas(12, " Writing..." + name));
}

TEST_F(SaveDialogTest, BlocksOf512) {
  const auto blocks = [](int32_t start, int32_t end) {
    std::vector<std::pair<int32_t, size_t>> out;
    for (const SaveBlock& b : SaveBlocks({start, end})) out.emplace_back(b.address, b.count);
    return out;
  };
  using Blocks = std::vector<std::pair<int32_t, size_t>>;
  // 513 bytes make one full block and one of a single byte.
  EXPECT_EQ(blocks(0, 0x200), (Blocks{{0, 512}, {512, 1}}));
  EXPECT_EQ(blocks(0x10, 0x10), (Blocks{{0x10, 1}}));
  // 8192 bytes are exactly 16 blocks, with no empty block after them; the last starts at 15 x 512
  // = 0x1E00.
  EXPECT_EQ(blocks(0, 0x1FFF).size(), 16u);
  EXPECT_EQ(blocks(0, 0x1FFF).back(), (std::pair<int32_t, size_t>{0x1E00, 512}));
}

TEST_F(SaveDialogTest, ASaveLoadsBackAsTheSameBuffer) {
  const std::string name = dir.Path("round.bin");
  const DataBuffer saved = app.buffer;
  Save("0<Enter>1FFF<Enter>" + name + "<Enter>");
  // Cleared so that the bytes compared below can only come from the load.
  app.buffer.fill(0);
  app.setup.fileType = 'B';
  // The empty second field leaves the start address at its default, and Esc answers the next
  // question for a name. The round trip also needs the fixture's load method to take all bytes.
  keys.Type(name + "<Enter><Enter><Esc>");
  RunLoadDialog(app);
  EXPECT_TRUE(app.buffer == saved);
}

TEST_F(SaveDialogTest, TheRangeIsCheckedAsFillChecksIt) {
  // The end is cut to 1FFF before the two addresses are compared. So 2000 to 3000, in order as
  // typed, becomes 2000 to 1FFF and is refused, with the cut still reported. A negative start is
  // refused too.
  struct Case {
    SaveRange in;
    bool sound;
    bool clamped;
    int32_t end;
  } cases[] = {
      {{0, 0x1FFF}, true, false, 0x1FFF},
      {{0, 0xFFFF}, true, true, 0x1FFF},
      {{0x200, 0x100}, false, false, 0x100},
      {{0x1FFF, 0x2000}, true, true, 0x1FFF},
      {{0x2000, 0x3000}, false, true, 0x1FFF},
      {{-1, 0x10}, false, false, 0x10},
      {{-5, -1}, false, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.in.start << ".." << c.in.end);
    // The check changes the end in place, so it gets a copy and the case keeps its input.
    SaveRange range = c.in;
    bool clamped = false;
    EXPECT_EQ(CheckSaveRange(range, clamped), c.sound);
    EXPECT_EQ(clamped, c.clamped);
    EXPECT_EQ(range.end, c.end);
  }
}

TEST_F(SaveDialogTest, AnEndAboveTheBufferBecomes1FFFWithOneBeep) {
  const std::string name = dir.Path("top.bin");
  Save("1F00<Enter>FFFFF<Enter>" + name + "<Enter>");
  EXPECT_EQ(keys.beeps(), 1);
  // FFFFF is cut to 1FFF, which leaves 1F00 to 1FFF, or 0x100 bytes.
  EXPECT_EQ(ReadBytes(name), BufferBytes(0x1F00, 0x100));
}

TEST_F(SaveDialogTest, AStartAboveTheEndIsARangeErrorAndAsksAgain) {
  const std::string name = dir.Path("again.bin");
  Save("200<Enter>100<Enter>x10<Enter>11<Enter>" + name + "<Enter>");
  // The keys 200, Enter, 100, Enter use the screens 0 to 7, so screen 8 is the wait at the range
  // error, which x answers. Screen 9 is the first of the new round, with its start field empty
  // again.
  const Screen& atRangeKey = keys.screens().at(8);
  EXPECT_EQ(TextAt(atRangeKey, 30, 12, 28), "Range error press any key...");
  EXPECT_EQ(keys.beeps(), 3);
  EXPECT_EQ(TextAt(keys.screens().at(9), 29, 10, 20), " Start Address :    ");
  EXPECT_EQ(ReadBytes(name), BufferBytes(0x10, 2));
}

TEST_F(SaveDialogTest, EscAtTheRangeErrorOrInAFieldCloses) {
  // The last script gives an empty file name, which closes the dialog just as Esc does.
  for (const std::string script : {"200<Enter>100<Enter><Esc>", "1<Esc>", "1<Enter><Esc>",
                                   "1<Enter>2<Enter><Esc>", "1<Enter>2<Enter><Enter>"}) {
    SCOPED_TRACE(script);
    Save(script + "left");
    // The four keys of "left" must stay unread: the dialog closed on the last key of the script,
    // neither earlier nor later. They are then drained so that the next case starts with none.
    EXPECT_EQ(keys.KeysLeft(), 4u);
    ExpectScreenRestored();
    while (keys.KeysLeft() > 0) keys.ReadByte();
  }
}

TEST_F(SaveDialogTest, AnExistingFileIsReplacedOnlyOnYes) {
  const std::string name = dir.Write("Keep.bin", {9, 9, 9});
  Save("0<Enter>3<Enter>" + name + "<Enter>n");
  // The fixed text around the name is 29 characters long.
  EXPECT_EQ(WindowTextAtLastKey().substr(0, name.size() + 29),
            " \"" + name + "\" is exist Over write Y/N :");
  EXPECT_EQ(ReadBytes(name), (std::vector<uint8_t>{9, 9, 9}));
  ExpectScreenRestored();

  // Esc does not close the dialog at this question, unlike in the fields; only a yes or no ends
  // it.
  Save("0<Enter>3<Enter>" + name + "<Enter><Esc><Enter>xY");
  EXPECT_EQ(ReadBytes(name), BufferBytes(0, 4));
  EXPECT_EQ(keys.beeps(), 2);  // Esc and x refused; Enter ignored without a beep
}

TEST_F(SaveDialogTest, TheOverwriteAnswerIsEchoedBehindTheQuestion) {
  const std::string name = dir.Write("e.bin", {1});
  Save("0<Enter>0<Enter>" + name + "<Enter>x<Esc>N");
  // The last three waits are for x, Esc and N. The one before the last therefore shows the echo of
  // x, made upper case, and the last shows the echo of Esc.
  const Screen& atEsc = keys.screens().at(keys.screens().size() - 2);
  const size_t question = name.size() + 29;
  EXPECT_EQ(WindowText(atEsc).substr(question, 1), "X");  // the refused key stays visible
  // Turns the cursor into an offset in the window text. It stands on the echoed key, so the next
  // answer overwrites it.
  EXPECT_EQ((atEsc.cursorRow - 10) * 48 + (atEsc.cursorColumn - 29), static_cast<int>(question));
  EXPECT_EQ(WindowTextAtLastKey().substr(question, 1), "\x1b");  // Esc echoed as its glyph
  EXPECT_EQ(ReadBytes(name), (std::vector<uint8_t>{1}));
}

TEST_F(SaveDialogTest, AFullDiskIsAWriteError) {
  SKIP_UNLESS_CHARACTER_DEVICE("/dev/full");
  // The device exists, so Y answers the overwrite question, and x answers the error prompt.
  Save("0<Enter>1FF<Enter>/dev/full<Enter>Yx");
  EXPECT_EQ(keys.KeysLeft(), 0u);
  const std::string window = WindowTextAtLastKey();
  EXPECT_EQ(window.substr(48, 26), "  Write Error or Disk Full");
  EXPECT_EQ(window.substr(96, 19), "  Strike any key...");
  EXPECT_EQ(window.substr(0, 20), " Writing.../dev/full");
  EXPECT_EQ(keys.beeps(), 1);
  ExpectScreenRestored();
}

TEST_F(SaveDialogTest, AFileSizeLimitGivesAShortWriteAfterTheFirstBlock) {
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit limited = old;
  // 0 to 200 hex is 513 bytes: the first block just fits and the second, of one byte, does not.
  // Only the soft limit is lowered, so the old value can be set again.
  limited.rlim_cur = 512;
  // By default SIGXFSZ kills the process; ignored, it lets the write fail with an error instead.
  signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  const std::string name = dir.Path("limit.bin");
  const std::string good = dir.Write("good.bin", {5, 6, 7});
  Save("0<Enter>200<Enter>" + name + "<Enter>x");
  Save("0<Enter>200<Enter>" + good + "<Enter>Yx");
  // Restored before the checks, so that whatever they write is not cut at 512 bytes.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, SIG_DFL);
  EXPECT_EQ(WindowTextAtLastKey().substr(48, 26), "  Write Error or Disk Full");
  // The new file could not be completed and is not left behind; the old one stays.
  EXPECT_FALSE(Exists(name));
  EXPECT_EQ(ReadBytes(good), (std::vector<uint8_t>{5, 6, 7}));
  EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"good.bin"}));
}

TEST_F(SaveDialogTest, AFullDiskLeavesTheOldFileAsItWas) {
  // The first two cases give short writes, after 100 bytes and after two full blocks. In the third
  // all writes succeed and only the close fails with kNoRoom, so the dialog has to treat a failed
  // close like a short write.
  struct Case {
    const char* name;
    std::optional<size_t> room;
    FileStatus closeFailure;
  } cases[] = {
      {"full in the first block", 100, 0},
      {"full at a block edge", 1024, 0},
      {"full while flushed", std::nullopt, kNoRoom},
  };
  // 3000 bytes against the 8192 being saved, so a partly replaced file would differ in length or
  // content.
  const std::vector<uint8_t> good = PatternBytes(3000, 9);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = dir.Write("firmware.bin", good);
    ScriptedFiles files;
    files.room = c.room;
    files.closeFailure = c.closeFailure;
    keys.Type("0<Enter>1FFF<Enter>" + name + "<Enter>Yx");
    RunSaveDialog(app, files);
    EXPECT_EQ(keys.KeysLeft(), 0u);
    const std::string window = WindowTextAtLastKey();
    EXPECT_EQ(window.substr(48, 26), "  Write Error or Disk Full");
    EXPECT_EQ(window.substr(96, 19), "  Strike any key...");
    EXPECT_EQ(ReadBytes(name), good);
    EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"firmware.bin"}));
    ExpectScreenRestored();
  }
}

TEST_F(SaveDialogTest, AReplacedFileKeepsItsPermissions) {
  const std::string name = dir.Write("mode.bin", {1});
  ASSERT_EQ(::chmod(name.c_str(), 0640), 0);
  Save("0<Enter>3<Enter>" + name + "<Enter>Y");
  // Shows first that the file really was replaced; an untouched one would keep its mode anyway.
  EXPECT_EQ(ReadBytes(name), BufferBytes(0, 4));
  struct stat info {};
  ASSERT_EQ(::stat(name.c_str(), &info), 0);
  // The mask drops the file type bits and leaves the permission bits.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"mode.bin"}));
}

TEST_F(SaveDialogTest, ANewFileGetsTheModeTheUmaskAllows) {
  // A new file asks for 0666, and the mask 027 takes away group write and all rights of others:
  // 0640. The mask belongs to the whole process, so it is put back before a check can leave the
  // test.
  const mode_t mask = ::umask(027);
  const std::string name = dir.Path("new.bin");
  Save("0<Enter>3<Enter>" + name + "<Enter>");
  ::umask(mask);
  struct stat info {};
  ASSERT_EQ(::stat(name.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST_F(SaveDialogTest, ThroughALinkTheFileItLeadsToIsReplaced) {
  const std::string target = dir.Write("target.bin", {1, 2});
  const std::string link = dir.Path("link.bin");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  Save("0<Enter>3<Enter>" + link + "<Enter>Y");
  struct stat info {};
  // lstat looks at the link itself. A save that replaced the link would leave a regular file here
  // and the old bytes in the target.
  ASSERT_EQ(::lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(ReadBytes(target), BufferBytes(0, 4));
}

TEST_F(SaveDialogTest, AReadOnlyFileIsRefusedThoughItsFolderAllowsARename) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes every file";
  const std::string name = dir.Write("ro.bin", {4});
  // A rename needs write permission on the folder alone, so a replacement by rename would get past
  // this mode unless the file's own permission is tested.
  ASSERT_EQ(::chmod(name.c_str(), 0444), 0);
  Save("0<Enter>3<Enter>" + name + "<Enter>Yx<Esc>");
  EXPECT_TRUE(SomeScreenHas(10, " File Access Denied"));
  EXPECT_EQ(ReadBytes(name), (std::vector<uint8_t>{4}));
}

using SaveDialogDeathTest = SaveDialogTest;

TEST_F(SaveDialogDeathTest, AWriteErrorEndsTheProgramAndLeavesTheOldFile) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string name = dir.Write("keep.bin", {1, 2, 3});
  ScriptedFiles files;
  // A write that reports an error status ends the program, unlike a short write, which leads to
  // the prompt in the window.
  files.writeFailure = 101;
  keys.Type("0<Enter>1FF<Enter>" + name + "<Enter>Y");
  EXPECT_EXIT(RunSaveDialog(app, files), testing::ExitedWithCode(101), "Runtime error 101");
  EXPECT_EQ(ReadBytes(name), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"keep.bin"}));
}

TEST_F(SaveDialogTest, DriveNotReadyRepeatsTheWholePass) {
  ScriptedFiles files;
  // Each call takes the next scripted status, and after the two the real file layer answers. Two
  // rounds fail in both the open and the create, each ended by one x, and the third makes the
  // file.
  files.opens = {152, 152};
  files.creates = {152, 152};
  const std::string name = dir.Path("ready.bin");
  keys.Type("0<Enter>1<Enter>" + name + "<Enter>xx");
  RunSaveDialog(app, files);
  EXPECT_TRUE(SomeScreenHas(10, " Drive Not Read    "));
  EXPECT_TRUE(SomeScreenHas(11, " Stricke any key when ready...  "));
  EXPECT_EQ(files.openCalls, 3);    // two not ready, then the file was not found
  EXPECT_EQ(files.createCalls, 3);  // after each existence test that gave 152 or 2
  EXPECT_EQ(ReadBytes(name), BufferBytes(0, 2));
}

TEST_F(SaveDialogTest, WriteProtectedRepeatsOnlyTheCreate) {
  ScriptedFiles files;
  // The existence test is not repeated here: one open, then three creates with a key between them.
  files.creates = {150, 150};
  const std::string name = dir.Path("prot.bin");
  keys.Type("0<Enter>1<Enter>" + name + "<Enter>xx");
  RunSaveDialog(app, files);
  EXPECT_TRUE(SomeScreenHas(10, " Disk Is Write Protected  "));
  EXPECT_TRUE(SomeScreenHas(11, " Strike any key when ready...  "));
  EXPECT_EQ(files.openCalls, 1);
  EXPECT_EQ(files.createCalls, 3);
  EXPECT_EQ(ReadBytes(name), BufferBytes(0, 2));
}

TEST_F(SaveDialogTest, EscAtARetryPromptCloses) {
  for (const FileStatus status : {FileStatus{150}, FileStatus{152}}) {
    SCOPED_TRACE(int{status});
    ScriptedFiles files;
    files.creates = {status};
    const std::string name = dir.Path("esc.bin");
    keys.Type("0<Enter>1<Enter>" + name + "<Enter><Esc>");
    RunSaveDialog(app, files);
    EXPECT_EQ(files.createCalls, 1);
    EXPECT_FALSE(Exists(name));
    ExpectScreenRestored();
  }
}

TEST_F(SaveDialogTest, AFailedCreateWithoutAQuestionWaitsForAKey) {
  const std::string name = dir.Path("no/such/dir.bin");
  Save("0<Enter>1<Enter>" + name + "<Enter>x<Esc>");
  // The last wait is the one that Esc answers. It shows the same error again, so x led to another
  // try and not out of the dialog.
  const Screen& prompt = keys.screens().back();
  EXPECT_EQ(TextAt(prompt, 29, 10, 15), " Path Not Found");
  EXPECT_EQ(TextAt(prompt, 29, 11, 18), " Strike any key...");
  EXPECT_EQ(keys.KeysLeft(), 0u);
  ExpectScreenRestored();
}

TEST_F(SaveDialogTest, AFailedCreateAfterYesShowsTheErrorThenAsksAgain) {
  // A directory exists (the question comes) but cannot be created as a file.
  const std::string name = dir.Path("");
  Save("0<Enter>1<Enter>" + name + "<Enter>yxn");
  EXPECT_EQ(keys.KeysLeft(), 0u);
  // Four keys for the addresses, the name, Enter and y come first, so this is the index of the
  // wait that x answers.
  const size_t atErrorKey = 4 + name.size() + 2;
  const Screen& error = keys.screens().at(atErrorKey);
  EXPECT_EQ(TextAt(error, 29, 10, 19), " File Access Denied");
  EXPECT_EQ(TextAt(error, 29, 11, 18), " Strike any key...");
  const std::string window = WindowTextAtLastKey();
  EXPECT_NE(window.find("is exist Over write Y/N :"), std::string::npos);
  // One wait for x at the error and one for n at the repeated question, and none after that.
  EXPECT_EQ(keys.screens().size(), atErrorKey + 2);
  ExpectScreenRestored();
}

TEST_F(SaveDialogTest, EscAfterAFailedCreateAfterYesCloses) {
  Save("0<Enter>1<Enter>" + dir.Path("") + "<Enter>y<Esc>left");
  // Esc at the error closes at once, without the question that another key brings back.
  EXPECT_EQ(keys.KeysLeft(), 4u);
  EXPECT_EQ(TextAt(keys.screens().back(), 29, 10, 19), " File Access Denied");
  ExpectScreenRestored();
}

TEST_F(SaveDialogTest, NamesKeepTheirCase) {
  const std::string name = dir.Path("Lower.Bin");
  Save("0<Enter>0<Enter>" + name + "<Enter>");
  EXPECT_TRUE(Exists(name));
  // Needs a file system that tells upper case from lower case.
  EXPECT_FALSE(Exists(dir.Path("LOWER.BIN")));
}

}  // namespace
}  // namespace files_test
