// The production database on SQLite and PostgreSQL alike: series, draws, the states of a
// number, dead benches' reservations, chip rows, import and export, the schema's
// migrations, many benches drawing at once, and the database lost under a draw.

#include "database/production_db.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <thread>

#include "database/db_fixture.h"
#include "database/schema.h"

namespace {

// The pid is this process's own and is read once, before any test forks. A forked child that draws
// with kBench therefore reserves under its parent's pid, so a child whose death matters builds a
// Drawer of its own.
const Drawer kBench{"bench1", ::getpid(), "lpt1"};

// The last field is the next number to draw. It is given as 0, outside the range, and the series
// still starts at `first`: Series(1000, 1004) hands out 1000 first.
SeriesSpec Series(uint64_t first, uint64_t last) { return {"S", 0x1FFC, 4, first, last, 0}; }

// Keyed by number, so the size counts distinct numbers, not rows. A failed read fails the test but
// still returns the map, because EXPECT does not leave the function; a later at() on a number that
// is not there then throws.
std::map<uint64_t, SerialState> States(ProductionDb& db, const std::string& series = "S") {
  std::vector<SerialEntry> entries;
  EXPECT_EQ(db.Serials(series, entries), "");
  std::map<uint64_t, SerialState> states;
  for (const SerialEntry& entry : entries) states[entry.number] = entry.state;
  return states;
}

// Draws from the series named "S", which the test must have added before. A failed draw leaves
// `number` untouched, so the caller gets 0, and no series here contains 0.
uint64_t Draw(ProductionDb& db, const Drawer& drawer = kBench) {
  uint64_t number = 0;
  EXPECT_EQ(db.Draw("S", drawer, number), "");
  return number;
}

// A --log line as the production loop writes it.
std::string LogLine(const std::string& time, const std::string& port, bool ok, int serial,
                    const std::string& extra = "") {
  // `extra` is pasted in just before exit_code and must start with its own comma. A key that is
  // already in the line then occurs twice, with the one from `extra` later. A failed line always
  // carries a first difference at 0123, 5A against FF, and a null failed_at.
  return "{\"time\":\"" + time + "\",\"port\":\"" + port +
         "\",\"command\":\"write\",\"chip\":\"AT89C52\",\"signature\":\"1E 52 FF\","
         "\"range\":\"0000-1FFF\",\"bytes\":8192,\"differences\":[],\"checksums\":null,"
         "\"seconds\":41.250,\"result\":\"" +
         (ok ? "ok" : "failed") + "\",\"message\":\"\",\"where\":\"the simulated board\"," +
         "\"file\":\"fw.hex\",\"file_bytes\":null,\"checksum\":\"3A7C\",\"sha256\":\"" +
         std::string(64, 'a') + "\",\"serial\":" + std::to_string(serial) +
         ",\"first_difference\":" +
         (ok ? "null" : "{\"address\":\"0123\",\"file\":\"5A\",\"chip\":\"FF\"}") +
         ",\"failed_at\":null" + extra + ",\"exit_code\":" + (ok ? "0" : "1") + "}";
}

TEST_P(DbTest, NumbersAreDrawnInOrderAndSettleIntoTheirStates) {
  auto db = Open();
  ASSERT_TRUE(db);
  // Five numbers only, so the test can reach the end of the series: 1000 to 1004, with 1002 drawn
  // twice, makes six successful draws before the seventh is refused.
  ASSERT_EQ(db->AddSeries(Series(1000, 1004)), "");
  EXPECT_NE(db->AddSeries(Series(1, 2)), "") << "a second series of the same name";
  EXPECT_EQ(Draw(*db), 1000u);
  EXPECT_EQ(Draw(*db), 1001u);
  EXPECT_EQ(Draw(*db), 1002u);
  EXPECT_EQ(db->Settle("S", 1000, SerialState::Programmed), "");
  EXPECT_EQ(db->Settle("S", 1001, SerialState::Void, "failed in verify"), "");
  EXPECT_EQ(db->Settle("S", 1002, SerialState::Returned), "");
  EXPECT_NE(db->Settle("S", 1000, SerialState::Void), "") << "only a reserved number settles";
  // A number that never reached a chip is the next one drawn; a void one never again.
  EXPECT_EQ(Draw(*db), 1002u);
  EXPECT_EQ(Draw(*db), 1003u);
  EXPECT_EQ(Draw(*db), 1004u);
  // A start value that no draw from this series could give, so the check after the refused draw
  // can tell "left alone" from "overwritten".
  uint64_t number = 77;
  const std::string used = db->Draw("S", kBench, number);
  EXPECT_NE(used.find("used up"), std::string::npos) << used;
  EXPECT_EQ(number, 77u) << "no number when the draw failed";
  const auto states = States(*db);
  EXPECT_EQ(states.at(1000), SerialState::Programmed);
  EXPECT_EQ(states.at(1001), SerialState::Void);
  EXPECT_EQ(states.at(1002), SerialState::Reserved);
  // Six draws but five entries: 1002 went back and was drawn again under its old number, which is
  // why it reads Reserved above and not Returned.
  EXPECT_EQ(states.size(), 5u);
  EXPECT_NE(db->Draw("T", kBench, number), "") << "no series T";
}

TEST_P(DbTest, AHandVoidKeepsTheNumberOutAndTellsItsStateBefore) {
  auto db = Open();
  ASSERT_TRUE(db);
  ASSERT_EQ(db->AddSeries(Series(1, 100)), "");
  Draw(*db);
  Draw(*db);
  ASSERT_EQ(db->Settle("S", 1, SerialState::Programmed), "");
  // Starts as Reserved although Programmed is expected first, and then holds Programmed when
  // Reserved is expected. Each check can pass only if VoidByHand really wrote the state it found.
  SerialState was = SerialState::Reserved;
  EXPECT_EQ(db->VoidByHand("S", 1, "scrapped", was), "");
  EXPECT_EQ(was, SerialState::Programmed);
  EXPECT_EQ(db->VoidByHand("S", 2, "scrapped", was), "");
  EXPECT_EQ(was, SerialState::Reserved);
  // The bench that held 2 finds it voided and says so instead of marking it programmed.
  EXPECT_NE(db->Settle("S", 2, SerialState::Programmed), "");
  EXPECT_NE(db->VoidByHand("S", 3, "scrapped", was), "") << "3 was never drawn";
  // The refused void of 3 must leave no trace: the number was neither used up nor marked, so it is
  // still the next one drawn.
  EXPECT_EQ(Draw(*db), 3u);
  EXPECT_EQ(States(*db).at(1), SerialState::Void);
}

TEST_P(DbTest, AReservationOfABenchKilledMidRoundIsVoidedAndReported) {
  auto db = Open();
  ASSERT_TRUE(db);
  ASSERT_EQ(db->AddSeries(Series(500, 600)), "");
  const uint64_t mine = Draw(*db);  // this process lives on: its number stays reserved
  // The child opens its own connection instead of using `db`, because a database connection must
  // not be carried across a fork. It leaves by SIGKILL or _exit, so it never runs on into the
  // parent's checks or destructors.
  const pid_t child = fork();
  if (child == 0) {
    std::string error;
    auto own = ProductionDb::Open(Target(), error);
    uint64_t number = 0;
    // SIGKILL cannot be caught, so no destructor or handler gets to settle the number. If opening
    // or drawing fails, the child ends with _exit(1) instead, and WIFSIGNALED in the parent tells
    // the two apart.
    if (own && own->Draw("S", {"bench1", ::getpid(), "lpt2"}, number).empty()) {
      ::kill(::getpid(), SIGKILL);  // mid-round, with the number reserved
    }
    ::_exit(1);
  }
  int status = 0;
  // Waiting also reaps the child. Until then it would remain as a zombie that still holds its pid,
  // and the question whether that process is alive would not have a clear answer.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child failed before its draw";
  std::vector<SerialEntry> voided;
  ASSERT_EQ(db->VoidDeadReservations("bench1", ProcessAlive, voided), "");
  ASSERT_EQ(voided.size(), 1u);
  // `mine` is 500 and the child drew 501, so 501 is the only entry expected. The pid and station
  // checked next show that the entry names the drawer that died and not the one that asked.
  EXPECT_EQ(voided[0].number, mine + 1);
  EXPECT_EQ(voided[0].drawer.pid, child);
  EXPECT_EQ(voided[0].drawer.station, "lpt2");
  EXPECT_NE(voided[0].note.find(std::to_string(child)), std::string::npos);
  // Not handed out again; the living bench's number is left alone.
  EXPECT_EQ(Draw(*db), mine + 2);
  const auto states = States(*db);
  EXPECT_EQ(states.at(mine + 1), SerialState::Void);
  EXPECT_EQ(states.at(mine), SerialState::Reserved);
  // Emptied first, so that the check below speaks of the bench2 call alone and not of the entry
  // left from bench1.
  voided.clear();
  ASSERT_EQ(db->VoidDeadReservations("bench2", ProcessAlive, voided), "");
  EXPECT_TRUE(voided.empty()) << "another host's reservations are not this bench's to judge";
}

TEST_P(DbTest, ALogImportedAndExportedComesBackTheSame) {
  auto db = Open();
  ASSERT_TRUE(db);
  const std::vector<std::string> lines{
      LogLine("2024-05-01T10:22:03+02:00", "lpt1", true, 1000),
      LogLine("2024-05-01T10:22:03+02:00", "lpt2", false, 1001),
      LogLine("2024-05-01T10:22:03+02:00", "lpt2", false, 1001),  // two chips alike
      "not json", LogLine("2024-05-01T09:00:00Z", "lpt3", true, 1002, ",\"phase\":\"verify\"")};
  ImportCount count;
  ASSERT_EQ(db->Import(lines, count), "");
  // Five lines, one of them unreadable, give four rows. The two identical lpt2 lines both count,
  // so equal text within one import does not make a duplicate, yet the second import recognises
  // all four.
  EXPECT_EQ(count.added, 4u);
  EXPECT_EQ(count.known, 0u);
  ASSERT_EQ(count.refused.size(), 1u);
  EXPECT_EQ(count.refused[0].rfind("line 4:", 0), 0u) << count.refused[0];
  ImportCount again;
  ASSERT_EQ(db->Import(lines, again), "");
  EXPECT_EQ(again.added, 0u) << "a log imported twice adds nothing";
  EXPECT_EQ(again.known, 4u);

  std::vector<ChipRow> rows;
  ASSERT_EQ(db->Chips("", "", rows), "");
  ASSERT_EQ(rows.size(), 4u);
  // Three rows share 08:22:03Z, so finding lines[0] in front also asks that rows of the same
  // second keep the order of the log.
  EXPECT_EQ(rows[0].line, lines[0]) << "in time order: 08:22:03Z first, 09:00:00Z last";
  EXPECT_EQ(rows[0].timeUtc, "2024-05-01T08:22:03Z");
  EXPECT_EQ(rows[0].station, "lpt1");
  EXPECT_EQ(rows[0].serial, 1000);
  // An exact comparison of doubles works here because 41.25 has an exact binary form; a value such
  // as 41.3 would need a tolerance.
  EXPECT_EQ(rows[0].seconds, 41.25);
  // This line's failed_at is null, so the place and both bytes come from its first_difference:
  // address 0123, file 5A, chip FF.
  EXPECT_EQ(rows[1].failedAt, "0123");
  EXPECT_EQ(rows[1].expected, "5A");
  EXPECT_EQ(rows[1].found, "FF");
  EXPECT_EQ(rows[3].phase, "verify");

  // The export, imported into a new database, gives the same rows.
  std::vector<std::string> exported;
  for (const ChipRow& row : rows) exported.push_back(row.line);
  // The four good lines without "not json". Both lists are sorted before comparing, so this check
  // is about content alone, with the repeated lpt2 line required twice; the order is checked on
  // `back` further down.
  std::vector<std::string> good{lines[0], lines[1], lines[2], lines[4]};
  std::sort(good.begin(), good.end());
  std::vector<std::string> sortedExport = exported;
  std::sort(sortedExport.begin(), sortedExport.end());
  EXPECT_EQ(sortedExport, good);
  std::string error;
  // An in-memory database starts empty and vanishes with its connection, so all four rows must
  // come from the exported lines and none can be known already.
  auto copy = ProductionDb::Open({false, ":memory:", ":memory:"}, error);
  ASSERT_TRUE(copy) << error;
  ImportCount copied;
  ASSERT_EQ(copy->Import(exported, copied), "");
  EXPECT_EQ(copied.added, 4u);
  std::vector<ChipRow> back;
  ASSERT_EQ(copy->Chips("", "", back), "");
  ASSERT_EQ(back.size(), rows.size());
  for (size_t i = 0; i < back.size(); ++i) EXPECT_EQ(back[i].line, rows[i].line);

  std::vector<ChipRow> window;
  // The bounds are UTC in the form of timeUtc. The three rows at 08:22:03Z fall before the start,
  // and the one at 09:00:00Z lies a second inside the end.
  ASSERT_EQ(db->Chips("2024-05-01T08:30:00Z", "2024-05-01T09:00:01Z", window), "");
  ASSERT_EQ(window.size(), 1u);
  EXPECT_EQ(window[0].station, "lpt3");
}

// The database lost after the draws: the round's chips went on and their outcome is only
// in the log. Its import settles the numbers they left reserved, so that the next start
// does not void a number that is in a good chip, and the rows get the drawer's bench.
TEST_P(DbTest, ALogImportedAfterAnOutageSettlesTheRoundsReservedNumbers) {
  auto db = Open();
  ASSERT_TRUE(db);
  ASSERT_EQ(db->AddSeries(Series(1000, 2000)), "");
  const Drawer gone{"bench2", 999999, "lpt1"};  // the run that lost the database has ended
  uint64_t good = 0, failed = 0, other = 0;
  // The series is new, so these draws give 1000, 1001 and 1002 in that order, each reserved by a
  // different station of bench2.
  ASSERT_EQ(db->Draw("S", gone, good), "");
  ASSERT_EQ(db->Draw("S", {"bench2", 999999, "lpt2"}, failed), "");
  ASSERT_EQ(db->Draw("S", {"bench2", 999999, "lpt3"}, other), "");
  // The first two lines name the station that drew their number. The third says lpt1 for a number
  // drawn by lpt3, so its row is added but its reservation must stay as it is: three added, two
  // settled.
  const std::vector<std::string> lines{
      LogLine("2024-05-01T10:22:03+02:00", "lpt1", true, static_cast<int>(good),
              ",\"serial_number\":" + std::to_string(good) + ",\"serial_state\":\"programmed\""),
      LogLine("2024-05-01T10:22:04+02:00", "lpt2", false, 0,
              ",\"serial_number\":" + std::to_string(failed) + ",\"serial_state\":\"void\""),
      // Another station's number: not this record's to settle.
      LogLine("2024-05-01T10:22:05+02:00", "lpt1", true, static_cast<int>(other),
              ",\"serial_number\":" + std::to_string(other) + ",\"serial_state\":\"programmed\"")};
  ImportCount count;
  ASSERT_EQ(db->Import(lines, count), "");
  EXPECT_EQ(count.added, 3u);
  EXPECT_EQ(count.settled, 2u);
  const auto states = States(*db);
  EXPECT_EQ(states.at(good), SerialState::Programmed);
  EXPECT_EQ(states.at(failed), SerialState::Void);
  EXPECT_EQ(states.at(other), SerialState::Reserved);
  std::vector<SerialEntry> voided;
  // Had the import settled nothing, all three numbers would be voided here, among them the one
  // sitting in a good chip.
  ASSERT_EQ(db->VoidDeadReservations("bench2", ProcessAlive, voided), "");
  ASSERT_EQ(voided.size(), 1u) << "only the number no record settled is left to void";
  EXPECT_EQ(voided[0].number, other);
  std::vector<ChipRow> rows;
  ASSERT_EQ(db->Chips("", "", rows), "");
  ASSERT_EQ(rows.size(), 3u);
  // LogLine writes no host at all, so "bench2" can only have come from the reservation that the
  // record settled.
  EXPECT_EQ(rows[0].host, "bench2") << "the bench that drew the number made the chip";
  EXPECT_EQ(rows[0].series, "S");
  EXPECT_EQ(rows[2].host, "") << "a record that settled nothing tells no bench";
}

TEST_P(DbTest, ADatabaseOfTheFirstSchemaIsMigratedWithItsRowsKept) {
  {
    std::string error;
    // The third argument stops the schema at version 1. The block around it closes this connection
    // before Open() migrates the same database.
    auto first = ProductionDb::Open(Connect(), error, 1);
    ASSERT_TRUE(first) << error;
    int version = 0;
    ASSERT_EQ(SchemaVersion(first->connection(), version), "");
    EXPECT_EQ(version, 1);
    ASSERT_EQ(first->AddSeries(Series(1, 9)), "");
    // Written in plain SQL, so the row depends only on the columns named here, which the first
    // schema has. Nothing is given for the phase, and it must read as empty after the migration.
    ASSERT_EQ(first->connection().Run(
                  "INSERT INTO chips (line_sha256, time, time_utc, result, serial, line) "
                  "VALUES ('k', '2024-05-01T10:00:00+02:00', '2024-05-01T08:00:00Z', 'ok', 1, "
                  "'{}')",
                  {}),
              "");
    uint64_t number = 0;
    // Takes number 1 under the old schema. The draw after the migration must then give 2, which
    // shows that the series' position was kept along with its rows.
    ASSERT_EQ(first->Draw("S", kBench, number), "");
  }
  auto db = Open();
  ASSERT_TRUE(db);
  int version = 0;
  ASSERT_EQ(SchemaVersion(db->connection(), version), "");
  EXPECT_EQ(version, CurrentSchemaVersion());
  std::vector<ChipRow> rows;
  ASSERT_EQ(db->Chips("", "", rows), "");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].serial, 1);
  EXPECT_EQ(rows[0].phase, "");
  EXPECT_EQ(Draw(*db), 2u) << "the series goes on where it was";
  ChipRow row;
  ASSERT_EQ(ChipRowFromLine(
                LogLine("2024-05-01T11:00:00Z", "lpt1", false, 2, ",\"phase\":\"program\""), row),
            "");
  ASSERT_EQ(db->RecordChip(row), "");
  rows.clear();
  ASSERT_EQ(db->Chips("", "", rows), "");
  ASSERT_EQ(rows.size(), 2u);
  // The new row is at 11:00Z and the old one at 08:00Z, so it comes second. Reading its phase back
  // shows that the migrated table stores what the first schema's row did not have.
  EXPECT_EQ(rows[1].phase, "program");
  // Opened again: nothing left to migrate.
  EXPECT_TRUE(Open());
}

