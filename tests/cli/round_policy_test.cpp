// The gang's rounds as the runner drives a policy: every port programs at once, the step
// between comes once no port's thread runs, only the ports that programmed finish, and the
// round's records come with every adapter switched off for the chips to change.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "adapter/device_access.h"
#include "adapter/latch.h"
#include "adapter/signals.h"
#include "cli/job_fixture.h"
#include "cli/runner_stations.h"
#include "cli/sim_gang.h"
#include "cli/write_engine.h"
#include "shell/hardware.h"
#include "sim/sim_board.h"

using namespace r5x;

namespace {

// Records what the runner asks of it. Program starts a programming run on the port's
// adapter, which leaves Enable A on when it succeeds: the runner, not the policy, must
// switch it off before the records.
class RecordingPolicy : public RoundPolicy {
 public:
  RecordingPolicy(RunnerGang& gang, Hardware& hw, unsigned rounds, size_t failing)
      : gang_(gang), hw_(hw), rounds_(rounds), failing_(failing) {}

  bool Starts() override {
    Note("starts");
    return started_++ < rounds_;
  }
  void Program(size_t port) override {
    Adapter& adapter = gang_.drive(port).adapter();
    SetAdapterBase(adapter, gang_.drive(port).station().base);
    ResetAdapter(adapter);
    DataBuffer bytes{};
    bytes.fill(0xFF);
    bytes[0] = 0x12;
    NoTicks none;
    const bool failed = port == failing_ || ProgramRange(adapter, bytes, none, 0, 0, 0);
    {
      std::lock_guard lock(mutex_);
      programmed_[port] = !failed;
      threads_.insert(std::this_thread::get_id());
    }
    ++running_;
    // Hold a moment so that the ports' threads overlap where they run at once.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    maxRunning_ = std::max(maxRunning_.load(), running_.load());
    --running_;
    Note("program " + std::to_string(port));
  }
  bool Programmed(size_t port) const override { return programmed_[port]; }
  void Between() override {
    EXPECT_EQ(running_.load(), 0) << "a port's thread still runs";
    Note("between");
  }
  void Finish(size_t port) override { Note("finish " + std::to_string(port)); }
  void NotStarted(const std::string& error) override { Note("not started: " + error); }
  bool Ended(const std::string& error) override {
    EXPECT_EQ(error, "");
    for (size_t i = 0; i < gang_.size(); ++i) {
      const BoardSignals s = hw_.gangPort(i).board->Signals();
      EXPECT_FALSE(s.vppSwitchOn || s.enableA || s.enableB || s.dataDrive)
          << "lpt" << i + 1 << " is not switched off at the round's records";
    }
    Note("ended");
    return true;
  }
  bool Next() override {
    Note("next");
    return true;
  }

  // The steps in order, the ports' own sorted within each step of the round.
  std::vector<std::string> Steps() {
    std::vector<std::string> steps = steps_;
    for (auto from = steps.begin(); from != steps.end();) {
      const std::string kind = from->substr(0, from->find(' '));
      auto to = std::find_if(from, steps.end(),
                             [&](const std::string& s) { return s.rfind(kind, 0) != 0; });
      std::sort(from, to);
      from = to;
    }
    return steps;
  }
  size_t Threads() const { return threads_.size(); }
  int MaxRunning() const { return maxRunning_; }

 private:
  void Note(const std::string& step) {
    std::lock_guard lock(mutex_);
    steps_.push_back(step);
  }

  RunnerGang& gang_;
  Hardware& hw_;
  unsigned rounds_;
  size_t failing_;
  unsigned started_ = 0;
  bool programmed_[3] = {};
  std::mutex mutex_;
  std::vector<std::string> steps_;
  std::set<std::thread::id> threads_;
  std::atomic<int> running_{0};
  std::atomic<int> maxRunning_{0};
};

class RoundPolicyTest : public JobTest {
 protected:
  std::unique_ptr<Hardware> OpenBoards() const {
    std::vector<std::string> images;
    for (size_t i = 1; i <= 3; ++i) images.push_back(File("board" + std::to_string(i) + ".img"));
    return OpenSimulatedGang(images, DeviceType::AT89C51);
  }
};

TEST_F(RoundPolicyTest, ProgramAtOnceThenBetweenThenFinishWhatProgrammedThenRecordsWithAllOff) {
  std::unique_ptr<Hardware> hw = OpenBoards();
  ASSERT_NE(hw, nullptr);
  std::vector<Station> stations;
  for (size_t i = 0; i < 3; ++i) stations.push_back(hw->gangPort(i));
  JobStreams streams;
  streams.out = [](const std::string&) {};
  streams.err = [](const std::string&) {};
  RunnerGang gang(stations, 0, streams, /*quiet=*/true);
  RecordingPolicy policy(gang, *hw, /*rounds=*/2, /*failing=*/1);
  gang.Rounds(policy);
  const std::vector<std::string> round = {"program 0", "program 1", "program 2", "between",
                                          "finish 0",  "finish 2",  "ended",     "next"};
  std::vector<std::string> expected = {"starts"};
  for (int r = 0; r < 2; ++r) {
    expected.insert(expected.end(), round.begin(), round.end());
    expected.push_back("starts");
  }
  EXPECT_EQ(policy.Steps(), expected);
  EXPECT_EQ(policy.Threads(), 3u) << "each port programs on a thread of its own";
  EXPECT_GT(policy.MaxRunning(), 1) << "the ports program at once";
}

}  // namespace
