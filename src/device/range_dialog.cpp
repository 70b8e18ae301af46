#include "device/range_dialog.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "device/device_screen.h"
#include "device/program_verify.h"
#include "device/read_compare.h"
#include "screen/hex_text.h"
#include "screen/primitives.h"
#include "screen/text_input.h"

namespace r5x {

namespace {

// Items 1 to 3 show one of these base texts followed by the value and a blank.
constexpr std::array<std::string_view, 3> kFieldTexts = {
    " Start Device             ", " End Device               ", " Start Buffer             "};
constexpr std::string_view kCheckSumText = " Check Sum                ";
constexpr std::string_view kRuleLine = "===============================";
constexpr int kCheckSumRow = 4;
constexpr int kLastField = 3;

struct DialogShape {
  std::string_view title;
  int extraRows;  // the Program dialog is three rows taller
  int openItem;   // the dialog always opens on its (main) action item
};

DialogShape ShapeOf(RangeKind kind) {
  switch (kind) {
    case RangeKind::Compare:
      return {"   COMPARE   ", 0, 4};
    case RangeKind::Read:
      return {" READ DEVICE ", 0, 4};
    case RangeKind::Program:
      break;
  }
  return {"   PROGRAM   ", 3, 5};
}

MenuTable& TableOf(const DeviceWork& work, RangeKind kind) {
  switch (kind) {
    case RangeKind::Compare:
      return work.menus.compareRange;
    case RangeKind::Read:
      return work.menus.readRange;
    case RangeKind::Program:
      break;
  }
  return work.menus.programRange;
}

int16_t& FieldOf(DeviceRange& range, int item) {
  if (item == 1) return range.startDevice;
  if (item == 2) return range.endDevice;
  return range.startBuffer;
}

void RebuildFieldLabel(const DeviceWork& work, MenuTable& table, int item) {
  const auto value = static_cast<uint16_t>(FieldOf(work.range, item));
  table.item(item).label = std::string(kFieldTexts[item - 1]) + WordToHex(value) + " ";
}

void WriteLabel(TextConsole& con, const MenuTable& table, int item) {
  con.GotoXY(1, table.item(item).position);
  con.Write(table.item(item).label);
}

void WriteCheckSumLine(const DeviceWork& work) {
  TextConsole& con = work.con;
  con.GotoXY(1, kCheckSumRow);
  con.TextColor(Colour::Black);
  con.Write(kCheckSumText);
  con.Write(WordToHex(static_cast<uint16_t>(work.range.checkSum)));
  con.LineBreak();
}

// A rectangle of screen cells in the rectangle operations' terms: columns from 0, rows
// from 1, both corners inclusive. The frame and the text window count columns from 1.
struct CellRect {
  int left, top, right, bottom;

