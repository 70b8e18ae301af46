// The Load dialog and the loaders through the headless console.

#include "files/load_dialog.h"

#include <algorithm>

#include "file_fixture.h"
#include "support/scripted_files.h"

using namespace r5x;

namespace files_test {
namespace {

constexpr uint8_t kTitleAttr = Attr(Colour::Yellow, Colour::Cyan);
// In a text attribute the top bit makes the cell blink; the four low bits are the foreground and
// the three between them, mask 0x70, the background.
constexpr uint8_t kBlink = 0x80;

// Each test types a whole key script, then runs the dialog, which reads it to the end or closes
// early. The recorder keeps one screen per key read, so a moment of the session is found by
// counting keys: a name of n characters takes keys 0 to n-1, its Enter is key n, and key n+1 is
// the first of the offset field.
class LoadDialogTest : public FileAppTest {
 protected:
  void SetUp() override {
    // The copy has to be taken before the dialog draws, since ExpectScreenRestored compares every
    // cell with it.
    before = screen();
    keys.RecordScreens(true);
  }
  void ExpectScreenRestored() const {
    EXPECT_TRUE(screen().cells == before.cells) << ScreenText(screen());
  }
  // The window rows as the screen showed them when the `n`th key was read (0-based).
  std::string RowAtKey(size_t n, int row) const {
    // The inside of the window spans columns 29 to 76 and rows 10 to 12, so `row` counts from 1
    // and the result is 48 characters wide. An `n` beyond the keys read makes at() throw, which
    // fails the test.
    return TextAt(keys.screens().at(n), 29, 9 + row, 48);
  }
  Screen before;
};

TEST_F(LoadDialogTest, DrawsTheBoxTitleAndFirstPrompt) {
  keys.Type("<Esc>");
  RunLoadDialog(app);
  const Screen& first = keys.screens().at(0);
  EXPECT_EQ(TextAt(first, 46, 9, 11), " LOAD FILE ");
  EXPECT_TRUE(RunHasAttr(first, 46, 9, 11, kTitleAttr));
  // Codes 201 and 188 are the upper left and lower right corners of the double line set in code
  // page 437.
  EXPECT_EQ(first.at(28, 9).ch, 201);  // the double frame's corners
  EXPECT_EQ(first.at(77, 13).ch, 188);
  EXPECT_EQ(first.at(28, 9).attr, Attr(Colour::White, Colour::LightGrey));
  EXPECT_EQ(TextAt(first, 29, 10, 13), " FILE NAME : ");
  EXPECT_EQ(AttrAt(first, 30, 10), Attr(Colour::Yellow, Colour::LightGrey));
  // The frame ends at column 77 and row 13, so the shadow lies one cell further out; a zero under
  // mask 0x70 means a black background.
  EXPECT_EQ(AttrAt(first, 78, 12) & 0x70, 0);  // the shadow column
  EXPECT_EQ(AttrAt(first, 40, 14) & 0x70, 0);  // the shadow row
  ExpectScreenRestored();
}

TEST_F(LoadDialogTest, LoadsAnIntelHexFileAndShowsComplete) {
  // The first record holds two bytes for address 0100, and its checksum FD brings the sum
  // 02+01+00+00+AB+55 = 103 up to 200, a low byte of zero.
  const std::string name = dir.WriteText("Prog.Hex", ":02010000AB55FD\r\n:00000001FF\r\n");
  keys.Type(name + "<Enter>" + "<Enter>" + "<Esc>");
  RunLoadDialog(app);
  EXPECT_EQ(app.buffer[0x100], 0xAB);
  EXPECT_EQ(app.buffer[0x101], 0x55);
  EXPECT_EQ(app.buffer[0x102], 0xFF);
  EXPECT_EQ(app.editorStart, 0x100);
  EXPECT_EQ(keys.beeps(), 1);
  EXPECT_FALSE(app.loadErrorFlag);
  // Shown once the load ended; the two line breaks after it have moved it up to row 1.
  EXPECT_TRUE(SomeScreenHas(10, " Loading...  complete       "));
  // The offset prompt, in light cyan, with the name as typed above it.
  const size_t offsetKey = name.size() + 1;
  // The label's 12 characters, the name and 36 less the name's length add up to the 48 columns of
  // the window, so the temporary path may have at most 36 characters.
  EXPECT_EQ(RowAtKey(offsetKey, 1), (" FILE NAME :" + name).append(36 - name.size(), ' '));
  EXPECT_EQ(RowAtKey(offsetKey, 2).substr(0, 13), " Offset    : ");
  EXPECT_EQ(AttrAt(keys.screens().at(offsetKey), 30, 11),
            Attr(Colour::LightCyan, Colour::LightGrey));
  // After the load the window is cleared for the next name at once.
  const size_t lastKey = keys.screens().size() - 1;
  EXPECT_EQ(RowAtKey(lastKey, 1).substr(0, 12), " FILE NAME :");
  EXPECT_EQ(RowAtKey(lastKey, 2), std::string(48, ' '));
  ExpectScreenRestored();
}

TEST_F(LoadDialogTest, UsesTheOffsetAndTheSRecordReader) {
  app.setup.fileType = 'S';
  // Count 05 covers two address bytes, two data bytes and the checksum. The offset typed below is
  // read as hexadecimal, so 0100 + 100 puts AB at 200, and EditorStart includes the offset too.
  const std::string name = dir.WriteText("a.s19", "S1050100AB55F9\r\nS9030000FC\r\n");
  keys.Type(name + "<Enter>100<Enter><Esc>");
  RunLoadDialog(app);
  EXPECT_EQ(app.buffer[0x200], 0xAB);
  EXPECT_EQ(app.buffer[0x201], 0x55);
  EXPECT_EQ(app.editorStart, 0x200);
}

TEST_F(LoadDialogTest, BinaryFilesAskForAStartAddress) {
  app.setup.fileType = 'B';
  const std::string name = dir.Write("img.bin", {1, 2, 3});
  keys.Type(name + "<Enter>10<Enter><Esc>");
  RunLoadDialog(app);
  // Key n+1 is the first one read in the second field, so this screen shows the prompt that takes
  // the place of the offset prompt for binary files.
  EXPECT_EQ(TextAt(keys.screens().at(name.size() + 1), 29, 11, 16), " Start Address :");
  EXPECT_EQ(app.buffer[0x10], 1);
  EXPECT_EQ(app.buffer[0x12], 3);
  EXPECT_EQ(app.buffer[0x13], 0xFF);
  EXPECT_EQ(app.editorStart, 0x10);
  EXPECT_EQ(keys.beeps(), 1);
}

TEST_F(LoadDialogTest, AMissingFileShowsFileNotFoundWithTheQuotedName) {
  const std::string name = dir.Path("Nope.hex");
  keys.Type(name + "<Enter><Enter><Esc>");
  RunLoadDialog(app);
  // Name, Enter and the Enter for the empty offset use n+2 keys, so this index is the Esc read at
  // the next name prompt, with the message still above it.
  const size_t atNextName = name.size() + 2;
  EXPECT_EQ(RowAtKey(atNextName, 1), std::string(" File Not Found").append(33, ' '));
  EXPECT_EQ(RowAtKey(atNextName, 2), ("   \"" + name + "\"").append(43 - name.size(), ' '));
  EXPECT_EQ(RowAtKey(atNextName, 3).substr(0, 13), " FILE NAME : ");
  // No beep, because the beep belongs to a load that got as far as opening its file.
  EXPECT_EQ(keys.beeps(), 0);
  ExpectScreenRestored();
}

TEST_F(LoadDialogTest, ANameInAMissingFolderShowsPathNotFound) {
  const std::string name = dir.Path("none/x.hex");
  keys.Type(name + "<Enter><Enter><Esc>");
  RunLoadDialog(app);
  const size_t atNextName = name.size() + 2;
  // This message takes one row, while a file not found takes two, the second for the quoted name;
  // both leave row 3 for the next prompt.
  EXPECT_EQ(RowAtKey(atNextName, 2), std::string(" Path Not Found").append(33, ' '));
  EXPECT_EQ(RowAtKey(atNextName, 3).substr(0, 13), " FILE NAME : ");
  ExpectScreenRestored();
}

TEST_F(LoadDialogTest, OtherOpenFailuresShowTheirTextOnly) {
  keys.Type(dir.Path("") + "<Enter><Enter><Esc>");  // the directory itself
  RunLoadDialog(app);
  const size_t atNextName = dir.Path("").size() + 2;
  EXPECT_EQ(RowAtKey(atNextName, 2), std::string(" File Access Denied").append(29, ' '));
  EXPECT_EQ(RowAtKey(atNextName, 3).substr(0, 12), " FILE NAME :");
}

TEST_F(LoadDialogTest, AnEmptyNameOrEscInTheSecondFieldCloses) {
  for (const std::string script : {"<Enter>", "x<Enter><Esc>"}) {
    SCOPED_TRACE(script);
    // The five letters of "never" must stay unread, which proves that the dialog closed on the key
    // before them. They are drained at the end of the pass so that the next script starts with its
    // own keys.
    keys.Type(script + "never");
    RunLoadDialog(app);
    EXPECT_EQ(keys.KeysLeft(), 5u);
    ExpectScreenRestored();
    while (keys.KeysLeft() > 0) keys.ReadByte();
  }
}

TEST_F(LoadDialogTest, AReaderErrorShowsAndWaitsForAKey) {
  // Four bytes from 1FFE: 11 and 22 fill the last two cells, and 33 would go to 2000, past the
  // end. The second record would put 55 at 0000, so an FF there shows that the load stopped at the
  // error.
  const std::string name = dir.WriteText("big.hex", ":041FFE0011223344\r\n:0100000055\r\n");
  keys.Type(name + "<Enter><Enter><Esc>later");
  RunLoadDialog(app);
  EXPECT_EQ(keys.KeysLeft(), 5u);  // Esc at the prompt closed the dialog
  EXPECT_EQ(app.buffer[0x1FFF], 0x22);
  EXPECT_EQ(app.buffer[0x0000], 0xFF);
  EXPECT_TRUE(app.loadErrorFlag);
  EXPECT_EQ(keys.beeps(), 2);  // the error and the end of the load
  const Screen& atPrompt = keys.screens().back();
  EXPECT_EQ(TextAt(atPrompt, 29, 10, 30), " Loading...Exceed buffer error");
  // " Loading..." has 11 characters and fills columns 29 to 39, so the error text begins at column
  // 40.
  EXPECT_EQ(AttrAt(atPrompt, 30, 10) & kBlink, 0);       // " Loading..." written again, steady
  EXPECT_EQ(AttrAt(atPrompt, 40, 10) & kBlink, kBlink);  // the error text blinks
  EXPECT_EQ(TextAt(atPrompt, 29, 12, 18), " Strike any key...");
  ExpectScreenRestored();
}

TEST_F(LoadDialogTest, AnyOtherKeyAtTheErrorPromptStartsANewCycle) {
  const std::string name = dir.WriteText("bad.hex", "S1050100AB55F9\r\n");
  // The x answers the error prompt, and the Esc is then read at a fresh name prompt, which makes
  // the last recorded screen that of the new cycle.
  keys.Type(name + "<Enter><Enter>x<Esc>");
  RunLoadDialog(app);
  const Screen& last = keys.screens().back();
  EXPECT_EQ(TextAt(last, 29, 10, 12), " FILE NAME :");
  EXPECT_EQ(TextAt(last, 29, 11, 48), std::string(48, ' '));
  EXPECT_FALSE(app.loadErrorFlag);  // lowered for the new cycle
}

TEST_F(LoadDialogTest, InvalidFileTypeForEachReader) {
  struct Case {
    // The third text has a blank before its colon: the first character of the line decides, and
    // leading blanks are not skipped.
    char fileType;
    std::string text;
  } cases[] = {{'H', "S1050100AB55F9\r\n"}, {'S', ":02010000AB55FD\r\n"}, {'H', " :00\r\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    app.setup.fileType = c.fileType;
    const std::string name = dir.WriteText("wrong.txt", c.text);
    // Esc is read at the error prompt and closes the dialog there, so the last screen still shows
    // the message.
    keys.Type(name + "<Enter><Enter><Esc>");
    RunLoadDialog(app);
    EXPECT_EQ(TextAt(keys.screens().back(), 29, 10, 28), " Loading...Invalid file type");
  }
}

TEST_F(LoadDialogTest, DriveNotReadyRetriesTheSameFileUntilEsc) {
  const std::string name = dir.WriteText("drive.hex", ":0100100042\r\n");
  ScriptedFiles files;
  // The scripted code is used up by the first open; the second open reaches the real file, so the
  // retry needs no new name or offset.
  files.opens = {152};  // the drive is ready by the second try
  keys.Type(name + "<Enter><Enter>x<Esc>");
  RunLoadDialog(app, files);
  // Key n+2 is the x, read while the drive message waits for an answer.
  const Screen& prompt = keys.screens().at(name.size() + 2);
  EXPECT_EQ(TextAt(prompt, 29, 10, 15), " Drive Not Read");
  EXPECT_EQ(TextAt(prompt, 29, 11, 18), " Strike any key...");
  EXPECT_EQ(files.openCalls, 2);
  EXPECT_EQ(app.buffer[0x10], 0x42);
}

TEST_F(LoadDialogTest, EscAtTheDriveNotReadPromptCloses) {
  const std::string name = dir.WriteText("drive.hex", ":0100100042\r\n");
  ScriptedFiles files;
  // Both tries fail: x asks for the second one, and Esc at its prompt closes the dialog without a
  // third open.
  files.opens = {152, 152};
  keys.Type(name + "<Enter><Enter>x<Esc>never");
  RunLoadDialog(app, files);
  EXPECT_EQ(keys.KeysLeft(), 5u);
  EXPECT_EQ(files.openCalls, 2);
  EXPECT_EQ(TextAt(keys.screens().back(), 29, 10, 15), " Drive Not Read");
  EXPECT_EQ(app.buffer[0x10], 0xFF);
  ExpectScreenRestored();
}

TEST_F(LoadDialogTest, NamesKeepTheirCase) {
  // The test needs a file system that tells upper and lower case apart; otherwise the first name
  // would open the file as well.
  dir.WriteText("MiXeD.hex", ":0100000011\r\n");
  keys.Type(dir.Path("mixed.hex") + "<Enter><Enter>" + dir.Path("MiXeD.hex") +
            "<Enter><Enter><Esc>");
  RunLoadDialog(app);
  EXPECT_TRUE(SomeScreenHas(10, " File Not Found"));
  EXPECT_EQ(app.buffer[0], 0x11);
}

// Calls the loaders directly, without the dialog, in a window with the same inner area. It covers
// the record loaders too, and shows what they leave to their caller: a failed open comes back as a
// code, while a load error still returns 0.
class BinaryLoaderTest : public FileAppTest {
 protected:
  void SetUp() override { con.Window(29, 10, 76, 12); }
};

TEST_F(BinaryLoaderTest, AnEmptyFileStillShowsLoadingAndBeeps) {
  const std::string name = dir.Write("empty.bin", {});
  EXPECT_EQ(LoadBinaryFile(FileWork(app).load(), app.setup.loadMethod, name, 0x30), 0);
  // EditorStart takes the start address even though no byte was stored.
  EXPECT_EQ(app.editorStart, 0x30);
  EXPECT_EQ(keys.beeps(), 1);
  EXPECT_EQ(TextAt(screen(), 29, 11, 11), " Loading...");
  EXPECT_EQ(AttrAt(screen(), 30, 11) & kBlink, 0);
  EXPECT_EQ(con.TextAttr() & kBlink, 0);
  DataBuffer erased{};
  erased.fill(0xFF);
  EXPECT_TRUE(app.buffer == erased);
}

TEST_F(BinaryLoaderTest, OverflowShowsTheErrorAndWaitsForAKey) {
  // The file is exactly as long as the buffer, so from start address 1 its last byte has no room:
  // file[0x1FFE] lands at 1FFF and file[0x1FFF] is the overflow.
  const std::vector<uint8_t> file = PatternBytes(8192);
  const std::string name = dir.Write("full.bin", file);
  keys.Type("x");
  EXPECT_EQ(LoadBinaryFile(FileWork(app).load(), app.setup.loadMethod, name, 1), 0);
  EXPECT_EQ(keys.KeysLeft(), 0u);
  EXPECT_EQ(keys.beeps(), 2);
  EXPECT_EQ(TextAt(screen(), 29, 11, 30), " Loading...Exceed buffer error");
  EXPECT_EQ(app.buffer[0x1FFF], file[0x1FFE]);
  EXPECT_EQ(app.buffer[1], file[0]);
  EXPECT_EQ(app.editorStart, 1);
}

TEST_F(BinaryLoaderTest, LoadMethodsOverRealFiles) {
  // Twice the buffer size, so taking every second byte fills it exactly: the odd method ends with
  // file[16383], the even one with file[16382].
  const std::vector<uint8_t> file = PatternBytes(16384, 5);
  const std::string name = dir.Write("twice.bin", file);
  for (const uint8_t method : {kLoadOdd, kLoadEven}) {
    SCOPED_TRACE(int{method});
    app.setup.loadMethod = method;
    EXPECT_EQ(LoadBinaryFile(FileWork(app).load(), app.setup.loadMethod, name, 0), 0);
    for (size_t k = 0; k < 8192; ++k)
      ASSERT_EQ(app.buffer[k], file[2 * k + (method == kLoadOdd ? 1 : 0)]) << k;
  }
  EXPECT_EQ(keys.beeps(), 2);  // no overflow message, one beep per load
}

TEST_F(BinaryLoaderTest, AStartAboveTheBufferStoresNothing) {
  const std::string name = dir.Write("x.bin", {1, 2, 3});
  // A start address past the last cell, 1FFF, is no overflow: there is no message and no wait for
  // a key, unlike a load that begins inside the buffer and runs out of it.
  EXPECT_EQ(LoadBinaryFile(FileWork(app).load(), app.setup.loadMethod, name, 0x2000), 0);
  EXPECT_EQ(app.editorStart, 0x2000);
  EXPECT_EQ(keys.beeps(), 1);
  EXPECT_EQ(TextAt(screen(), 29, 11, 30), std::string(" Loading...").append(19, ' '));
}

TEST_F(BinaryLoaderTest, OpenFailuresReturnTheirCodeAndShowNothing) {
  const Screen start = screen();
  // Code 2 stands for a missing file and 5 for a name that is a directory; the dialog turns such
  // codes into its messages.
  EXPECT_EQ(LoadBinaryFile(FileWork(app).load(), app.setup.loadMethod, dir.Path("none"), 0), 2);
  EXPECT_EQ(LoadIntelHexFile(FileWork(app).load(), dir.Path("none"), 0), 2);
  EXPECT_EQ(LoadSRecordFile(FileWork(app).load(), dir.Path(""), 0), 5);
  EXPECT_TRUE(screen().cells == start.cells);
  EXPECT_EQ(keys.beeps(), 0);
}

TEST_F(BinaryLoaderTest, RecordFilesWithLineFeedsAndLongLines) {
  // The longest line a record can take is kept whole, whatever follows its checksum.
  const std::string name = dir.WriteText(
      "lf.hex", ":0100100011\n" + std::string(kMaxRecordLine - 11, 'x').insert(0, ":0100110022") +
                    "\n:0100120033\n\x1a:0100130044\n");
  EXPECT_EQ(LoadIntelHexFile(FileWork(app).load(), name, 0), 0);
  EXPECT_EQ(app.buffer[0x10], 0x11);
  EXPECT_EQ(app.buffer[0x11], 0x22);
  EXPECT_EQ(app.buffer[0x12], 0x33);
  EXPECT_EQ(app.buffer[0x13], 0xFF);  // after the Ctrl-Z
  EXPECT_EQ(TextAt(screen(), 29, 10, 28), " Loading...  complete       ");
}

TEST_F(BinaryLoaderTest, ALineLongerThanAnyRecordIsAnInvalidFile) {
  const std::string name =
      dir.WriteText("long.hex", ":0100100011\n" + std::string(1000, 'x').insert(0, ":0100110022") +
                                    "\n:0100120033\n");
  EXPECT_EQ(LoadIntelHexFile(FileWork(app).load(), name, 0), 0);
  EXPECT_EQ(app.buffer[0x10], 0x11);
  // The long line begins with a complete record for 0011, yet nothing of it is stored, while the
  // byte from the line before stays.
  EXPECT_EQ(app.buffer[0x11], 0xFF);
  EXPECT_EQ(app.buffer[0x12], 0xFF);  // the load stopped at the long line
  EXPECT_TRUE(app.loadErrorFlag);
  EXPECT_EQ(TextAt(screen(), 29, 10, 28), " Loading...Invalid file type");
}

TEST_F(BinaryLoaderTest, FilesWithTheLongestRecordsLoadByteForByte) {
  // 3000 bytes make eleven full records of 255 bytes and a last one of 195, so a shorter final
  // record is covered as well.
  const std::vector<uint8_t> data = PatternBytes(3000, 11);
  struct Case {
    char fileType;
    std::string text;
  } cases[] = {{'H', IntelHexText(data, 255)}, {'S', SRecordText(data, 200, 2)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fileType);
    app.buffer.fill(0xFF);
    const std::string name = dir.WriteText("long.rec", c.text);
    EXPECT_EQ(c.fileType == 'H' ? LoadIntelHexFile(FileWork(app).load(), name, 0)
                                : LoadSRecordFile(FileWork(app).load(), name, 0),
              0);
    EXPECT_FALSE(app.loadErrorFlag);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), app.buffer.begin()));
    // One cell past the data must still be erased, which shows that the last record stored no
    // extra bytes.
    EXPECT_EQ(app.buffer[data.size()], 0xFF);
  }
}

}  // namespace
}  // namespace files_test
