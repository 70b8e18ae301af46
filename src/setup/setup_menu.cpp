#include "setup/setup_menu.h"

#include <array>
#include <string_view>

#include "adapter/latch.h"
#include "adapter/signals.h"
#include "formats/format_table.h"
#include "menus/menus.h"

namespace r5x {

namespace {

// The pull-down's place in the handler window and its neighbours on the bar.
constexpr int kBoxX1 = 47, kBoxY1 = 1, kBoxX2 = 63, kBoxY2 = 8;
constexpr int kSaveX1 = 47, kSaveY1 = 5, kSaveX2 = 65, kSaveY2 = 15;
constexpr int16_t kLeftStep = -1, kRightStep = 1;
// Labels start one column inside the box, where the pull-down writes them.
constexpr int kLabelColumn = kBoxX1 + 1;

constexpr std::array<std::string_view, 3> kPortLabels{" Port     LPT1 ", " Port     LPT2 ",
                                                      " Port     LPT3 "};

struct LoadMethodChoice {
  uint8_t value;
  std::string_view label;
};
// In stepping order; a value not in the table steps to the first entry.
constexpr std::array<LoadMethodChoice, 3> kLoadMethods{{
    {kLoadOdd, " Load      Odd "},
    {kLoadEven, " Load     Even "},
    {kLoadAll, " Load      All "},
}};

// The chip after the current one in the chip table (cyclic); the first when none matches.
const ChipSpec& NextChip(DeviceType current) {
  for (size_t i = 0; i < kChips.size(); ++i)
    if (kChips[i].type == current) return kChips[(i + 1) % kChips.size()];
  return kChips[0];
}

// The entry after the one whose value matches (cyclic); the first when none matches.
template <typename Table, typename Value>
const auto& NextChoice(const Table& table, Value current) {
  for (size_t i = 0; i < table.size(); ++i)
    if (table[i].value == current) return table[(i + 1) % table.size()];
  return table[0];
}

// Stores the label in the Setup table and shows it where the pull-down drew it, in the
// pull-down's colours; the next pass of the pull-down highlights it again.
void ShowLabel(const SetupWork& work, int item, std::string_view label) {
  MenuEntry& entry = work.menus.setup.item(item);
  entry.label = std::string(label);
  TextConsole& con = work.con;
  con.TextColor(Colour::Black);
  con.TextBackground(Colour::LightGrey);
  con.GotoXY(kLabelColumn, entry.position);
  con.Write(entry.label);
}

// Index of the LPT entry the adapter is on; -1 when it is on none of them.
int CurrentLpt(const SetupWork& work) {
  for (int i = 0; i < 3; ++i)
    if (work.bios.base[i] == work.adapter.ports.data) return i;
  return -1;
}

// The next installed LPT entry after the current one, cyclically. With nothing
// installed it is LPT1, whose entry (0) is then taken as it is.
int NextLpt(const SetupWork& work) {
  const int current = CurrentLpt(work);
  for (int step = 1; step <= 3; ++step) {
    const int candidate = (current + step + 3) % 3;
    if (work.bios.base[candidate] != 0) return candidate;
  }
  return 0;
}

}  // namespace

std::string DelayLabel(int step) {
  const char tens = static_cast<char>('0' + (step / 10) % 10);
  const char ones = static_cast<char>('0' + step % 10);
  return std::string(" Set Delay  ") + tens + ones + ' ';
}

void StepPort(const SetupWork& work) {
  const int lpt = NextLpt(work);
  ShowLabel(work, SetupItem::Port, kPortLabels[lpt]);
  SetAdapterBase(work.adapter, work.bios.base[lpt]);
  // The adapter on the new port starts from its idle state, whatever it held.
  ResetAdapter(work.adapter);
}

void StepLoadMethod(const SetupWork& work) {
  const LoadMethodChoice& next = NextChoice(kLoadMethods, work.setup.loadMethod);
  work.setup.loadMethod = next.value;
  ShowLabel(work, SetupItem::LoadMethod, next.label);
}

// The file types are the format table's rows, in its order. Once stepped, 'H' is
// labelled " Intel     Hex " (the start label " File      Hex " belongs to the menu's
// start contents).
void StepFileType(const SetupWork& work) {
  const FormatSpec& next = NextSetupFormat(work.setup.fileType);
  work.setup.fileType = next.setupType;
  ShowLabel(work, SetupItem::FileType, next.setupLabel);
}

void StepDeviceType(const SetupWork& work) {
  const ChipSpec& next = NextChip(work.setup.deviceType);
  work.setup.deviceType = next.type;
  work.setup.deviceTop = DeviceTopOf(next.type);
  work.adapter.Configure(work.setup);
  // A range chosen for the other chip may not fit this one.
  work.range.startDevice = 0;
  work.range.endDevice = work.setup.deviceTop;
  ShowLabel(work, SetupItem::DeviceType, next.setupLabel);
}

void StepDelay(const SetupWork& work) {
  const int step = work.setup.delayStep;
  const int next = (step >= kFirstDelayStep && step < kLastDelayStep) ? step + 1 : kFirstDelayStep;
  work.setup.delayStep = next;
  work.setup.programDelayMs = DelayMsForStep(next);
  work.adapter.Configure(work.setup);
  ShowLabel(work, SetupItem::Delay, DelayLabel(next));
}

void RunSetupCommand(const SetupWork& work, int item) {
  switch (item) {
    case SetupItem::Port:
      StepPort(work);
      break;
    case SetupItem::LoadMethod:
      StepLoadMethod(work);
      break;
    case SetupItem::FileType:
      StepFileType(work);
      break;
    case SetupItem::DeviceType:
      StepDeviceType(work);
      break;
    case SetupItem::Delay:
      StepDelay(work);
      break;
    default:
      break;
  }
}

void SetupMenu(const SetupWork& work, int16_t& barStep) {
  const PullDownFrame frame{.table = &work.menus.setup,
                            .help = &work.menus.setupHelp,
                            .x1 = kBoxX1,
                            .y1 = kBoxY1,
                            .x2 = kBoxX2,
                            .y2 = kBoxY2,
                            .saveX1 = kSaveX1,
                            .saveY1 = kSaveY1,
                            .saveX2 = kSaveX2,
                            .saveY2 = kSaveY2,
                            .leftStep = kLeftStep,
                            .rightStep = kRightStep};
  RunMenuHandler(work.con, barStep, frame, [&work](int item) { RunSetupCommand(work, item); });
}

}  // namespace r5x
