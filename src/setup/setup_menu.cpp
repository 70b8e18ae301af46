#include "setup/setup_menu.h"

#include <array>
#include <string_view>

#include "adapter/latch.h"
#include "adapter/signals.h"
#include "shell/menus.h"

namespace {

// The pull-down's place in the handler window and its neighbours on the bar.
constexpr int kBoxX1 = 47, kBoxY1 = 1, kBoxX2 = 63, kBoxY2 = 8;
constexpr int kSaveX1 = 47, kSaveY1 = 5, kSaveX2 = 65, kSaveY2 = 15;
constexpr int16_t kLeftStep = -1, kRightStep = 1;
// Labels start one column inside the box, where the pull-down writes them.
constexpr int kLabelColumn = kBoxX1 + 1;

constexpr std::array<unsigned, kLastDelayStep> kDelayTableMs{
    0,  0,  4,   8,   15,  20,  25,  30,  35,  40,  60,  70,
    80, 90, 100, 120, 150, 180, 200, 220, 250, 300, 400, 500};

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

struct FileTypeChoice {
  char value;
  std::string_view label;
};
// In stepping order. Once stepped, 'H' is labelled " Intel     Hex " (the start label
// " File      Hex " belongs to the menu's start contents).
constexpr std::array<FileTypeChoice, 3> kFileTypes{{
    {'H', " Intel     Hex "},
    {'S', " Motorola  Hex "},
    {'B', " File      Bin "},
}};

struct DeviceChoice {
  DeviceType type;
  int16_t top;
  std::string_view label;
};
constexpr std::array<DeviceChoice, 2> kDevices{{
    {DeviceType::AT89C51, static_cast<int16_t>(kDeviceTop51), " Type  AT89C51 "},
    {DeviceType::AT89C52, static_cast<int16_t>(kDeviceTop52), " Type  AT89C52 "},
}};

// The entry after the one whose value matches (cyclic); the first when none matches.
template <typename Table, typename Value>
const auto& NextChoice(const Table& table, Value current) {
  for (size_t i = 0; i < table.size(); ++i)
    if (table[i].value == current) return table[(i + 1) % table.size()];
  return table[0];
}

// Stores the label in the Setup table and shows it where the pull-down drew it, in the
// pull-down's colours; the next pass of the pull-down highlights it again.
void ShowLabel(App& app, int item, std::string_view label) {
  MenuEntry& entry = app.menus.setup.item(item);
  entry.label = std::string(label);
  TextConsole& con = app.con;
  con.TextColor(Colour::Black);
  con.TextBackground(Colour::LightGrey);
  con.GotoXY(kLabelColumn, entry.position);
  con.Write(entry.label);
}

// Index of the LPT entry the adapter is on; -1 when it is on none of them.
int CurrentLpt(const App& app) {
  for (int i = 0; i < 3; ++i)
    if (app.bios.base[i] == app.adapter.ports.data) return i;
  return -1;
}

// The next installed LPT entry after the current one, cyclically. With nothing
// installed it is LPT1, whose entry (0) is then taken as it is.
int NextLpt(const App& app) {
  const int current = CurrentLpt(app);
  for (int step = 1; step <= 3; ++step) {
    const int candidate = (current + step + 3) % 3;
    if (app.bios.base[candidate] != 0) return candidate;
  }
  return 0;
}

}  // namespace

unsigned DelayMsForStep(int step) {
  if (step < kFirstDelayStep || step > kLastDelayStep) return 0;
  return kDelayTableMs[step - 1];
}

std::string DelayLabel(int step) {
  const char tens = static_cast<char>('0' + (step / 10) % 10);
  const char ones = static_cast<char>('0' + step % 10);
  return std::string(" Set Delay  ") + tens + ones + ' ';
}

void StepPort(App& app) {
  const int lpt = NextLpt(app);
  ShowLabel(app, SetupItem::Port, kPortLabels[lpt]);
  SetAdapterBase(app, app.bios.base[lpt]);
  // The adapter on the new port starts from its idle state, whatever it held.
  ResetAdapter(app);
}

void StepLoadMethod(App& app) {
  const LoadMethodChoice& next = NextChoice(kLoadMethods, app.setup.loadMethod);
  app.setup.loadMethod = next.value;
  ShowLabel(app, SetupItem::LoadMethod, next.label);
}

void StepFileType(App& app) {
  const FileTypeChoice& next = NextChoice(kFileTypes, app.setup.fileType);
  app.setup.fileType = next.value;
  ShowLabel(app, SetupItem::FileType, next.label);
}

void StepDeviceType(App& app) {
  const bool is51 = app.setup.deviceType == DeviceType::AT89C51;
  const DeviceChoice& next = kDevices[is51 ? 1 : 0];
  app.setup.deviceType = next.type;
  app.setup.deviceTop = next.top;
  // A range chosen for the other chip may not fit this one.
  app.range.startDevice = 0;
  app.range.endDevice = next.top;
  ShowLabel(app, SetupItem::DeviceType, next.label);
}

void StepDelay(App& app) {
  const int step = app.setup.delayStep;
  const int next = (step >= kFirstDelayStep && step < kLastDelayStep) ? step + 1 : kFirstDelayStep;
  app.setup.delayStep = next;
  app.setup.programDelayMs = DelayMsForStep(next);
  ShowLabel(app, SetupItem::Delay, DelayLabel(next));
}

void RunSetupCommand(App& app, int item) {
  switch (item) {
    case SetupItem::Port:
      StepPort(app);
      break;
    case SetupItem::LoadMethod:
      StepLoadMethod(app);
      break;
    case SetupItem::FileType:
      StepFileType(app);
      break;
    case SetupItem::DeviceType:
      StepDeviceType(app);
      break;
    case SetupItem::Delay:
      StepDelay(app);
      break;
    default:
      break;
  }
}

void SetupMenu(App& app, int16_t& barStep) {
  const PullDownFrame frame{.table = &app.menus.setup,
                            .help = &app.menus.setupHelp,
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
  RunMenuHandler(app, barStep, frame, RunSetupCommand);
}
