#pragma once
// The production database: series of serial numbers drawn by every bench of a line, each
// number in one state, and a row for every chip a job touched. One generator of numbers
// (the series row, locked while a number is drawn) and the (series, number) key mean no
// number is handed out twice, however many benches draw at once.
//
// A number's life: drawn as `reserved` (bench host, process, station, time) before the
// chip is programmed; then `programmed` after a good verify, `void` when the chip failed
// after the number may have reached it, `returned` when it never did: a returned number
// is the next one drawn. A void number is never handed out again.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "database/chip_row.h"
#include "database/sql_connection.h"
#include "database/target.h"

namespace r5x {

struct SeriesSpec {
  std::string name;
  uint32_t address = 0;
  unsigned bytes = 0;
  uint64_t first = 0;
  uint64_t last = 0;
  uint64_t next = 0;  // the smallest number never drawn (read back; not given to AddSeries)
};

// Who draws a number: the bench (host), its process and the station (port).
struct Drawer {
  std::string host;
  int64_t pid = 0;
  std::string station;
};

enum class SerialState { Reserved, Programmed, Void, Returned };
const char* SerialStateName(SerialState state);

struct SerialEntry {
  std::string series;
  uint64_t number = 0;
  SerialState state = SerialState::Reserved;
  Drawer drawer;
  std::string reservedAt;
  std::string changedAt;
  std::string note;
};

// What an import did.
struct ImportCount {
  size_t added = 0;
  size_t known = 0;                  // lines already in the database (a log sent twice)
  size_t settled = 0;                // numbers left reserved that a record settled
  std::vector<std::string> refused;  // "line 3: not a JSON object"
};

class ProductionDb {
 public:
  // Opens the target and brings its schema up to date (to `version`, for tests of the
  // migrations). nullptr and `error` when it cannot; the error names the target without
  // a password.
  static std::unique_ptr<ProductionDb> Open(const DatabaseTarget& target, std::string& error);
  static std::unique_ptr<ProductionDb> Open(std::unique_ptr<SqlConnection> connection,
                                            std::string& error, int version);

  std::string AddSeries(const SeriesSpec& series);
  // Reads a series; `found` false when there is none of that name.
  std::string FindSeries(const std::string& name, SeriesSpec& series, bool& found);

  // Draws the next number of a series in one transaction: a returned number first, else
  // the smallest never drawn. `number` is set only when the draw was committed.
  std::string Draw(const std::string& series, const Drawer& drawer, uint64_t& number);
  // A reserved number becomes programmed, void or returned. Refused when it is not
  // reserved (voided by hand meanwhile, or taken as a dead bench's).
  std::string Settle(const std::string& series, uint64_t number, SerialState state,
                     const std::string& note = "");
  // A drawn number becomes void by hand (a chip scrapped later). `was` tells its state
  // before.
  std::string VoidByHand(const std::string& series, uint64_t number, const std::string& note,
                         SerialState& was);
  // The numbers drawn from a series, in order.
  std::string Serials(const std::string& series, std::vector<SerialEntry>& entries);
  // Voids the numbers this host's processes left reserved when they died (`alive` says
  // whether a process of this host still runs) and lists them.
  std::string VoidDeadReservations(const std::string& host,
                                   const std::function<bool(int64_t)>& alive,
                                   std::vector<SerialEntry>& voided);

  // Adds a chip's row; `added` false when the same line is there already.
  std::string AddChip(const ChipRow& row, bool& added);
  // Adds the row of a chip that just ended: a line the same as one there already is
  // another chip's, and is added as its next copy.
  std::string RecordChip(ChipRow row);
  // The chips from `since` to before `until` (UTC texts; "" for no bound), in time order.
  std::string Chips(const std::string& since, const std::string& until, std::vector<ChipRow>& rows);
  // Each --log line in `lines` as a chip's row. A record whose number its station still
  // holds reserved (the database was lost before the outcome was written) settles it as
  // the record says, and its row gets the drawer's bench and series.
  std::string Import(const std::vector<std::string>& lines, ImportCount& count);

  SqlConnection& connection() { return *db_; }

 private:
  explicit ProductionDb(std::unique_ptr<SqlConnection> db) : db_(std::move(db)) {}
  std::string InTransaction(const std::function<std::string()>& work);
  std::string SettleFromRecord(ChipRow& row, size_t& settled);
  std::unique_ptr<SqlConnection> db_;
};

// A process of this host still runs (kill 0 finds it).
bool ProcessAlive(int64_t pid);
// This bench's host name.
std::string BenchHost();

}  // namespace r5x
