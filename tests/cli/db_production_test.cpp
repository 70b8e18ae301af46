// The production loop on the database through the real binary, on SQLite and on a
// throwaway PostgreSQL cluster: benches drawing from one series at once, a bench killed
// mid-round, and the database lost under a running loop.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <thread>

#include "cli/job_fixture.h"
#include "database/production_db.h"
#include "support/pg_cluster.h"

namespace {

enum class Backend { Sqlite, Postgres };

class DbLoop : public JobTest, public ::testing::WithParamInterface<Backend> {
 protected:
  void SetUp() override {
    JobTest::SetUp();
    if (GetParam() == Backend::Postgres) {
      if (const std::string why = cluster_.Start(); !why.empty()) GTEST_SKIP() << why;
    }
    Put(File("fw.hex"),
        HexRecord(0, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}) + ":00000001FF\n");
  }
  std::string Target() const {
    return GetParam() == Backend::Postgres ? cluster_.Uri() : File("line.db");
  }
  std::unique_ptr<ProductionDb> Db() const {
    std::string error;
    DatabaseTarget target;
    EXPECT_EQ(ParseDatabaseTarget(Target(), target), "");
    auto db = ProductionDb::Open(target, error);
    EXPECT_TRUE(db) << error;
    return db;
  }
  // A bench of `boards` simulated AT89C52 boards (images bench<N>-<i>.img) running the
  // production loop on series S, with `input` as the operator's answers.
  // Slow: the chips take their real programming time. Traced: every port access in
  // bench<N>.trace. `inputFd`: the answers come from there instead.
  struct Options {
    bool slow = false;
    bool traced = false;
    int inputFd = -1;
  };
  pid_t Bench(int bench, int boards, const std::string& input, Options options) const {
    const std::string name = "bench" + std::to_string(bench);
    Put(File(name + ".in"), input);
    std::vector<std::string> args{"--simulate=at89c52", "--delay=0"};
    if (options.traced) args.push_back("--trace=" + File(name + ".trace"));
    if (!options.slow) args.push_back("--instant");
    for (int i = 0; i < boards; ++i) {
      args.push_back("--image=" + File(name + "-" + std::to_string(i) + ".img"));
    }
    for (const std::string& arg :
         {std::string("--repeat"), "--db=" + Target(), std::string("--serial=S"),
          "--log=" + File(name + ".jsonl"), std::string("write"), File("fw.hex")}) {
      args.push_back(arg);
    }
    const pid_t pid = fork();
    if (pid != 0) return pid;
    const int in =
        options.inputFd >= 0 ? options.inputFd : ::open(File(name + ".in").c_str(), O_RDONLY);
    ::dup2(in, STDIN_FILENO);
    ::dup2(::open(File(name + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDOUT_FILENO);
    ::dup2(::open(File(name + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDERR_FILENO);
    ExecR5x(args);
  }
  static int Wait(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  void AddSeries(uint64_t first, uint64_t last) const {
    const JobRun run = Run("db series add S --serial=1FFC,4," + std::to_string(first) + "," +
                           std::to_string(last) + " '--db=" + Target() + "'");
    ASSERT_EQ(run.code, 0) << run.err;
  }
  // The number the image holds at 1FFC-1FFF.
  uint32_t ImageSerial(const std::string& image) const {
    const std::string bytes = Slurp(File(image));
    if (bytes.size() < 0x2000) return 0;
    uint32_t number = 0;
    for (size_t i = 0x1FFC; i < 0x2000; ++i) number = number << 8 | static_cast<uint8_t>(bytes[i]);
    return number;
  }

  PgCluster cluster_;
};

// Three benches of three stations each, 1,008 chips from one series: every number in one
// chip, none lost, each bench's last chips holding the numbers their rows say.
TEST_P(DbLoop, ThreeBenchesRunOneSeriesAndNoNumberIsInTwoChips) {
  AddSeries(1, 100000);
  constexpr int kBenches = 3, kBoards = 3, kRounds = 112;
  const std::string answers(kRounds - 1, '\n');
  std::vector<pid_t> benches;
  for (int b = 0; b < kBenches; ++b) benches.push_back(Bench(b, kBoards, answers, {}));
  for (int b = 0; b < kBenches; ++b) {
    EXPECT_EQ(Wait(benches[b]), 0) << Slurp(File("bench" + std::to_string(b) + ".err"));
  }
  auto db = Db();
  ASSERT_TRUE(db);
  std::vector<ChipRow> rows;
  ASSERT_EQ(db->Chips("", "", rows), "");
  const size_t chips = kBenches * kBoards * kRounds;
  ASSERT_EQ(rows.size(), chips);
  std::set<int64_t> numbers;
  for (const ChipRow& row : rows) {
    EXPECT_EQ(row.result, "ok");
    ASSERT_TRUE(row.serial);
    EXPECT_TRUE(numbers.insert(*row.serial).second) << *row.serial << " is in two chips";
    EXPECT_EQ(row.series, "S");
    EXPECT_EQ(row.host, BenchHost());
  }
  EXPECT_EQ(*numbers.begin(), 1);
  EXPECT_EQ(*numbers.rbegin(), static_cast<int64_t>(chips)) << "a number skipped";
  std::vector<SerialEntry> entries;
  ASSERT_EQ(db->Serials("S", entries), "");
  ASSERT_EQ(entries.size(), chips);
  for (const SerialEntry& entry : entries) EXPECT_EQ(entry.state, SerialState::Programmed);
  // Each board's image holds the number of its bench's last row for that board.
  for (int b = 0; b < kBenches; ++b) {
    const std::string log = Slurp(File("bench" + std::to_string(b) + ".jsonl"));
    for (int i = 0; i < kBoards; ++i) {
      const std::string port = "\"port\":\"lpt" + std::to_string(i + 1) + "\"";
      const size_t at = log.rfind(port);
      ASSERT_NE(at, std::string::npos);
      const size_t serial = log.find("\"serial\":", at);
      const uint32_t logged = static_cast<uint32_t>(std::stoul(log.substr(serial + 9)));
      EXPECT_EQ(ImageSerial("bench" + std::to_string(b) + "-" + std::to_string(i) + ".img"),
                logged);
    }
  }
}

// A bench killed (kill -9) while its chips take their numbers: at the next start the
// numbers it left reserved are told and voided, and never handed out again.
TEST_P(DbLoop, ABenchKilledMidRoundLeavesItsNumbersVoidNotReused) {
  AddSeries(100, 100000);
  const pid_t bench = Bench(0, 2, std::string(50, '\n'), {.slow = true});
  auto db = Db();
  ASSERT_TRUE(db);
  std::vector<SerialEntry> reserved;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (reserved.empty() && std::chrono::steady_clock::now() < deadline) {
    std::vector<SerialEntry> entries;
    ASSERT_EQ(db->Serials("S", entries), "");
    for (const SerialEntry& entry : entries) {
      if (entry.state == SerialState::Reserved) reserved.push_back(entry);
    }
    if (reserved.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ::kill(bench, SIGKILL);
  Wait(bench);
  ASSERT_FALSE(reserved.empty()) << "no number was ever reserved";
  // What the database holds now: some numbers programmed, the rest left reserved.
  std::vector<SerialEntry> before;
  ASSERT_EQ(db->Serials("S", before), "");
  std::set<uint64_t> left;
  uint64_t largest = 0;
  for (const SerialEntry& entry : before) {
    largest = std::max(largest, entry.number);
    if (entry.state == SerialState::Reserved) left.insert(entry.number);
  }
  ASSERT_FALSE(left.empty());

  const pid_t again = Bench(1, 2, "", {});
  EXPECT_EQ(Wait(again), 0) << Slurp(File("bench1.err"));
  const std::string err = Slurp(File("bench1.err"));
  for (const uint64_t number : left) {
    EXPECT_NE(err.find("serial number " + std::to_string(number) +
                       " of series S was left reserved by process " + std::to_string(bench)),
              std::string::npos)
        << err;
  }
  std::vector<SerialEntry> after;
  ASSERT_EQ(db->Serials("S", after), "");
  for (const SerialEntry& entry : after) {
    if (left.count(entry.number)) {
      EXPECT_EQ(entry.state, SerialState::Void) << entry.number;
    }
    if (entry.drawer.pid != bench) {
      EXPECT_GT(entry.number, largest) << "a number of the killed bench handed out again";
    }
  }
}

// A stop signal while the chips take their numbers: each number the round drew is
// programmed or void in the database, none left reserved; the stopped chips' records are
// rows there as in the log, whose reserved lines name the numbers first.
TEST_P(DbLoop, AStopSignalMidRoundVoidsItsNumbersInTheDatabaseAndTheLog) {
  AddSeries(100, 100000);
  const pid_t bench = Bench(0, 2, std::string(50, '\n'), {.slow = true});
  auto db = Db();
  ASSERT_TRUE(db);
  bool reserved = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!reserved && std::chrono::steady_clock::now() < deadline) {
    std::vector<SerialEntry> entries;
    ASSERT_EQ(db->Serials("S", entries), "");
    for (const SerialEntry& entry : entries) reserved |= entry.state == SerialState::Reserved;
    if (!reserved) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ::kill(bench, SIGTERM);
  EXPECT_EQ(Wait(bench), 128 + SIGTERM);
  ASSERT_TRUE(reserved) << "no number was ever reserved";
  const std::string err = Slurp(File("bench0.err"));
  const std::string log = Slurp(File("bench0.jsonl"));
  std::vector<SerialEntry> entries;
  ASSERT_EQ(db->Serials("S", entries), "");
  size_t voided = 0;
  for (const SerialEntry& entry : entries) {
    EXPECT_NE(entry.state, SerialState::Reserved) << entry.number << " left reserved";
    const std::string number = std::to_string(entry.number);
    EXPECT_NE(log.find("\"serial_number\":" + number + ",\"serial_state\":\"reserved\""),
              std::string::npos)
        << number << log;
    if (entry.state != SerialState::Void) continue;
    ++voided;
    EXPECT_NE(log.find("\"serial_number\":" + number + ",\"serial_state\":\"void\""),
              std::string::npos)
        << number << log;
    EXPECT_NE(err.find(number), std::string::npos) << number << " not told: " << err;
  }
  EXPECT_NE(err.find("recorded as void, never handed out again"), std::string::npos) << err;
  EXPECT_GT(voided, 0u) << err;
  // Every chip the log records is a row, the stopped ones too.
  std::vector<ChipRow> rows;
  ASSERT_EQ(db->Chips("", "", rows), "");
  size_t chipLines = 0, stopped = 0;
  for (size_t at = log.find("\"result\":"); at != std::string::npos;
       at = log.find("\"result\":", at + 1)) {
    ++chipLines;
  }
  for (const ChipRow& row : rows) {
    stopped += row.line.find("\"record\":\"stopped\"") != std::string::npos;
  }
  EXPECT_EQ(rows.size(), chipLines);
  EXPECT_GT(stopped, 0u);
}

// The database stops under a running loop: the round that cannot draw ends the loop
// with every adapter idle and exit code 4; its records are in --log, and importing the
// log once the database is back loses nothing.
// PostgreSQL only: a SQLite file lost under a draw (its disk full) is
// DbTest.ADatabaseLostMidRunGivesNoNumberItDoesNotKnow.
class DbLoopServer : public DbLoop {};

TEST_P(DbLoopServer, ADatabaseLostMidRunStopsTheLoopAndTheLogFillsTheGap) {
  AddSeries(1, 1000);
  int answers[2];
  ASSERT_EQ(::pipe(answers), 0);
  const pid_t bench = Bench(0, 2, "", {.traced = true, .inputFd = answers[0]});
  ::close(answers[0]);
  auto db = Db();
  ASSERT_TRUE(db);
  // Round 1 ends with both chips programmed.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  size_t programmed = 0;
  while (programmed < 2 && std::chrono::steady_clock::now() < deadline) {
    std::vector<SerialEntry> entries;
    ASSERT_EQ(db->Serials("S", entries), "");
    programmed = 0;
    for (const SerialEntry& e : entries) programmed += e.state == SerialState::Programmed;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(programmed, 2u);
  db.reset();
  ASSERT_TRUE(cluster_.Stop());
  ASSERT_EQ(::write(answers[1], "\n", 1), 1);  // the operator goes on: round 2
  ::close(answers[1]);
  EXPECT_EQ(Wait(bench), 4);
  const std::string err = Slurp(File("bench0.err"));
  EXPECT_NE(err.find("the database was lost, the loop stops (the records are in " +
                     File("bench0.jsonl") + ": r5x db import)"),
            std::string::npos)
      << err;
  EXPECT_NE(Slurp(File("bench0.out")).find("ended: database lost"), std::string::npos);
  for (const auto& [port, replay] : ReplayByPort(Slurp(File("bench0.trace")))) {
    ExpectAdapterSafe(replay, port + ": ");
  }
  ASSERT_TRUE(cluster_.Restart());
  const JobRun import = Run("db import " + File("bench0.jsonl") + " '--db=" + Target() + "'");
  EXPECT_EQ(import.code, 0) << import.err;
  EXPECT_EQ(import.out,
            File("bench0.jsonl") + ": 2 chip records imported, 2 in the database already\n");
  db = Db();
  std::vector<SerialEntry> entries;
  ASSERT_EQ(db->Serials("S", entries), "");
  EXPECT_EQ(entries.size(), 2u) << "round 2 drew no number";
}

std::string BackendName(const ::testing::TestParamInfo<Backend>& info) {
  return info.param == Backend::Sqlite ? "Sqlite" : "Postgres";
}

INSTANTIATE_TEST_SUITE_P(Backends, DbLoop, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         BackendName);
INSTANTIATE_TEST_SUITE_P(Backends, DbLoopServer, ::testing::Values(Backend::Postgres), BackendName);

}  // namespace
