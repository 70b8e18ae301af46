// The device range dialog: layout, navigation, value editing, checksum and range check.

#include "device/range_dialog.h"

#include <string>
#include <vector>

#include "device_fixture.h"
#include "screen/hex_text.h"

using namespace r5x;

namespace device_test {
namespace {

// The value labels are 26 characters wide, so from screen column 22 the digits start at column 48.
// Four hex digits and a closing blank bring the row to the 31 cells inside the frame.
const std::string kStartDevice = " Start Device             ";
const std::string kEndDevice = " End Device               ";
const std::string kStartBuffer = " Start Buffer             ";
const std::string kCheckSum = " Check Sum                ";
const std::string kExit = " Exit                          ";
const std::string kAuto = " Auto Program (Erase,Pro,Lock)";
const std::string kProgram = " Program                       ";

// The row counts from the top of the dialog window, so it goes through DialogRow before it meets a
// screen position: window row 6 is screen row 14.
struct ActionRow {
  int row;  // dialog window row
  std::string label;
};

// Two row systems meet here: openRow is a window row, like the action rows, while frameBottom is
// already a screen row and must not be converted again.
struct DialogCase {
  RangeKind kind;
  std::string title;
  std::vector<ActionRow> actions;
  int openRow;      // the row highlighted when the dialog opens
  int frameBottom;  // screen row of the frame's bottom line
};

// The table is built on the first call and shared afterwards. Program has one action more than the
// others, but its frame ends three rows lower, which leaves screen rows 17 to 20 free for result
// lines. It opens on row 7, so a bare Enter there means Program and Auto Program needs an Up
// first.
const std::vector<DialogCase>& DialogCases() {
  static const std::vector<DialogCase> cases = {
      {RangeKind::Compare,
       "   COMPARE   ",
       {{6, " Start compare                 "}, {7, kExit}},
       6,
       18},
      {RangeKind::Read,
       " READ DEVICE ",
       {{6, " Start reading                 "}, {7, kExit}},
       6,
       18},
      {RangeKind::Program, "   PROGRAM   ", {{6, kAuto}, {7, kProgram}, {8, kExit}}, 7, 21},
  };
  return cases;
}

using RangeDialogTest = DeviceTest;

// Shown() is the dialog while it waited for a key, and Now() is the screen after RunRangeDialog
// returned. Layout checks must use the first and restoration checks the second.
TEST_F(RangeDialogTest, OpensWithBoxTitleFieldsChecksumAndActions) {
  for (const DialogCase& c : DialogCases()) {
    SCOPED_TRACE(c.title);
    UseChip(DeviceType::AT89C51);
    Dialog(c.kind, "");  // the first key wait shows the opened dialog; then Esc
    const Screen& s = Shown();
    EXPECT_EQ(TextAt(s, 31, 8, 13), c.title);
    EXPECT_TRUE(RunHasAttr(s, 31, 8, 13, kYellowOnCyan));
    // The frame runs from column 21 to column 53, which leaves columns 22 to 52, 31 cells, for the
    // text rows.
    EXPECT_EQ(s.at(21, 8).ch, 201);
    EXPECT_EQ(s.at(53, 8).ch, 187);
    EXPECT_EQ(s.at(21, c.frameBottom).ch, 200);
    EXPECT_EQ(s.at(53, c.frameBottom).ch, 188);
    EXPECT_EQ(s.at(21, 10).ch, 186);
    EXPECT_EQ(s.at(21, 8).attr, kWhiteOnGrey);
    // The shadow: black background, the characters underneath kept.
    for (int row = 9; row <= c.frameBottom + 1; ++row) {
      // Mask 0x70 takes the background bits of the attribute, so the check holds whatever
      // foreground colour the shadowed cell has.
      EXPECT_EQ(s.at(55, row).attr & 0x70, 0) << row;
      EXPECT_EQ(s.at(55, row).ch, Under().at(55, row).ch) << row;
    }
    EXPECT_EQ(s.at(22, c.frameBottom + 1).attr & 0x70, 0);
    // Column 56 lies just beyond the shadow and must still have the painted attribute; a wider
    // shadow would fail here.
    EXPECT_EQ(s.at(56, 9).attr, kUnderAttr);

    EXPECT_EQ(TextAt(s, 22, 9, 31), kStartDevice + "0000 ");
    EXPECT_EQ(TextAt(s, 22, 10, 31), kEndDevice + "0FFF ");
    EXPECT_EQ(TextAt(s, 22, 11, 31), kStartBuffer + "0000 ");
    // 4096 * FF is FF000, and the sum is kept to 16 bits, hence F000.
    EXPECT_EQ(TextAt(s, 22, 12, 30), kCheckSum + "F000");  // 4096 bytes of FF
    EXPECT_EQ(TextAt(s, 22, 13, 31), std::string(31, '='));
    EXPECT_TRUE(RunHasAttr(s, 22, 9, 31, kBlackOnGrey));
    for (const ActionRow& action : c.actions)
      EXPECT_EQ(TextAt(s, 22, DialogRow(action.row), static_cast<int>(action.label.size())),
                action.label);
    EXPECT_EQ(HighlightedRow(s), DialogRow(c.openRow));
    EXPECT_EQ(s.shape, kHidden);
    EXPECT_TRUE(ScreenRestored());
    EXPECT_EQ(Now().shape, kShown);
  }
}

TEST_F(RangeDialogTest, AlwaysOpensOnItsActionItem) {
  // The script ends inside the second opening; the first was left elsewhere.
  Dialog(RangeKind::Compare, "<Up><Up><Esc>");
  Dialog(RangeKind::Compare, "");
  EXPECT_EQ(HighlightedRow(Shown()), DialogRow(6));
  UseChip(DeviceType::AT89C51);
  // UseChip has built a new rig, so nothing from the Compare half can influence where Program
  // opens.
  Dialog(RangeKind::Program, "<Up><Esc>");  // left on Auto Program
  Dialog(RangeKind::Program, "");
  EXPECT_EQ(HighlightedRow(Shown()), DialogRow(7));
}

// The three dialogs share one DeviceRange, so an edit made in one kind shows in the next. From the
// action row, three Ups reach Start Device and two reach End Device. The lower-case 01ff comes
// back as 01FF because the value is formatted anew from the stored number.
TEST_F(RangeDialogTest, ShowsTheValuesTheLastDialogLeft) {
  Dialog(RangeKind::Compare, "<Up><Up><Up><Enter>0100<Enter><Esc>");
  Dialog(RangeKind::Read, "<Up><Up><Enter>01ff<Enter><Esc>");
  Dialog(RangeKind::Program, "");
  EXPECT_EQ(ShownText(22, 9, 31), kStartDevice + "0100 ");
  EXPECT_EQ(ShownText(22, 10, 31), kEndDevice + "01FF ");
  EXPECT_EQ(app().range.startDevice, 0x0100);
  EXPECT_EQ(app().range.endDevice, 0x01FF);
}

TEST_F(RangeDialogTest, EditingAValueTakesItsHexDigits) {
  struct Case {
    std::string typed;
    int before, after, beeps;
  };
  // An entry that is empty at Enter keeps the old value, also when a backspace emptied it, and Esc
  // drops what was typed. Letters that are not hex digits are taken without a beep and give 0000.
  // A fifth character is refused with a beep, so 1FFFF leaves 1FFF; an arrow key beeps too and
  // does not leave the field.
  const Case cases[] = {
      {"1a<Enter>", 0x1234, 0x001A, 0},    {"qz<Enter>", 0x1234, 0x0000, 0},
      {"<Enter>", 0x1234, 0x1234, 0},      {"12<Esc>", 0x1234, 0x1234, 0},
      {"abcd<Enter>", 0, 0xABCD, 0},       {"1FFFF<Enter>", 0, 0x1FFF, 1},
      {"1<BS><Enter>", 0x1234, 0x1234, 0}, {"<Up><Enter>", 0x0042, 0x0042, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    UseChip(DeviceType::AT89C51);
    app().range.startBuffer = static_cast<int16_t>(c.before);
    // One Up from the action row lands on Start Buffer, window row 3, because the check sum and
    // the ruled line on rows 4 and 5 are not items.
    Dialog(RangeKind::Read, "<Up><Enter>" + c.typed);
    // The field is a signed 16-bit number, so ABCD is stored as a negative value; without the cast
    // to uint16_t it would not equal the expected int.
    EXPECT_EQ(static_cast<uint16_t>(app().range.startBuffer), c.after);
    EXPECT_EQ(ShownText(22, 11, 31),
              kStartBuffer + WordToHex(static_cast<uint16_t>(c.after)) + " ");
    EXPECT_EQ(HighlightedRow(Shown()), DialogRow(3));  // the field stays current
    EXPECT_EQ(beeps(), c.beeps);
    EXPECT_EQ(Shown().shape, kHidden);
  }
}

TEST_F(RangeDialogTest, EachFieldEditsItsOwnValue) {
  for (int item = 1; item <= 3; ++item) {
    SCOPED_TRACE(item);
    UseChip(DeviceType::AT89C51);
    SetRange(0x0011, 0x0022, 0x0033);
    std::string script;
    // The dialog opens on item 4, so item n needs 4 - n Ups: three for Start Device, one for Start
    // Buffer.
    for (int up = item; up < 4; ++up) script += "<Up>";
    Dialog(RangeKind::Compare, script + "<Enter>0123<Enter><Esc>");
    EXPECT_EQ(app().range.startDevice, item == 1 ? 0x0123 : 0x0011);
    EXPECT_EQ(app().range.endDevice, item == 2 ? 0x0123 : 0x0022);
    EXPECT_EQ(app().range.startBuffer, item == 3 ? 0x0123 : 0x0033);
  }
}

// The script stops in the middle of the edit, so the recorded screen shows the open field. The
// first digit blanks the rest of the old 4321, and the cursor stands at column 49, one past the
// digit at 48.
TEST_F(RangeDialogTest, EditEchoesInYellowOverTheOldDigits) {
  app().range.startBuffer = 0x4321;
  Dialog(RangeKind::Compare, "<Up><Enter>7");
  const Screen& s = Shown();
  EXPECT_EQ(TextAt(s, 22, 11, 31), kStartBuffer + "7    ");
  EXPECT_TRUE(RunHasAttr(s, 48, 11, 4, kYellowOnGrey));
  EXPECT_EQ(s.shape, kShown);
  EXPECT_EQ(s.cursorColumn, 49);
  EXPECT_EQ(s.cursorRow, 11);
}

TEST_F(RangeDialogTest, ChecksumAddsTheBufferAtTheChipAddresses) {
  struct Case {
    int startDevice, endDevice, startBuffer;
    std::string shown;
  };
  // With FF and 02 in the first two bytes the sum is 0101, and it stays so for three different
  // Start Buffer values: the device addresses themselves index the buffer. A start above the end
  // gives 0000. From 1FFE to 7FFF two bytes of FF count, giving 01FE. FFFF is -1 as a signed
  // start, so that index is passed over and bytes 0 and 1 are added.
  const Case cases[] = {
      {0x0000, 0x0001, 0x0000, "0101"},
      {0x0000, 0x0001, 0x0100, "0101"},
      {0x0000, 0x0001, 0x1F00, "0101"},
      {0x0100, 0x00FF, 0x0000, "0000"},
      // Only buffer indexes 0 to 1FFF count.
      {0x1FFE, 0x7FFF, 0x0000, "01FE"},
      {0xFFFF, 0x0001, 0x0000, "0101"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    UseChip(DeviceType::AT89C51);
    app().buffer[0] = 0xFF;
    app().buffer[1] = 0x02;
    SetRange(c.startDevice, c.endDevice, c.startBuffer);
    Dialog(RangeKind::Compare, "");
    EXPECT_EQ(ShownText(22, 12, 30), kCheckSum + c.shown);
    EXPECT_EQ(WordToHex(static_cast<uint16_t>(app().range.checkSum)), c.shown);
  }
}

TEST_F(RangeDialogTest, ChecksumFollowsAnEdit) {
  // Program opens one item lower than Compare, so three Ups end on End Device. Setting it to 0001
  // leaves two bytes of FF, and FF + FF is 01FE.
  Dialog(RangeKind::Program, "<Up><Up><Up><Enter>1<Enter>");
  EXPECT_EQ(ShownText(22, 12, 30), kCheckSum + "01FE");
  EXPECT_TRUE(RunHasAttr(Shown(), 22, 12, 30, kBlackOnGrey));
}

TEST(RangeIsValidTest, ComparesSignedAndKeepsTheStartsInside) {
  struct Case {
    int startDevice, endDevice, startBuffer, deviceTop;
    bool valid;
  };
  // A valid range has its start from 0 to deviceTop, its end not below its start, and its buffer
  // start from 0 to 1FFF. Values from 8000 up are negative: an end of FFFF is -1 and falls below a
  // start of 0000.
  const Case cases[] = {
      {0x0000, 0x0FFF, 0x0000, 0x0FFF, true},  {0x0FFF, 0x0FFF, 0x1FFF, 0x0FFF, true},
      {0x0000, 0x1FFF, 0x0000, 0x0FFF, true},  // the end may lie above the chip
      {0x0100, 0x00FF, 0x0000, 0x0FFF, false}, {0x1000, 0x1FFF, 0x0000, 0x0FFF, false},
      {0x1000, 0x1FFF, 0x0000, 0x1FFF, true},  {0x0000, 0xFFFF, 0x0000, 0x0FFF, false},
      {0xFFFF, 0x0010, 0x0000, 0x0FFF, false}, {0x0000, 0x0FFF, 0x2000, 0x0FFF, false},
      {0x0000, 0x0FFF, 0xFFFF, 0x0FFF, false}, {0x0000, 0x8000, 0x0000, 0x0FFF, false},
  };
  DeviceRig rig;
  for (const Case& c : cases) {
    rig.range = {static_cast<int16_t>(c.startDevice), static_cast<int16_t>(c.endDevice),
                 static_cast<int16_t>(c.startBuffer), 0};
    rig.setup.deviceTop = static_cast<int16_t>(c.deviceTop);
    // The new deviceTop goes through Configure before the check, so that the adapter and the setup
    // agree on the chip's size.
    rig.adapter.Configure(rig.setup);
    EXPECT_EQ(RangeIsValid(rig), c.valid)
        << std::hex << c.startDevice << " " << c.endDevice << " " << c.startBuffer;
  }
}

TEST_F(RangeDialogTest, AnInvalidRangeReportsTheRangeErrorAtTheAction) {
  struct Case {
    RangeKind kind;
    std::string keys;
    int column, row;  // screen position of the message
  };
  // The message stands on the row of the chosen action: screen row 14 is window row 6, and row 15
  // is window row 7. In the Program dialog it starts one column further left.
  const Case cases[] = {
      {RangeKind::Compare, "<Enter>", 37, 14},
      {RangeKind::Read, "<Enter>", 37, 14},
      {RangeKind::Program, "<Up><Enter>", 36, 14},  // Auto Program
      {RangeKind::Program, "<Enter>", 36, 15},      // Program
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys + std::to_string(c.row));
    UseChip(DeviceType::AT89C51);
    FillChipPattern();
    const std::vector<uint8_t> chipBefore = Flash();
    SetRange(0x0100, 0x00FF, 0);
    Dialog(c.kind, c.keys);
    EXPECT_EQ(ShownText(c.column, c.row, 13), " Range error ");
    EXPECT_TRUE(RunHasAttr(Shown(), c.column, c.row, 13, kRedOnGrey));
    EXPECT_EQ(beeps(), 2);
    // No action ran.
    EXPECT_EQ(Flash(), chipBefore);
    EXPECT_TRUE(chip().RecentPulses().empty());
    // Chip byte 0100 holds 02 in the pattern (0500 + 1 + 1, low byte), so a read from there into
    // buffer index 0 would have replaced the FF.
    EXPECT_EQ(app().buffer[0], 0xFF);
    EXPECT_EQ(app().range.startDevice, 0x0100);
  }
}

TEST_F(RangeDialogTest, TheLabelCoversTheRangeErrorAfterAKey) {
  SetRange(0x0100, 0x00FF, 0);
  // The message takes 13 cells in the middle of the row, so the test compares the full 31-cell
  // label to catch any remains of it.
  Dialog(RangeKind::Compare, "<Enter><Esc>");  // the Esc only dismisses the message
  EXPECT_EQ(ShownText(22, 14, 31), " Start compare                 ");
  EXPECT_EQ(HighlightedRow(Shown()), DialogRow(6));
}

TEST_F(RangeDialogTest, RangesOffTheChipOrTheBufferAreRefused) {
  struct Case {
    int startDevice, endDevice, startBuffer;
  };
  // In turn: a start just above the chip's 0FFF, a start of -1, a buffer start one past the last
  // index 1FFF, and a buffer start of -1.
  const Case cases[] = {
      {0x1000, 0x1FFF, 0}, {0xFFFF, 0x0010, 0}, {0, 0x0FFF, 0x2000}, {0, 0x0FFF, 0xFFFF}};
  for (const Case& c : cases) {
    UseChip(DeviceType::AT89C51);
    SetRange(c.startDevice, c.endDevice, c.startBuffer);
    Dialog(RangeKind::Read, "<Enter>");
    EXPECT_EQ(ShownText(37, 14, 13), " Range error ") << c.startDevice << " " << c.startBuffer;
  }
}

TEST_F(RangeDialogTest, EscExitLeftAndRightCloseTheDialog) {
  struct Case {
    RangeKind kind;
    std::string keys;
  };
  // Compare and Read open on the item before Exit, as Program does, so one Down reaches it. Going
  // up, Compare needs four steps from item 4 and Program five from item 5, the last one wrapping
  // from the first item to Exit.
  const Case cases[] = {
      {RangeKind::Compare, "<Esc>"},
      {RangeKind::Compare, "<Left>"},
      {RangeKind::Compare, "<Right>"},
      {RangeKind::Compare, "<Down><Enter>"},
      {RangeKind::Compare, "<Up><Up><Up><Up><Enter>"},  // Up on the first item wraps to Exit
      {RangeKind::Read, "<Esc>"},
      {RangeKind::Read, "<Left>"},
      {RangeKind::Read, "<Right>"},
      {RangeKind::Read, "<Down><Enter>"},
      {RangeKind::Program, "<Esc>"},
      {RangeKind::Program, "<Left>"},
      {RangeKind::Program, "<Right>"},
      {RangeKind::Program, "<Down><Enter>"},
      {RangeKind::Program, "<Up><Up><Up><Up><Up><Enter>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    UseChip(DeviceType::AT89C51);
    // The Z is a sentinel: a dialog still open after the script's keys would consume it, so one
    // key left proves that the last of them closed the dialog.
    Dialog(c.kind, c.keys + "Z");
    EXPECT_EQ(keys().KeysLeft(), 1u);
    EXPECT_TRUE(ScreenRestored());
    EXPECT_EQ(Now().shape, kShown);
  }
}

TEST_F(RangeDialogTest, DownOnExitWrapsToTheFirstItem) {
  // The first Down moves from the action to Exit and the second wraps to Start Device.
  Dialog(RangeKind::Compare, "<Down><Down>");
  EXPECT_EQ(HighlightedRow(Shown()), DialogRow(1));
  UseChip(DeviceType::AT89C51);
  Dialog(RangeKind::Program, "<Down><Down>");
  EXPECT_EQ(HighlightedRow(Shown()), DialogRow(1));
}

TEST_F(RangeDialogTest, OtherKeysChangeNothing) {
  // While the dialog is navigating, unknown keys are ignored silently, unlike in a value edit,
  // where an arrow key beeps.
  Dialog(RangeKind::Read, "xK<Home><PgDn>");
  EXPECT_EQ(HighlightedRow(Shown()), DialogRow(6));
  EXPECT_EQ(beeps(), 0);
  EXPECT_EQ(ShownText(22, 14, 31), " Start reading                 ");
}

}  // namespace
}  // namespace device_test
