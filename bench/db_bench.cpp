// The database work the production loop adds to each chip (draw the number, mark it
// programmed, write the chip's row), median and p99 over 1,000 chips, and serial draws per
// second with nine stations at once: on a SQLite file, and on PostgreSQL over a Unix
// socket (a throwaway cluster, when the server is installed). Prints figures; not a test.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "database/production_db.h"
#include "support/pg_cluster.h"

using namespace r5x;

namespace {
// With 1,000 samples the sorted index for p99 is 1000 * 99 / 100 = 990, so ten samples lie at or
// beyond it; the median is index 500, the upper of the two middle ones.
constexpr int kChips = 1000;
constexpr int kStations = 9;
constexpr int kDrawsPerStation = 300;

double Ms(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

std::string Line(int i) {
  return "{\"time\":\"2024-05-01T10:22:03+02:00\",\"port\":\"lpt1\",\"command\":\"write\","
         "\"chip\":\"AT89C52\",\"result\":\"ok\",\"serial\":" +
         std::to_string(i) + ",\"seconds\":41.250,\"exit_code\":0}";
}

// Adds its own series first, since the loop draws from it by name. A failed step prints a line and
// returns, so no median is drawn from a partial run.
void PerChip(const DatabaseTarget& target, const char* name) {
  std::string error;
  auto db = ProductionDb::Open(target, error);
  if (!db || !db->AddSeries({"chips", 0x1FFC, 4, 1, 1000000, 0}).empty()) {
    std::printf("%s: %s\n", name, error.c_str());
    return;
  }
  std::vector<double> times;
  for (int i = 0; i < kChips; ++i) {
    const auto start = std::chrono::steady_clock::now();
    uint64_t number = 0;
    ChipRow row;
    // The order matters: Draw fills the number that Settle marks, and the parse fills the row that
    // RecordChip writes. An empty string means success, and the first failure skips the rest.
    if (!db->Draw("chips", {"bench", ::getpid(), "lpt1"}, number).empty() ||
        !db->Settle("chips", number, SerialState::Programmed).empty() ||
        !ChipRowFromLine(Line(i), row).empty() || !db->RecordChip(row).empty()) {
      std::printf("%s: a chip's database work failed\n", name);
      return;
    }
    times.push_back(Ms(std::chrono::steady_clock::now() - start));
  }
  std::sort(times.begin(), times.end());
  std::printf("%-28s per chip: median %.2f ms, p99 %.2f ms (%d chips)\n", name,
              times[times.size() / 2], times[times.size() * 99 / 100], kChips);
}

// The inner block closes the set-up connection before any station starts. Each station then opens
// its own inside the timed span, so connecting counts towards the rate.
void Draws(const DatabaseTarget& target, const char* name) {
  {
    std::string error;
    auto db = ProductionDb::Open(target, error);
    if (!db || !db->AddSeries({"draws", 0x1FFC, 4, 1, 1000000, 0}).empty()) return;
  }
  std::vector<std::thread> stations;
  std::vector<int> done(kStations, 0);
  const auto start = std::chrono::steady_clock::now();
  for (int s = 0; s < kStations; ++s) {
    // `s` is copied because the loop goes on changing it; the rest is captured by reference, which
    // holds because the threads are joined before this function returns.
    stations.emplace_back([&, s] {
      std::string error;
      auto db = ProductionDb::Open(target, error);
      for (int i = 0; db && i < kDrawsPerStation; ++i) {
        uint64_t number = 0;
        const Drawer drawer{"bench", ::getpid(), "lpt" + std::to_string(s)};
        if (!db->Draw("draws", drawer, number).empty()) return;
        if (!db->Settle("draws", number, SerialState::Programmed).empty()) return;
        // Each thread writes only its own slot and the sum is taken after the joins, so no lock is
        // needed. A station that stops early keeps the draws it settled.
        ++done[s];
      }
    });
  }
  for (std::thread& station : stations) station.join();
  // For example, 2,700 draws in 4,500 ms give 4.5 s and 600 draws/s.
  const double seconds = Ms(std::chrono::steady_clock::now() - start) / 1000;
  int total = 0;
  for (const int d : done) total += d;
  std::printf("%-28s %d stations: %.0f draws/s (%d draws, each settled)\n", name, kStations,
              total / seconds, total);
}
}  // namespace

int main() {
  // mkdtemp replaces the X's in place, so this must be a writable array.
  char folder[] = "/var/tmp/r5x-db-bench-XXXXXX";
  if (!::mkdtemp(folder)) return 1;
  const std::string file = std::string(folder) + "/line.db";
  PerChip({false, file, file}, "SQLite (file)");
  Draws({false, file, file}, "SQLite (file)");
  PgCluster cluster;
  if (const std::string why = cluster.Start(); why.empty()) {
    PerChip({true, cluster.Uri(), "cluster"}, "PostgreSQL (socket, fsync off)");
    Draws({true, cluster.Uri(), "cluster"}, "PostgreSQL (socket, fsync off)");
  } else {
    std::printf("PostgreSQL: not measured: %s\n", why.c_str());
  }
  std::filesystem::remove_all(folder);
  return 0;
}