TEST_P(DbTest, ADatabaseNewerThanThisProgramIsRefused) {
  {
    auto db = Open();
    ASSERT_TRUE(db);
    // Only the version number is changed, the tables stay as they are, so the refusal must rest on
    // that number alone. The block then closes the connection before the next Open.
    ASSERT_EQ(db->connection().Run("UPDATE schema_version SET version = 99", {}), "");
  }
  std::string error;
  EXPECT_FALSE(ProductionDb::Open(Target(), error));
  EXPECT_NE(error.find("schema version 99"), std::string::npos) << error;
}

// Three processes of three stations each, every station with its own connection, draw
// 1,008 numbers from one series: each is handed out once, and none is lost.
TEST_P(DbTest, ThreeBenchesOfThreeStationsNeverDrawTheSameNumber) {
  {
    // Opened and closed in a block of its own, so that no connection exists in the parent when it
    // forks the benches.
    auto db = Open();
    ASSERT_TRUE(db);
    ASSERT_EQ(db->AddSeries(Series(1, 100000)), "");
  }
  // 3 x 3 x 112 = 1008. kDraws has to stay a multiple of 7: each station then voids exactly 112 /
  // 7 = 16 numbers, and the total / 7 = 144 at the end holds.
  constexpr int kBenches = 3, kStations = 3, kDraws = 112;
  std::vector<pid_t> benches;
  std::vector<std::string> outputs;
  for (int b = 0; b < kBenches; ++b) {
    outputs.push_back((dir_ / ("bench" + std::to_string(b) + ".txt")).string());
    const pid_t pid = fork();
    if (pid == 0) {
      std::vector<std::thread> stations;
      // Sized before the threads start, and each thread touches only its own slot, so no lock is
      // needed. `failed` holds int, since vector<bool> would pack the slots of several threads
      // into shared memory.
      std::vector<std::vector<uint64_t>> drawn(kStations);
      std::vector<int> failed(kStations, 0);
      for (int s = 0; s < kStations; ++s) {
        // `s` is copied because the loop goes on changing it while the thread runs. Everything
        // else is captured by reference and outlives the threads, which are joined before it goes
        // out of scope.
        stations.emplace_back([&, s] {
          std::string error;
          auto db = ProductionDb::Open(Target(), error);
          const Drawer drawer{"bench" + std::to_string(b), ::getpid(), "lpt" + std::to_string(s)};
          for (int i = 0; db && i < kDraws; ++i) {
            uint64_t number = 0;
            if (!db->Draw("S", drawer, number).empty()) break;
            // Every seventh chip fails after programming: its number is void.
            const SerialState end = i % 7 == 6 ? SerialState::Void : SerialState::Programmed;
            if (!db->Settle("S", number, end).empty()) break;
            // Noted only after the number is both drawn and settled. Any error ends the loop
            // early, and the shortfall against kDraws becomes the station's failure count; a
            // connection that did not open counts as all 112.
            drawn[s].push_back(number);
          }
          failed[s] = static_cast<int>(kDraws - drawn[s].size());
        });
      }
      for (std::thread& station : stations) station.join();
      {
        // The block closes the file and so writes it out. The _exit below runs no destructors and
        // flushes no streams, so numbers still buffered would be lost.
        std::ofstream out(outputs[b]);
        for (const auto& numbers : drawn) {
          for (const uint64_t n : numbers) out << n << "\n";
        }
      }
      int lost = 0;
      for (const int f : failed) lost += f;
      ::_exit(lost == 0 ? 0 : 1);
    }
    benches.push_back(pid);
  }
  for (const pid_t pid : benches) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A gtest failure inside a forked child would not reach this process, so the exit status
    // carries the result.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a station's draw failed";
  }
  // A multiset keeps repeats, so its size shows whether all 1008 draws were reported; copying it
  // into a set then shows whether any two were equal.
  std::multiset<uint64_t> all;
  for (const std::string& output : outputs) {
    std::ifstream in(output);
    for (uint64_t n; in >> n;) all.insert(n);
  }
  const size_t total = kBenches * kStations * kDraws;
  ASSERT_EQ(all.size(), total);
  EXPECT_EQ(std::set<uint64_t>(all.begin(), all.end()).size(), total) << "a number drawn twice";
  EXPECT_EQ(*all.begin(), 1u);
  // 1008 distinct numbers with the smallest 1 and the largest 1008 leave no room for a gap.
  EXPECT_EQ(*all.rbegin(), total) << "a number skipped";
  auto db = Open();
  ASSERT_TRUE(db);
  const auto states = States(*db);
  EXPECT_EQ(states.size(), total);
  size_t voided = 0;
  for (const auto& [number, state] : states) {
    EXPECT_NE(state, SerialState::Reserved) << number;
    voided += state == SerialState::Void ? 1 : 0;
  }
  EXPECT_EQ(voided, total / 7);
}

