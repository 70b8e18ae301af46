// What the device operations tell of their progress, byte by byte, and the waits they
// prescribe: a job's bar and its time estimate rest on both.

#include <gtest/gtest.h>

#include <vector>

#include "adapter/device_access.h"
#include "adapter/signals.h"
#include "support/board_rig.h"

using namespace r5x;

namespace {

// Every Progress call's count, in order.
struct ByteLog : TickSink {
  std::vector<unsigned> done;
  void Tick() override {}
  void Progress(unsigned n) override { done.push_back(n); }
};

std::vector<unsigned> OneTo(unsigned n) {
  std::vector<unsigned> counts;
  for (unsigned k = 1; k <= n; ++k) counts.push_back(k);
  return counts;
}

class OperationProgress : public ::testing::Test {
 protected:
  OperationProgress() : rig(DeviceType::AT89C52) {}
  void SetUp() override { ResetAdapter(rig.adapter); }
  BoardRig& app() { return rig; }

  BoardRig rig;
  ByteLog log;
};

// One call per address gone through, counting 1, 2, 3 ..., the last address included
// where the operation stops short.
TEST_F(OperationProgress, OneCallPerAddress) {
  ReadRange(app().adapter, app().buffer, log, 0x0100, 0x013F, 0x0100);
  EXPECT_EQ(log.done, OneTo(64));

  log.done.clear();
  rig.chip().flash()[0x0123] = 0x5A;  // not blank at 0123: 0124 addresses read
  BlankCheck(app().adapter, log, 0, 0x1FFF);
  EXPECT_EQ(log.done, OneTo(0x124));

  log.done.clear();
  app().buffer.fill(0xFF);
  for (size_t a = 0x10; a < 0x30; ++a) app().buffer[a] = a % 3 == 0 ? 0xFF : 0x11;
  ProgramRange(app().adapter, app().buffer, log, 0x10, 0x2F, 0x10);
  EXPECT_EQ(log.done, OneTo(32));  // the skipped 0xFF bytes count as gone through

  log.done.clear();
  app().buffer[0x20] = 0x22;  // the chip holds 0x11 there: the 17th compared differs
  CompareRange(app().adapter, app().buffer, log, 0x10, 0x2F, 0x10);
  EXPECT_EQ(log.done, OneTo(17));
}

class OperationWaits : public OperationProgress, public ::testing::WithParamInterface<unsigned> {
 protected:
  // The simulated waits of `operation`, in ms.
  template <typename Operation>
  uint64_t Waited(Operation operation) {
    const uint64_t before = rig.clock.WaitedMs();
    operation();
    return rig.clock.WaitedMs() - before;
  }
};

INSTANTIATE_TEST_SUITE_P(Delays, OperationWaits, ::testing::Values(0u, 1u, 40u, 500u));

// Each operation waits exactly what its estimate says, at every program delay.
TEST_P(OperationWaits, AsEstimated) {
  const unsigned d = GetParam();
  app().setup.programDelayMs = d;
  app().adapter.Configure(app().setup);
  Adapter& adapter = app().adapter;
  EXPECT_EQ(Waited([&] { EraseChip(adapter); }), EraseChipWaitMs(d));
  EXPECT_EQ(Waited([&] { BlankCheck(adapter, log, 0, 0x1FFF); }), BlankCheckWaitMs(d));
  app().buffer.fill(0xFF);
  unsigned programmed = 0;
  for (size_t a = 0; a < 200; ++a) {
    app().buffer[a] = a % 4 == 0 ? 0xFF : static_cast<uint8_t>(a);
    programmed += app().buffer[a] != 0xFF ? 1 : 0;
  }
  EXPECT_EQ(Waited([&] { ProgramRange(adapter, app().buffer, log, 0, 199, 0); }),
            ProgramRangeWaitMs(d, programmed, 200 - programmed));
  EXPECT_EQ(Waited([&] { CompareRange(adapter, app().buffer, log, 0, 199, 0); }),
            CompareRangeWaitMs(d));
  for (int n = 1; n <= 3; ++n) {
    EXPECT_EQ(Waited([&] { ProgramLockBits(adapter, n); }), LockBitsWaitMs(d, n)) << n;
  }
}

}  // namespace
