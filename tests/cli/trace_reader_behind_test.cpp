// A trace reader that falls behind a whole-chip write: the job never waits for it with the
// socket powered (between phases the adapter is idle before the reader is waited for),
// and a reader that takes nothing until the last phase still gets the whole trace of a
// full AT89C52 write, and the job succeeds.

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "cli/job_fixture.h"
#include "cli/station_runner.h"
#include "shell/hardware.h"
#include "sim/sim_board.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class TraceReaderBehind : public JobTest {
 protected:
  // A whole AT89C52 of bytes that all program (none FF).
  void PutWholeChip() const { PutFirmware(8192); }
  std::string MakeFifo() const {
    const std::string path = File("trace.fifo");
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
    return path;
  }
  // Everything the reader gets until the writer closes, or `quiet` without a byte.
  static std::string DrainUntilQuiet(int reader, std::chrono::milliseconds quiet) {
    std::string got;
    char buffer[1 << 16];
    for (;;) {
      pollfd ready{reader, POLLIN, 0};
      if (::poll(&ready, 1, static_cast<int>(quiet.count())) <= 0) return got;
      const ssize_t n = ::read(reader, buffer, sizeof buffer);
      if (n <= 0) return got;
      got.append(buffer, static_cast<size_t>(n));
    }
  }
};

// The ends of the phases that trace more than a pipe holds, with a reader that takes
// nothing: at each wait for it the socket is
// unpowered (Enable A and Enable B off), the programming voltage off, the data released.
TEST_F(TraceReaderBehind, IsWaitedForWithTheSocketUnpowered) {
  PutWholeChip();
  const std::string fifo = MakeFifo();
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  HardwareOptions options;
  options.simulate = true;
  options.simChip = DeviceType::AT89C52;
  options.instant = true;
  options.tracePath = fifo;
  StartFailure failure;
  std::unique_ptr<Hardware> hardware = OpenHardware(options, failure);
  ASSERT_NE(hardware, nullptr) << failure.message;
  Station station = hardware->gangPort(0);
  station.name = "";
  ASSERT_NE(station.board, nullptr);
  const SimBoard& board = *station.board;

  // Each phase's line comes as the phase ends, just before the reader is waited for.
  std::atomic<int> phasesEnded{0};
  std::string err;
  JobStreams streams;
  streams.out = [](const std::string&) {};
  streams.err = [&](const std::string& text) {
    err += text;
    // The blank check and the programming run trace megabytes: more than a pipe holds.
    for (const char* phase : {"blank:", "program:"}) {
      if (text.find(phase) != std::string::npos) ++phasesEnded;
    }
  };
  // A slow reader: a little every 50 ms, so that the job waits for it at each phase's end
  // (up to two seconds). It looks at the board while the job waits (the job's thread is
  // blocked in the wait then), and takes the rest once the job is over.
  std::vector<BoardSignals> atWaits;
  std::atomic<bool> jobDone{false};
  std::atomic<bool> done{false};
  std::thread readerThread([&] {
    int seen = 0;
    int sinceEnd = -1;  // reads since a phase ended
    while (!jobDone) {
      if (sinceEnd < 0 && phasesEnded > seen) {
        ++seen;
        sinceEnd = 0;
      }
      // A few reads into the wait (each well within the quarter of a second after which
      // a reader that takes nothing is no longer waited for).
      if (sinceEnd >= 0 && ++sinceEnd == 4) {
        atWaits.push_back(board.Signals());
        sinceEnd = -1;
      }
      char some[4096];
      static_cast<void>(::read(reader, some, sizeof some));
      std::this_thread::sleep_for(40ms);
    }
    while (!done) DrainUntilQuiet(reader, 20ms);  // the rest, until the trace is finished
  });
  CliRequest request;
  request.command = CliCommand::Write;
  request.file = File("fw.bin");
  request.delayMs = 0;
  const int code = RunOnStations(request, {station}, streams, station.trace, /*alone=*/true);
  jobDone = true;
  hardware.reset();
  done = true;
  readerThread.join();
  ::close(reader);
  EXPECT_EQ(code, 0) << err;
  ASSERT_EQ(atWaits.size(), 2u) << err;
  for (size_t i = 0; i < atWaits.size(); ++i) {
    EXPECT_FALSE(atWaits[i].enableA) << "Enable A on at the wait after phase " << i;
    EXPECT_FALSE(atWaits[i].enableB) << "Enable B on at the wait after phase " << i;
    EXPECT_FALSE(atWaits[i].vppSwitchOn) << "programming voltage on after phase " << i;
    EXPECT_FALSE(atWaits[i].dataDrive) << "data driven at the wait after phase " << i;
  }
}

// A reader that takes nothing until the chip is programmed and verified: the trace of the whole
// write is held for it (it is larger than 32 MB) and it gets all of it; the job succeeds.
TEST_F(TraceReaderBehind, GetsTheWholeTraceOfAFullChipWrite) {
  PutWholeChip();
  const std::string args = "--simulate=at89c52 --instant --delay=0 ";
  const JobRun plain = Run(args + "--trace=" + File("plain.log") + " write " + File("fw.bin"));
  ASSERT_EQ(plain.code, 0) << plain.err;
  const std::string whole = Slurp(File("plain.log"));
  ASSERT_GT(whole.size(), size_t{32} << 20) << "no longer a case for the limit";

  const std::string fifo = MakeFifo();
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const pid_t pid = Spawn(
      {"--simulate=at89c52", "--instant", "--delay=0", "--trace=" + fifo, "write", File("fw.bin")},
      File("slow.txt"));
  const auto deadline = Clock::now() + 60s;
  while (Slurp(File("slow.txt")).find("verify:") == std::string::npos && Clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  const std::string got = DrainUntilQuiet(reader, 3000ms);
  ::close(reader);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  const std::string err = Slurp(File("slow.txt"));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << err;
  EXPECT_EQ(err.find("given up"), std::string::npos) << err;
  // All of it: what a reader that kept up got, but for the adapter made idle where this
  // one was waited for.
  ASSERT_GE(got.size(), whole.size());
  const size_t tail = 4096;
  EXPECT_EQ(got.substr(got.size() - tail), whole.substr(whole.size() - tail));
}

}  // namespace