// The database lost under the benches: PostgreSQL stopped, or the SQLite file's disk
// full. A draw that cannot commit gives no number; every number given is in the database.
TEST_P(DbTest, ADatabaseLostMidRunGivesNoNumberItDoesNotKnow) {
  auto db = Open();
  ASSERT_TRUE(db);
  ASSERT_EQ(db->AddSeries(Series(1, 100000)), "");
  std::set<uint64_t> given;
  if (GetParam() == Backend::Postgres) {
    given.insert(Draw(*db));
    ASSERT_TRUE(cluster_.Stop());
    uint64_t number = 0;
    const std::string lost = db->Draw("S", kBench, number);
    EXPECT_NE(lost, "");
    // The server's own message may run over several lines, so this holds only if Draw hands the
    // reason on without line breaks or tabs.
    EXPECT_EQ(lost.find_first_of("\n\t"), std::string::npos)
        << "the server's reason in one line, as the loop's message ends with what to do: " << lost;
    EXPECT_EQ(number, 0u);
    ASSERT_TRUE(cluster_.Restart());
  } else {
    // A child draws with its files limited to their size now: the disk is full.
    const std::string numbers = (dir_ / "given.txt").string();
    const pid_t child = fork();
    if (child == 0) {
      std::ofstream out(numbers);
      std::string error;
      // Opened before the limit is set, so that only the draws can run into it. SIGXFSZ is ignored
      // because by default it would kill the process; ignored, the write fails with an error that
      // Draw can report.
      auto own = ProductionDb::Open(Target(), error);
      ::signal(SIGXFSZ, SIG_IGN);
      std::error_code size;
      const auto used = std::filesystem::file_size(Target().location, size) +
                        std::filesystem::file_size(Target().location + "-wal", size);
      // The limit applies to each file by itself. It is the size of the database and its -wal file
      // together plus 4096 bytes, so there is a little room to grow before a write is refused.
      const rlimit full{used + 4096, used + 4096};
      ::setrlimit(RLIMIT_FSIZE, &full);
      for (int i = 0; own && i < 100000; ++i) {
        uint64_t number = 0;
        if (!own->Draw("S", kBench, number).empty()) ::_exit(3);  // refused: the disk is full
        // endl flushes after every number. The child leaves by _exit, so without the flush the
        // last numbers handed out would be missing from the file the parent reads.
        out << number << std::endl;
      }
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3) << "the draws never met the full disk";
    std::ifstream in(numbers);
    for (uint64_t n; in >> n;) given.insert(n);
  }
  auto again = Open();
  ASSERT_TRUE(again);
  const auto states = States(*again);
  for (const uint64_t number : given) {
    EXPECT_EQ(states.count(number), 1u) << number << " was handed out but is not in the database";
  }
  // The other direction of the loop above: a refused draw must not leave a reservation behind
  // either, or the database would hold one number more than was given.
  EXPECT_EQ(states.size(), given.size()) << "a number the database holds was never handed out";
  // The numbers given run from 1 without a gap, so after n of them the next is n + 1. A refused
  // draw that had moved the series on would show here.
  EXPECT_EQ(Draw(*again), given.size() + 1) << "the series goes on after the last number given";
}

