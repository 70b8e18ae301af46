#include "cli/runner_stations.h"

#include <exception>
#include <thread>

#include "adapter/signals.h"

namespace r5x {

RunnerStation::RunnerStation(const Station& station, bool ownThread, unsigned delayMs)
    : station_(station),
      thread_(ownThread ? std::make_unique<ThreadPorts>(station) : nullptr),
      adapter_(thread_ ? thread_->port() : station.port,
               thread_ ? static_cast<Delay&>(thread_->delay()) : station.delay,
               AdapterSettings{delayMs, ChipOf(DeviceType::AT89C51).lastAddress}) {}

void RunnerStation::SafeStop() {
  if (thread_) thread_->CloseGate();
  SafeStopAdapter(adapter_);
}

std::optional<std::vector<FaultStopPort>> FaultPortsOf(
    const std::vector<RunnerStation*>& stations) {
  std::vector<FaultStopPort> ports;
  for (RunnerStation* drive : stations) {
    const Station& station = drive->station();
    if (station.plainPort == nullptr) return std::nullopt;
    const std::string prefix = stations.size() > 1 ? station.name + " " : "";
    ports.push_back({drive->adapter(), *station.plainPort, drive->fence(), prefix});
  }
  return ports;
}

std::optional<std::vector<FaultStopPort>> FaultPortsOf(const Station& station,
                                                       const Adapter& adapter) {
  if (station.plainPort == nullptr) return std::nullopt;
  return std::vector<FaultStopPort>{{adapter, *station.plainPort, nullptr, ""}};
}

void StopGuard::HoldProgress(std::function<void()> hide, std::function<void()> show,
                             void (*notice)(void*), void* progress) {
  pauseActions_ = HoldPauseActions(PauseStage::Terminal, std::move(hide), std::move(show));
  stopNotice_ = HoldStopNotice(notice, progress);
}

void StopGuard::ReleaseProgress() {
  stopNotice_.Release();
  pauseActions_.Release();
}

void StopGuard::Arm(std::function<void()> safeStop, std::function<void()> tellStop,
                    const std::optional<std::vector<FaultStopPort>>& faults, TraceFile* trace,
                    ExitStage tellAt) {
  adapterExit_ = HoldExitAction(ExitStage::Adapter, std::move(safeStop));
  terminalExit_ = HoldExitAction(tellAt, std::move(tellStop));
  if (faults) faultStop_ = std::make_unique<FaultStop>(*faults, trace);
}

void StopGuard::Disarm() {
  faultStop_.reset();
  terminalExit_.Release();
  adapterExit_.Release();
}

namespace {
std::vector<std::string> NamesOf(const std::vector<Station>& stations) {
  std::vector<std::string> names;
  names.reserve(stations.size());
  for (const Station& station : stations) names.push_back(station.name);
  return names;
}

// Runs `work(port)` for every one of `ports` at once, each on its own thread. The threads
// start together or not at all: when one cannot be made, none works and the returned text
// says why ("" when all ran). `pause` (nullptr: none) is told how many threads run and
// when each has ended.
std::string AllAtOnce(const std::vector<size_t>& ports, GangPause* pause,
                      const std::function<void(size_t)>& work) {
  std::mutex mutex;
  std::condition_variable started;
  int go = 0;  // 1: all threads are there, work; -1: one could not be made
  std::vector<std::thread> threads;
  std::string error;
  if (pause != nullptr) pause->Start(ports.size());
  try {
    threads.reserve(ports.size());
    for (const size_t port : ports) {
      threads.emplace_back([&, port] {
        std::unique_lock lock(mutex);
        started.wait(lock, [&] { return go != 0; });
        const bool works = go > 0;
        lock.unlock();
        if (works) work(port);
        if (pause != nullptr) pause->Done();
      });
    }
  } catch (const std::exception& e) {
    error = std::string("cannot start a thread for each port: ") + e.what();
    if (pause != nullptr) pause->Start(threads.size());
  }
  {
    std::lock_guard lock(mutex);
    go = error.empty() ? 1 : -1;
  }
  started.notify_all();
  for (std::thread& thread : threads) thread.join();
  return error;
}
}  // namespace

RunnerGang::RunnerGang(const std::vector<Station>& stations, unsigned delayMs,
                       const JobStreams& streams, bool quiet)
    : progress_(streams, NamesOf(stations), quiet) {
  for (const Station& station : stations) {
    drives_.push_back(std::make_unique<RunnerStation>(station, /*ownThread=*/true, delayMs));
  }
}

void RunnerGang::Arm(std::function<void()> tellStop, TraceFile* trace) {
  std::vector<RunnerStation*> drives;
  for (auto& drive : drives_) drives.push_back(drive.get());
  guard_.HoldProgress([this] { progress_.Hide(); }, [this] { progress_.Show(); },
                      NoticeGangStopAfterPhase, &progress_);
  guard_.Arm(
      [this] {
        for (auto& drive : drives_) drive->SafeStop();
      },
      std::move(tellStop), FaultPortsOf(drives), trace);
}

void RunnerGang::Disarm() {
  guard_.Disarm();
  guard_.ReleaseProgress();
}

std::string RunnerGang::OnEvery(const std::function<bool(size_t)>& chosen,
                                const std::function<void(size_t)>& work, bool paused) {
  std::vector<size_t> ports;
  for (size_t i = 0; i < drives_.size(); ++i) {
    if (chosen(i)) ports.push_back(i);
  }
  return AllAtOnce(ports, paused ? &pause_ : nullptr, work);
}

void RunnerGang::ShutdownAll() {
  for (auto& drive : drives_) ShutdownAdapter(drive->adapter());
}

void RunnerGang::PauseIfAsked() {
  if (!StopDeferred()) return;
  for (auto& drive : drives_) IdleAdapter(drive->adapter());
  TakeDeferredStop();
}

void RunnerGang::Rounds(RoundPolicy& policy) {
  const auto every = [](size_t) { return true; };
  const auto programmed = [&policy](size_t port) { return policy.Programmed(port); };
  while (policy.Starts()) {
    std::string error = OnEvery(
        every, [&policy](size_t port) { policy.Program(port); }, /*paused=*/true);
    if (!error.empty()) return policy.NotStarted(error);
    PauseIfAsked();  // every adapter is idle between programming and finishing
    policy.Between();
    error = OnEvery(
        programmed, [&policy](size_t port) { policy.Finish(port); }, /*paused=*/true);
    ShutdownAll();  // voltage off while the chips change
    PauseIfAsked();
    if (!policy.Ended(error) || !policy.Next()) return;
  }
}

}  // namespace r5x
