// The Fill dialog through the headless console.

#include "files/fill_dialog.h"

#include "file_fixture.h"

using namespace r5x;

namespace files_test {
namespace {

constexpr int kMarkColumn = 53, kMarkRow = 12;  // behind "Data     : AA ... "

class FillDialogTest : public FileAppTest {
 protected:
  void SetUp() override {
    // Copied before the dialog draws anything, so that tests can check that closing it restores
    // every cell.
    before = screen();
    keys.RecordScreens(true);
  }
  void Fill(const std::string& script) {
    // The script has to lead the dialog to its end, normally with <Esc>, because a finished fill
    // starts another pass instead of returning.
    keys.Type(script);
    RunFillDialog(app);
  }
  int ChangedBytes(uint8_t value) const {
    int count = 0;
    // Counts every byte that holds the value, whether or not the fill wrote it, so the buffer must
    // not contain the value beforehand.
    for (uint8_t byte : app.buffer) count += byte == value ? 1 : 0;
    return count;
  }
  // The progress marks shown while a fill ran: the flushed screens between two keys.
  std::string MarksShown() const {
    std::string marks;
    for (const Screen& shown : keys.screens()) {
      const char mark = static_cast<char>(shown.at(kMarkColumn, kMarkRow).ch);
      if (shown.shape == CursorShape{1, 0}) marks += mark;  // the cursor is hidden only then
    }
    return marks;
  }
  Screen before;
};

TEST_F(FillDialogTest, DrawsTheBoxAndTheFields) {
  Fill("1<Enter><Esc>");
  // Screen 0 is the wait for the first key. Screen 2 follows "1" and <Enter>, when the dialog asks
  // for the end address.
  const Screen& first = keys.screens().at(0);
  EXPECT_EQ(TextAt(first, 45, 9, 12), "    FILL    ");
  EXPECT_TRUE(RunHasAttr(first, 45, 9, 12, Attr(Colour::Yellow, Colour::Cyan)));
  EXPECT_EQ(TextAt(first, 35, 10, 16), "Start Address : ");
  EXPECT_EQ(first.at(33, 9).ch, 201);
  EXPECT_EQ(first.at(67, 13).ch, 188);
  // 0x70 keeps only the background bits; the shadow's text colour is left open.
  EXPECT_EQ(AttrAt(first, 69, 12) & 0x70, 0);  // the shadow
  EXPECT_EQ(TextAt(keys.screens().at(2), 35, 11, 16), "End Address   : ");
  EXPECT_TRUE(screen().cells == before.cells);
}

// Both ends are included, so 100 to 100 is one byte and F00 to 1000 is 0x101. Addresses are cut to
// 16 bits first and then limited to 1FFF: 12000 becomes 2000 and is clamped with a beep, while
// 21000 becomes 1000 and fits.
TEST_F(FillDialogTest, FillsTheRangeAndSetsEditorStart) {
  struct Case {
    std::string script;
    int start, count;
    uint8_t value;
    int beeps;
  } cases[] = {
      {"0<Enter>1FFF<Enter>AA<Enter>", 0, 8192, 0xAA, 0},
      {"100<Enter>100<Enter>AA<Enter>", 0x100, 1, 0xAA, 0},
      {"1F00<Enter>FFFF<Enter>AA<Enter>", 0x1F00, 256, 0xAA, 1},   // clamped with a beep
      {"1F00<Enter>12000<Enter>AA<Enter>", 0x1F00, 256, 0xAA, 1},  // 2000 after 16 bits
      {"F00<Enter>21000<Enter>AA<Enter>", 0xF00, 0x101, 0xAA, 0},  // 1000 after 16 bits
      {"x1y0<Enter>1g1<Enter>zA<Enter>", 0x10, 2, 0x0A, 0},        // foreign characters skipped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    // Removes the previous case's bytes. No case fills with 0, so ChangedBytes starts from zero.
    app.buffer.fill(0);
    keys.ResetBeeps();
    Fill(c.script + "<Esc>");
    EXPECT_EQ(ChangedBytes(c.value), c.count);
    EXPECT_EQ(app.buffer[static_cast<size_t>(c.start)], c.value);
    EXPECT_EQ(app.editorStart, c.start);
    EXPECT_EQ(keys.beeps(), c.beeps);
  }
}

TEST_F(FillDialogTest, AnEmptyDataFieldFillsWith00) {
  Fill("5<Enter>5<Enter><Enter><Esc>");
  // The buffer starts out as FF, so the 00 was written by the fill, and the FF behind it shows
  // that only one byte was.
  EXPECT_EQ(app.buffer[5], 0x00);
  EXPECT_EQ(app.buffer[6], 0xFF);
}

// Marks come at 127, 255, 383 and 511 bytes. The next one is at 640, not 639, and from there the
// pattern repeats every 513 bytes, so the ninth mark falls on 1153.
TEST_F(FillDialogTest, ProgressMarksEvery128BytesInCyclesOf513) {
  struct Case {
    const char* end;  // fill from 0: end + 1 bytes
    std::string marks;
  } cases[] = {
      {"7D", ""},              // 126 bytes
      {"7E", "-"},             // 127
      {"1FE", "-/|\\"},        // 511
      {"27E", "-/|\\"},        // 639: the counter goes back to 126
      {"27F", "-/|\\-"},       // 640
      {"480", "-/|\\-/|\\-"},  // 1153
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.end);
    keys.RecordScreens(false);
    keys.RecordScreens(true);
    // Only screens from this index on belong to the current case, so marks of earlier cases are
    // not counted again.
    const size_t shownBefore = keys.screens().size();
    Fill(std::string("0<Enter>") + c.end + "<Enter>AA<Enter><Esc>");
    std::string marks;
    for (size_t i = shownBefore; i < keys.screens().size(); ++i) {
      const Screen& shown = keys.screens()[i];
      if (shown.shape == CursorShape{1, 0})
        marks += static_cast<char>(shown.at(kMarkColumn, kMarkRow).ch);
    }
    EXPECT_EQ(marks, c.marks);
  }
}

TEST_F(FillDialogTest, AWholeBufferFillShows63Marks) {
  Fill("0<Enter>1FFF<Enter>AA<Enter><Esc>");
  const std::string marks = MarksShown();
  // After 639 bytes, 14 full cycles of 513 give 56 marks and reach byte 7821. The remaining 371
  // bytes add marks at 7822, 7950 and 8078, so 4 + 56 + 3 = 63.
  ASSERT_EQ(marks.size(), 63u);  // 4 in the first 639 bytes, 4 per 513 after
  for (size_t i = 0; i < marks.size(); ++i) EXPECT_EQ(marks[i], "-/|\\"[i % 4]) << i;
  EXPECT_EQ(TextAt(screen(), 35, 12, 18), std::string(18, ' '));  // the next pass cleared it
}

TEST_F(FillDialogTest, AStartAboveTheEndIsARangeError) {
  Fill("200<Enter>100<Enter>x<Esc>");
  // "200<Enter>100<Enter>" is eight keys, so screen 8 is the wait for the key that answers the
  // error. Screen 9 shows the dialog started afresh.
  const Screen& atKey = keys.screens().at(8);
  EXPECT_EQ(TextAt(atKey, 35, 12, 28), "Range error press any key...");
  EXPECT_EQ(keys.beeps(), 3);
  const Screen& again = keys.screens().at(9);
  EXPECT_EQ(TextAt(again, 35, 10, 32), "Start Address :                 ");
  EXPECT_EQ(TextAt(again, 34, 12, 33), std::string(33, ' '));
  // A rejected range leaves the editor's start alone, even though the start address itself was
  // valid.
  EXPECT_EQ(app.editorStart, 0);
}

TEST_F(FillDialogTest, EscClosesWithoutFilling) {
  // In the last script, the <Esc> that answers the range error also closes the dialog.
  for (const std::string script :
       {"<Esc>", "1<Enter><Esc>", "1<Enter>2<Enter><Esc>", "200<Enter>100<Enter><Esc>"}) {
    SCOPED_TRACE(script);
    // The extra key must stay unread, which shows that the dialog stopped reading at <Esc>.
    Fill(script + "z");
    EXPECT_EQ(keys.KeysLeft(), 1u);
    EXPECT_EQ(ChangedBytes(0xFF), 8192);
    EXPECT_EQ(app.editorStart, 0);
    EXPECT_TRUE(screen().cells == before.cells);
    // Takes the leftover "z" so that the next script starts with an empty queue.
    keys.ReadByte();
  }
}

}  // namespace
}  // namespace files_test