// Runs every DbTest case above once for each backend; a test that needs to tell them apart asks
// GetParam(), as the lost-database test does.
INSTANTIATE_TEST_SUITE_P(Backends, DbTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         BackendName);

}  // namespace

namespace r5x {
namespace {

// A failed write's line names the byte the file gives and the byte the chip read where it
// failed; the row takes them as they are, and a verify's first difference where the line
// has none of its own.
TEST(ChipRowOfALine, TakesTheFailingBytesOfTheLine) {
  ChipRow row;
  // The line already holds a null failed_at, and `extra` adds a second one with 0010, so the later
  // value must count. It also carries the first difference 0123, 5A, which must give way to the
  // line's own 0010 and 4A.
  ASSERT_EQ(ChipRowFromLine(LogLine("2024-05-01T11:00:00Z", "lpt1", false, 2,
                                    ",\"phase\":\"program\",\"failed_at\":\"0010\","
                                    "\"expected\":\"4A\",\"found\":\"FF\""),
                            row),
            "");
  EXPECT_EQ(row.phase, "program");
  EXPECT_EQ(row.failedAt, "0010");
  EXPECT_EQ(row.expected, "4A");
  EXPECT_EQ(row.found, "FF");
  ChipRow verify;
  // Here failed_at stays null and the line has two first_difference objects. Expecting 12 and not
  // LogLine's 5A shows that the later one is read.
  ASSERT_EQ(ChipRowFromLine(LogLine("2024-05-01T11:00:00Z", "lpt1", false, 2,
                                    ",\"first_difference\":{\"address\":\"0123\","
                                    "\"file\":\"12\",\"chip\":\"FF\"}"),
                            verify),
            "");
  EXPECT_EQ(verify.failedAt, "0123");
  EXPECT_EQ(verify.expected, "12");
  EXPECT_EQ(verify.found, "FF");
}

}  // namespace
}  // namespace r5x
