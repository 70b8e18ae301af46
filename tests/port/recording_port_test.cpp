// The trace recorder: everything forwarded unchanged, every event one line.

#include "port/recording_port.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <thread>

using namespace r5x;

namespace {
// Small stand-ins: the platform tests link only the platform library.
struct PortAccess {
  bool out;
  uint16_t address;
  uint8_t value;
  bool operator==(const PortAccess&) const = default;
};
struct ScriptPort : PortIo {
  std::vector<uint8_t> reads;
  std::vector<PortAccess> accesses;
  void Out(uint16_t address, uint8_t value) override { accesses.push_back({true, address, value}); }
  uint8_t In(uint16_t address) override {
    const uint8_t value = reads.empty() ? 0xFF : reads.front();
    if (!reads.empty()) reads.erase(reads.begin());
    accesses.push_back({false, address, value});
    return value;
  }
};
struct CountingDelay : Delay {
  std::vector<unsigned> waits;
  void DelayMs(unsigned ms) override { waits.push_back(ms); }
};

struct Recorder {
  ScriptPort port;
  CountingDelay delay;
  std::ostringstream trace;
  RecordingPort recorder{port, delay, &trace};
};

TEST(RecordingPort, OneLinePerAccessAndWait) {
  Recorder r;
  r.recorder.KeepLines(true);
  r.port.reads = {0x7F};
  r.recorder.Out(0x378, 0x5A);
  r.recorder.Out(0x37A, 0x0B);
  EXPECT_EQ(r.recorder.In(0x379), 0x7F);
  r.recorder.DelayMs(10);
  r.recorder.DelayMs(0);
  const std::vector<std::string> expected{"out data 5A", "out control 0B", "in status 7F",
                                          "wait 10", "wait 0"};
  EXPECT_EQ(r.recorder.lines(), expected);
  EXPECT_EQ(r.trace.str(), "out data 5A\nout control 0B\nin status 7F\nwait 10\nwait 0\n");
}

TEST(RecordingPort, ForwardsEverythingUnchanged) {
  Recorder r;
  r.port.reads = {0x00};
  r.recorder.Out(0x378, 0x01);
  r.recorder.Out(0x37A, 0x0F);
  EXPECT_EQ(r.recorder.In(0x379), 0x00);
  r.recorder.DelayMs(500);
  const std::vector<PortAccess> expected{
      {true, 0x378, 0x01}, {true, 0x37A, 0x0F}, {false, 0x379, 0x00}};
  EXPECT_EQ(r.port.accesses, expected);
  EXPECT_EQ(r.delay.waits, std::vector<unsigned>{500});
}

struct LineCase {
  bool out;
  uint16_t address;
  uint8_t value;
  const char* line;
};

TEST(RecordingPort, RegisterNamesAndTwoUpperCaseDigits) {
  const LineCase cases[] = {
      {true, 0x3BC, 0x00, "out data 00"},   {true, 0x3BE, 0xFF, "out control FF"},
      {false, 0x279, 0xAB, "in status AB"}, {true, 0x27A, 0x0E, "out control 0E"},
      {false, 0x000, 0x0C, "in data 0C"},   {true, 0x001, 0xF0, "out status F0"},
      {true, 0x37B, 0x12, "out reg3 12"},
  };
  for (const LineCase& c : cases) EXPECT_EQ(PortLine(c.out, c.address, c.value), c.line);
}

TEST(RecordingPort, NothingKeptUnlessAsked) {
  ScriptPort port;
  CountingDelay delay;
  RecordingPort recorder(port, delay);
  recorder.Out(0, 1);
  recorder.DelayMs(3);
  EXPECT_TRUE(recorder.lines().empty());
  recorder.KeepLines(true);
  recorder.DelayMs(4);
  EXPECT_EQ(recorder.lines(), std::vector<std::string>{"wait 4"});
  recorder.ClearLines();
  EXPECT_TRUE(recorder.lines().empty());
}

TEST(RecordingPort, SharedTraceNamesThePortAndKeepsLinesWhole) {
  std::ostringstream out;
  SharedTrace shared(out);
  constexpr int kLines = 2000;
  std::vector<std::thread> threads;
  for (const char* name : {"lpt1", "lpt2", "lpt3"}) {
    threads.emplace_back([&shared, name] {
      ScriptPort port;
      CountingDelay delay;
      RecordingPort recorder(port, delay, shared, name);
      for (int i = 0; i < kLines; ++i) recorder.Out(0x378, static_cast<uint8_t>(i));
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::map<std::string, int> next;  // each port's lines arrive in its own order
  std::istringstream in(out.str());
  int count = 0;
  for (std::string line; std::getline(in, line); ++count) {
    const std::string name = line.substr(0, 4);
    ASSERT_TRUE(name == "lpt1" || name == "lpt2" || name == "lpt3") << line;
    EXPECT_EQ(line.substr(4),
              std::string(" ").append(PortLine(true, 0x378, static_cast<uint8_t>(next[name]++))));
  }
  EXPECT_EQ(count, 3 * kLines);
}

TEST(RecordingPort, KeptLinesOfASharedTraceNameThePort) {
  std::ostringstream out;
  SharedTrace shared(out);
  ScriptPort port;
  CountingDelay delay;
  RecordingPort recorder(port, delay, shared, "lpt2");
  recorder.KeepLines(true);
  recorder.DelayMs(5);
  EXPECT_EQ(recorder.lines(), std::vector<std::string>{"lpt2 wait 5"});
  EXPECT_EQ(out.str(), "lpt2 wait 5\n");
  EXPECT_EQ(delay.waits, std::vector<unsigned>{5});
}
}  // namespace
