// Every row of the back-end table, opened through the table and built into a station's
// port stack: it is chosen by its own options, names itself as the title line and the
// verdicts do, and the stack on it identifies the chip and traces its accesses alike.
// The ppdev row runs through a kernel whose device is a simulated board.

#include <gtest/gtest.h>
#include <linux/ioctl.h>
#include <linux/ppdev.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "adapter/adapter.h"
#include "adapter/device_access.h"
#include "adapter/latch.h"
#include "adapter/signals.h"
#include "records/setup_choices.h"
#include "sim/sim_board.h"
#include "sim/sim_clock.h"
#include "stack/back_ends.h"
#include "stack/port_stack.h"

using namespace r5x;

namespace fs = std::filesystem;

namespace {

// Each ppdev device is an R5X board with an AT89C51 in its socket; `failing` refuses to
// open.
class BoardKernel : public PpdevKernel {
 public:
  int Open(const std::string& path) override {
    std::lock_guard lock(mutex_);
    if (path == failing) return -EACCES;
    boards_.push_back(std::make_unique<SimBoard>(clock_, DeviceType::AT89C51));
    return static_cast<int>(boards_.size()) + 2;
  }
  int Ioctl(int fd, unsigned long request, void* arg) override {
    std::lock_guard lock(mutex_);
    SimBoard& board = *boards_[static_cast<size_t>(fd - 3)];
    auto* value = static_cast<uint8_t*>(arg);
    if (request == PPWDATA) board.WriteData(*value);
    if (request == PPWCONTROL) board.WriteControl(*value);
    if (request == PPRSTATUS) *value = board.ReadStatus();
    return 0;
  }
  void Close(int) override {}
  std::string failing;

 private:
  std::mutex mutex_;
  SimClock clock_{SimClock::Pace::Instant};
  std::vector<std::unique_ptr<SimBoard>> boards_;
};

struct RowCase {
  BackEndKind kind;
  // Options that choose the row for one station, and for a gang of two.
  std::function<void(HardwareOptions&, const fs::path& dir)> one;
  std::function<void(HardwareOptions&, const fs::path& dir)> two;
  // Options under which the row cannot open its slot, and the failure's kind.
  std::function<void(HardwareOptions&, BoardKernel&, const fs::path& dir)> failing;
  FailureKind failure;
  std::string failureStart;
  std::string description;  // the title line's
  std::string where;        // the verdicts'
};

const std::vector<RowCase>& Cases() {
  static const std::vector<RowCase> cases{
      {BackEndKind::Ppdev,
       [](HardwareOptions& o, const fs::path&) { o.portDevices = {"/dev/parport0"}; },
       [](HardwareOptions& o, const fs::path&) {
         o.portDevices = {"/dev/parport0", "/dev/parport1"};
       },
       [](HardwareOptions& o, BoardKernel& k, const fs::path&) {
         o.portDevices = {"/dev/parport0"};
         k.failing = "/dev/parport0";
       },
       FailureKind::Port, "/dev/parport0", "/dev/parport0", "/dev/parport0"},
      {BackEndKind::SimulatedBoard, [](HardwareOptions& o, const fs::path&) { o.simulate = true; },
       [](HardwareOptions& o, const fs::path& dir) {
         o.simulate = true;
         o.imagePaths = {(dir / "a.bin").string(), (dir / "b.bin").string()};
       },
       [](HardwareOptions& o, BoardKernel&, const fs::path& dir) {
         o.simulate = true;
         o.imagePath = dir.string();  // a folder is no chip image
       },
       FailureKind::File, "cannot use the chip image ", "simulated R5X board, AT89C51 in socket",
       "the simulated board"},
  };
  return cases;
}

class BackEndRowTest : public ::testing::TestWithParam<RowCase> {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("r5x_back_end_" + std::to_string(::getpid()) + "_" +
                                       std::to_string(static_cast<int>(GetParam().kind)));
    fs::remove_all(dir);
    fs::create_directories(dir);
    options.kernel = kernel;
    options.realtime = false;
    options.instant = true;
    options.devicePrefix = (dir / "parport").string();  // no nodes: nothing found
    options.boardWhenNoPort = false;
  }
  void TearDown() override { fs::remove_all(dir); }

  const BackEndRow& Row() const {
    const auto row = std::find_if(kBackEnds.begin(), kBackEnds.end(),
                                  [](const BackEndRow& r) { return r.kind == GetParam().kind; });
    EXPECT_NE(row, kBackEnds.end());
    return *row;
  }

  fs::path dir;
  std::shared_ptr<BoardKernel> kernel = std::make_shared<BoardKernel>();
  HardwareOptions options;
  std::vector<std::unique_ptr<StationStack>> stations;
  StartFailure failure;
};

// The driver on what a station drives, its registers at the station's base.
struct Driver {
  explicit Driver(const Station& station) : adapter(station.port, station.delay, setup) {
    SetAdapterBase(adapter, station.base);
  }
  SetupChoices setup{};
  Adapter adapter;
};