  int width() const { return right - left + 1; }
  int height() const { return bottom - top + 1; }
};

// The dialog's box: the Program dialog is taller by its extra rows.
CellRect BoxOf(RangeKind kind) { return {20, 8, 52, 18 + ShapeOf(kind).extraRows}; }
// The shadow falls one row below and two columns right of the box.
CellRect ShadowOf(const CellRect& box) {
  return {box.left + 1, box.top + 1, box.right + 2, box.bottom + 1};
}
// What the dialog covers, kept to be put back when it closes: the box and its shadow.
CellRect SaveAreaOf(const CellRect& box) {
  const CellRect shadow = ShadowOf(box);
  return {box.left, box.top, shadow.right, shadow.bottom};
}
// The text window, columns from 1: inside the frame, from the column after its left line
// to five columns past its right line (no line is written that far, so no label wraps).
CellRect TextWindowOf(const CellRect& box) {
  return {box.left + 2, box.top + 1, box.right + 6, box.bottom - 1};
}

void Save(TextConsole& con, const CellRect& r, ScreenSaveArea& saved) {
  SaveRect(con, r.left, r.top, r.right, r.bottom, saved);
}
void Restore(TextConsole& con, const CellRect& r, const ScreenSaveArea& saved) {
  RestoreRect(con, r.left, r.top, r.right, r.bottom, saved);
}
void Fill(TextConsole& con, const CellRect& r, int colour) {
  FillRect(con, r.left, r.top, r.right, r.bottom, colour);
}
void Shade(TextConsole& con, const CellRect& r, int colour) {
  ShadeRect(con, r.left, r.top, r.right, r.bottom, colour);
}
void Frame(TextConsole& con, const CellRect& r, uint8_t attr) {
  DrawFrame(con, 'd', 'd', static_cast<uint8_t>(r.left + 1), static_cast<uint8_t>(r.top),
            static_cast<uint8_t>(r.width()), static_cast<uint8_t>(r.height()), attr);
}
void SetWindow(TextConsole& con, const CellRect& r) {
  con.Window(r.left, r.top, r.right, r.bottom);
}

void DrawDialog(const DeviceWork& work, RangeKind kind, ScreenSaveArea& saved) {
  TextConsole& con = work.con;
  const CellRect box = BoxOf(kind);
  Save(con, SaveAreaOf(box), saved);
  Fill(con, box, Colour::Black);
  Frame(con, box, Attr(Colour::White, Colour::Black));
  Shade(con, ShadowOf(box), Colour::Black);
  Shade(con, box, Colour::LightGrey);
  // The title sits on the frame's top line; placed in the main work window.
  con.TextColor(Colour::Yellow);
  con.TextBackground(Colour::LightCyan);
  con.GotoXY(30, 4);
  con.Write(ShapeOf(kind).title);
  con.TextColor(Colour::Black);
  con.TextBackground(Colour::LightGrey);
  SetWindow(con, TextWindowOf(box));
}

void WriteDialogContents(const DeviceWork& work, MenuTable& table) {
  TextConsole& con = work.con;
  for (int item = 1; item <= kLastField; ++item) {
    RebuildFieldLabel(work, table, item);
    WriteLabel(con, table, item);
    con.LineBreak();
  }
  ComputeCheckSum(work);
  WriteCheckSumLine(work);
  con.Write(kRuleLine);
  con.LineBreak();
  for (int item = kLastField + 1; item <= table.count(); ++item) WriteLabel(con, table, item);
}

void EditField(const DeviceWork& work, MenuTable& table, int item) {
  EditHexWord(work.con, FieldOf(work.range, item));
  RebuildFieldLabel(work, table, item);
  ComputeCheckSum(work);
  WriteCheckSumLine(work);
}

// Enter on an action item: the range check first, then the action.
void RunAction(const DeviceWork& work, RangeKind kind, const MenuTable& table, int item) {
  TextConsole& con = work.con;
  const int row = table.item(item).position;
  if (kind != RangeKind::Program) con.GotoXY(16, row);
  // Program and Compare tell a result for the whole range: one that runs past the
  // buffer's end would pass bytes they never reached.
  if (!RangeIsValid(work) || (kind != RangeKind::Read && !RangeFitsBuffer(work))) {
    if (kind == RangeKind::Program) con.GotoXY(15, row);
    ReportRangeError(con);
  } else if (kind == RangeKind::Compare) {
    StartCompare(work);
  } else if (kind == RangeKind::Read) {
    StartReading(work);
  } else if (item == 4) {
    AutoProgram(work);  // the cursor still stands just behind the highlighted label
  } else {
    ProgramAndVerify(work);
  }
}

int16_t StepItem(int16_t current, uint16_t code, int count) {
  if (code == Key::Up) return static_cast<int16_t>(current == 1 ? count : current - 1);
  if (code == Key::Down) return static_cast<int16_t>(current == count ? 1 : current + 1);
  return current;
}

void RunKeyLoop(const DeviceWork& work, RangeKind kind, MenuTable& table) {
  TextConsole& con = work.con;
  int16_t current = static_cast<int16_t>(ShapeOf(kind).openItem);
  for (;;) {
    con.TextColor(Colour::White);
    con.TextBackground(Colour::Blue);
    WriteLabel(con, table, current);
    uint8_t ch = 0;
    const uint16_t code = ReadKeyCode(con, ch);
    con.TextColor(Colour::Black);
    con.TextBackground(Colour::LightGrey);
    if (ch != Key::Enter && ch != Key::Esc) WriteLabel(con, table, current);
    if (ch == Key::Esc || code == Key::Left || code == Key::Right) return;
    if (ch != Key::Enter) {
      current = StepItem(current, code, table.count());
      continue;
    }
    if (current == table.count()) return;  // Exit
    if (current <= kLastField) {
      EditField(work, table, current);
    } else {
      RunAction(work, kind, table, current);
    }
    // The label covers what the action left in its row; the key that dismissed the
    // result is dropped, so even Esc there keeps the dialog open.
    con.TextColor(Colour::Black);
    con.TextBackground(Colour::LightGrey);
    WriteLabel(con, table, current);
  }
}

}  // namespace

void RunRangeDialog(const DeviceWork& work, RangeKind kind) {
  ScreenSaveArea saved{};
  MenuTable& table = TableOf(work, kind);
  DrawDialog(work, kind, saved);
  WriteDialogContents(work, table);
  HideCursor(work.con);
  RunKeyLoop(work, kind, table);
  ShowCursor(work.con);
  Restore(work.con, SaveAreaOf(BoxOf(kind)), saved);
}

void EditHexWord(TextConsole& con, int16_t& value) {
  ShowCursor(con);
  con.GotoXY(con.WhereX() - 5, con.WhereY());  // the first of the four digits
  con.TextColor(Colour::Yellow);
  con.TextBackground(Colour::LightGrey);
  con.Write("    ");
  con.GotoXY(con.WhereX() - 4, con.WhereY());
  std::string text;
  ReadLine(con, text, 4);
  if (!text.empty() && text != EscText) value = static_cast<int16_t>(HexToWord(text));
  HideCursor(con);
}

void ComputeCheckSum(const DeviceWork& work) {
  const DeviceRange& range = work.range;
  uint16_t sum = 0;
  if (range.startDevice <= range.endDevice) {
    // Only bytes inside the buffer count; the range may reach beyond either end.
    const int first = std::max<int>(range.startDevice, 0);
    const int last = std::min<int>(range.endDevice, kBufferTop);
    for (int i = first; i <= last; ++i) sum = static_cast<uint16_t>(sum + work.buffer[i]);
  }
  work.range.checkSum = static_cast<int16_t>(sum);
}

bool RangeIsValid(const DeviceWork& work) {
  const DeviceRange& range = work.range;
  const bool ordered = range.startDevice <= range.endDevice;
  const bool onChip = range.startDevice >= 0 && range.startDevice <= work.setup.deviceTop;
  const bool inBuffer = range.startBuffer >= 0 && range.startBuffer <= kBufferTop;
  return ordered && onChip && inBuffer;
}

bool RangeFitsBuffer(const DeviceWork& work) {
  using namespace device_screen;
  return BufferStart(work) + (LastAddress(work) - FirstAddress(work)) <=
         static_cast<uint32_t>(kBufferTop);
}

void ReportRangeError(TextConsole& con) {
  con.TextColor(Colour::Red);
  con.Write(" Range error \a\a");
  WaitForKey(con);
}

}  // namespace r5x
