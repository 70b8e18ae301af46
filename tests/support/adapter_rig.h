#pragma once
// The driver on fakes: a recording FakePort at base 0, a FakeDelay that logs its waits
// into the port's log and fake time, the setup the driver is configured from (a test
// that changes it hands it on with adapter.Configure(setup)), a buffer (erased) and a
// tick sink that notes where each progress mark fell.

#include <cstdint>
#include <optional>
#include <vector>

#include "adapter/adapter.h"
#include "adapter/signals.h"
#include "records/data_buffer.h"
#include "records/device_range.h"
#include "records/setup_choices.h"
#include "support/fake_port.h"

using namespace r5x;

// A CompareRange or ProgramRange result in the full-screen program's form, as the
// driver's tests state them: the address, or DeviceTop + 1 when there is none.
inline int16_t AsScreenResult(const Adapter& adapter, std::optional<uint32_t> result) {
  return ScreenAddress(result, static_cast<int16_t>(adapter.lastAddress()));
}

// Counts the marks and notes, for each, the address on the chip's pins and how many
// status reads had been made.
struct RecordingTicks : TickSink {
  explicit RecordingTicks(const FakePort* watched = nullptr) : port(watched) {}
  const FakePort* port;
  std::vector<unsigned> addressAtTick;
  std::vector<int> readsAtTick;
  int count = 0;
  void Tick() override {
    ++count;
    if (port == nullptr) return;
    addressAtTick.push_back(port->ChipAddress());
    readsAtTick.push_back(port->statusReads());
  }
};

template <class DelayT = FakeDelay>
struct BasicAdapterRig {
  FakePort port;
  DelayT delay{&port};
  SetupChoices setup{};
  DataBuffer buffer{};
  Adapter adapter{port, delay, setup};
  RecordingTicks ticks{&port};

  BasicAdapterRig() { buffer.fill(0xFF); }

  // The adapter in its idle state after a reset, with the logs emptied.
  void Idle() {
    ResetAdapter(adapter);
    port.ClearLog();
    delay.Clear();
    ticks = RecordingTicks(&port);
  }
};

using AdapterRig = BasicAdapterRig<>;
