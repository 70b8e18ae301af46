#include "stack/port_stack.h"

namespace r5x {

namespace {
constexpr size_t kSlots = 3;

std::unique_ptr<StationStack> NewStation(size_t index) {
  auto station = std::make_unique<StationStack>();
  station->name = "lpt" + std::to_string(index + 1);
  return station;
}

// Opens `source` in the station's slot `place` and puts it on the bus at `base`.
bool OpenSlot(const BackEndRow& row, const HardwareOptions& options, const std::string& source,
              uint16_t base, size_t place, StationStack& station, StartFailure& failure) {
  OpenedSlot& slot = station.slots[place];
  if (!row.open(options, source, station.clock, slot, failure)) return false;
  slot.base = base;
  station.bus.Attach(base, *slot.port);
  return true;
}

// One station, LPT1..LPT3 on its bus; the station is LPT1 (base 0 when it is not
// installed).
bool BuildOneBus(const BackEndRow& row, const HardwareOptions& options,
                 const std::vector<SlotSource>& sources,
                 std::vector<std::unique_ptr<StationStack>>& stations, StartFailure& failure) {
  StationStack& station = *stations.emplace_back(NewStation(0));
  row.makeClock(options, /*lockMemory=*/true, station.clock);
  for (size_t i = 0; i < kSlots && i < sources.size(); ++i) {
    if (!sources[i]) continue;
    if (!OpenSlot(row, options, *sources[i], kLptBases[i], i, station, failure)) return false;
  }
  station.base = station.slots[0].base;
  return true;
}

// A station for each source, each with its own bus and clock. Each port's thread locks
// its own stack for its timed work; the code and heap it locks stay locked, so one port's
// end of its timed work unlocks nothing under the others.
bool BuildGang(const BackEndRow& row, const HardwareOptions& options,
               const std::vector<SlotSource>& sources,
               std::vector<std::unique_ptr<StationStack>>& stations, StartFailure& failure) {
  for (size_t i = 0; i < sources.size() && i < kSlots; ++i) {
    auto station = NewStation(i);
    row.makeClock(options, /*lockMemory=*/true, station->clock);
    station->base = kLptBases[i];
    if (!OpenSlot(row, options, sources[i].value_or(""), station->base, 0, *station, failure)) {
      return false;
    }
    stations.push_back(std::move(station));
  }
  return true;
}
}  // namespace

Station StationStack::Drives(TraceFile* trace) {
  return Station{port(), delay(), base, name, where(), &bus, trace, description(), board()};
}

bool BuildStations(const HardwareOptions& options, HardwareLayout layout,
                   std::vector<std::unique_ptr<StationStack>>& stations, StartFailure& failure) {
  const BackEndRow* row = ChooseBackEnd(options, layout);
  if (row == nullptr) {
    failure = NoPortFailure(options);
    return false;
  }
  const std::vector<SlotSource> sources = row->sources(options, layout);
  if (row->refuse != nullptr && row->refuse(sources, failure)) return false;
  return layout == HardwareLayout::Gang ? BuildGang(*row, options, sources, stations, failure)
                                        : BuildOneBus(*row, options, sources, stations, failure);
}

void RecordStations(std::vector<std::unique_ptr<StationStack>>& stations, std::ostream& trace,
                    std::unique_ptr<SharedTrace>& shared) {
  if (stations.size() == 1) {
    StationStack& only = *stations.front();
    only.recorder = std::make_unique<RecordingPort>(only.bus, DelayOf(only.clock), &trace);
    return;
  }
  shared = std::make_unique<SharedTrace>(trace);
  for (auto& station : stations) {
    station->recorder = std::make_unique<RecordingPort>(station->bus, DelayOf(station->clock),
                                                        *shared, station->name);
  }
}

}  // namespace r5x