// The trace, line by line.
std::vector<std::string> Lines(const std::string& trace) {
  std::vector<std::string> lines;
  std::istringstream in(trace);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST_P(BackEndRowTest, IsChosenByItsOwnOptionsInBothLayouts) {
  GetParam().one(options, dir);
  EXPECT_EQ(ChooseBackEnd(options, HardwareLayout::OneBus), &Row());
  EXPECT_EQ(ChooseBackEnd(options, HardwareLayout::Gang), &Row());
}

TEST_P(BackEndRowTest, ItsStationIdentifiesTheChipAndNamesTheBackEnd) {
  GetParam().one(options, dir);
  ASSERT_TRUE(BuildStations(options, HardwareLayout::OneBus, stations, failure)) << failure.message;
  ASSERT_EQ(stations.size(), 1U);
  StationStack& stack = *stations.front();
  EXPECT_EQ(stack.description(), GetParam().description);
  EXPECT_EQ(stack.where(), GetParam().where);
  EXPECT_EQ(stack.board() != nullptr, GetParam().kind == BackEndKind::SimulatedBoard);
  const Station station = stack.Drives(nullptr);
  EXPECT_EQ(station.base, 0x378);
  EXPECT_EQ(station.where, GetParam().where);
  EXPECT_EQ(station.description, GetParam().description);
  EXPECT_EQ(station.plainPort, &stack.bus);
  Driver driver(station);
  ResetAdapter(driver.adapter);
  // AT89C51, 12 V programming: 1E 51 FF.
  EXPECT_EQ(ReadSignature(driver.adapter), (std::array<uint8_t, 3>{0x1E, 0x51, 0xFF}));
  ShutdownAdapter(driver.adapter);
}

TEST_P(BackEndRowTest, ItsStationTracesEveryAccessAndWait) {
  GetParam().one(options, dir);
  ASSERT_TRUE(BuildStations(options, HardwareLayout::OneBus, stations, failure));
  std::ostringstream trace;
  std::unique_ptr<SharedTrace> shared;
  RecordStations(stations, trace, shared);
  EXPECT_EQ(shared, nullptr);  // one station traces alone
  Driver driver(stations.front()->Drives(nullptr));
  ResetAdapter(driver.adapter);
  SelectVpp12(driver.adapter);
  WriteLatch(driver.adapter, 3, 0x5A);
  const std::vector<std::string> lines = Lines(trace.str());
  const std::vector<std::string> latch3{"out control 0B", "out data 5A", "out control 0F",
                                        "out control 0B"};
  EXPECT_NE(std::search(lines.begin(), lines.end(), latch3.begin(), latch3.end()), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "wait 10"), lines.end());  // SelectVpp12
}

TEST_P(BackEndRowTest, AGangHasAStationForEachSlotEachNamedInTheTrace) {
  GetParam().two(options, dir);
  ASSERT_TRUE(BuildStations(options, HardwareLayout::Gang, stations, failure)) << failure.message;
  ASSERT_EQ(stations.size(), 2U);
  EXPECT_EQ(stations[0]->name, "lpt1");
  EXPECT_EQ(stations[0]->base, 0x378);
  EXPECT_EQ(stations[1]->name, "lpt2");
  EXPECT_EQ(stations[1]->base, 0x278);
  std::ostringstream trace;
  std::unique_ptr<SharedTrace> shared;
  RecordStations(stations, trace, shared);
  ASSERT_NE(shared, nullptr);
  Driver second(stations[1]->Drives(nullptr));
  WriteLatch(second.adapter, 3, 0x5A);
  const std::vector<std::string> lines = Lines(trace.str());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "lpt2 out data 5A"), lines.end());
  EXPECT_TRUE(std::all_of(lines.begin(), lines.end(),
                          [](const std::string& line) { return line.rfind("lpt2 ", 0) == 0; }));
  EXPECT_EQ(stations[1]->description(),
            GetParam().kind == BackEndKind::Ppdev ? "/dev/parport1" : GetParam().description);
}

TEST_P(BackEndRowTest, ASlotThatCannotOpenFailsTheStation) {
  GetParam().failing(options, *kernel, dir);
  EXPECT_FALSE(BuildStations(options, HardwareLayout::OneBus, stations, failure));
  EXPECT_EQ(failure.kind, GetParam().failure);
  EXPECT_NE(failure.message.find(GetParam().failureStart), std::string::npos) << failure.message;
}

INSTANTIATE_TEST_SUITE_P(EveryRow, BackEndRowTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<RowCase>& info) {
                           // The row's own name, as a test name may spell it.
                           std::string name = "unknown";
                           for (const BackEndRow& row : kBackEnds) {
                             if (row.kind == info.param.kind) name = row.name;
                           }
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// Every row is in the cases above: a new back end must be tested as these are.
TEST(BackEndTable, EveryRowHasItsConformanceCase) {
  for (const BackEndRow& row : kBackEnds) {
    EXPECT_TRUE(std::any_of(Cases().begin(), Cases().end(), [&](const RowCase& c) {
      return c.kind == row.kind;
    })) << row.name;
  }
}

// The stack is the same above every back end: the driver's accesses and waits are traced
// alike on each.
TEST(BackEndTable, EveryRowTracesTheSameSession) {
  std::map<std::string, std::vector<std::string>> traces;
  for (const RowCase& c : Cases()) {
    HardwareOptions options;
    options.kernel = std::make_shared<BoardKernel>();
    options.realtime = false;
    options.instant = true;
    c.one(options, fs::temp_directory_path());
    std::vector<std::unique_ptr<StationStack>> stations;
    StartFailure failure;
    ASSERT_TRUE(BuildStations(options, HardwareLayout::OneBus, stations, failure));
    std::ostringstream trace;
    std::unique_ptr<SharedTrace> shared;
    RecordStations(stations, trace, shared);
    Driver driver(stations.front()->Drives(nullptr));
    ResetAdapter(driver.adapter);
    EXPECT_EQ(ReadSignature(driver.adapter)[0], 0x1E);
    ShutdownAdapter(driver.adapter);
    traces[ChooseBackEnd(options, HardwareLayout::OneBus)->name] = Lines(trace.str());
  }
  ASSERT_EQ(traces.size(), kBackEnds.size());
  for (const auto& [name, lines] : traces) {
    EXPECT_FALSE(lines.empty()) << name;
    EXPECT_EQ(lines, traces.begin()->second) << name;
  }
}

}  // namespace
