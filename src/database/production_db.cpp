/*
 * Keeps the production records: series of serial numbers, what became of each drawn number, and
 * one row per chip. Draw reserves a number, and Settle later makes it programmed, void or
 * returned; returned numbers are drawn again before new ones. Chips enter through RecordChip as
 * they are made or through Import from a log, and both rely on the line's hash to tell records
 * apart. Methods return "" or an error text, and those whose steps must hold together run them in
 * InTransaction.
 */
#include "database/production_db.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <map>

#include "database/schema.h"

namespace r5x {

namespace {
std::string Of(const std::optional<std::string>& value) { return value.value_or(""); }

// Columns arrive as text whatever their SQL type; NULL counts as 0, so where the difference
// matters the caller tests the column first.
int64_t NumberOf(const std::optional<std::string>& value) { return value ? std::stoll(*value) : 0; }

// The counterpart of Of: "" is stored as NULL and read back as "".
SqlValue TextOrNull(const std::string& text) { return text.empty() ? SqlValue{} : SqlValue{text}; }

// The seconds as the C locale writes them, whatever the process' locale.
std::string SecondsText(double seconds) {
  char text[32];
  // to_chars writes the shortest text that reads back as the same double, such as "12.5"; 32
  // characters hold any of them.
  const auto [end, error] = std::to_chars(text, text + sizeof text, seconds);
  return error == std::errc() ? std::string(text, end) : "0";
}

// Compares with SerialStateName so that the words are spelled in one place. A new state has to
// join this list, or rows holding it read back as reserved.
std::optional<SerialState> StateNamed(const std::string& name) {
  for (const SerialState state :
       {SerialState::Reserved, SerialState::Programmed, SerialState::Void, SerialState::Returned}) {
    if (name == SerialStateName(state)) return state;
  }
  return std::nullopt;
}

// EntryOf reads these columns by position, so the two must change together. The closing space lets
// callers append their WHERE.
constexpr const char* kSerialColumns =
    "SELECT series, number, state, host, pid, station, reserved_at, changed_at, note "
    "FROM serials ";

SerialEntry EntryOf(const SqlRow& row) {
  SerialEntry entry;
  entry.series = Of(row[0]);
  entry.number = static_cast<uint64_t>(NumberOf(row[1]));
  // An unknown word counts as reserved, a state from which Draw does not hand the number out.
  entry.state = StateNamed(Of(row[2])).value_or(SerialState::Reserved);
  entry.drawer = {Of(row[3]), NumberOf(row[4]), Of(row[5])};
  entry.reservedAt = Of(row[6]);
  entry.changedAt = Of(row[7]);
  entry.note = Of(row[8]);
  return entry;
}

// The order is ChipOf's index order. It differs from the INSERT in AddChip, which begins with
// line_sha256.
constexpr const char* kChipColumns =
    "SELECT time, time_utc, command, station, host, place, file, sha256, chip, signature, "
    "address_range, bytes, serial, series, result, phase, failed_at, expected, found, seconds, "
    "exit_code, message, version, line, line_sha256 FROM chips ";

ChipRow ChipOf(const SqlRow& r) {
  ChipRow row;
  row.time = Of(r[0]);
  row.timeUtc = Of(r[1]);
  row.command = Of(r[2]);
  row.station = Of(r[3]);
  row.host = Of(r[4]);
  row.place = Of(r[5]);
  row.file = Of(r[6]);
  row.sha256 = Of(r[7]);
  row.chip = Of(r[8]);
  row.signature = Of(r[9]);
  row.range = Of(r[10]);
  row.bytes = NumberOf(r[11]);
  // NULL leaves the optional empty, so a chip without a serial does not read back as serial 0.
  if (r[12]) row.serial = NumberOf(r[12]);
  row.series = Of(r[13]);
  row.result = Of(r[14]);
  row.phase = Of(r[15]);
  row.failedAt = Of(r[16]);
  row.expected = Of(r[17]);
  row.found = Of(r[18]);
  row.seconds = r[19] ? std::stod(*r[19]) : 0;
  row.exitCode = NumberOf(r[20]);
  row.message = Of(r[21]);
  row.version = Of(r[22]);
  row.line = Of(r[23]);
  row.lineSha256 = Of(r[24]);
  return row;
}
}  // namespace

// These words are stored in the table, and 'reserved', 'returned' and 'void' also stand literally
// in the SQL below: changing one here alone would part the code from its data.
const char* SerialStateName(SerialState state) {
  switch (state) {
    case SerialState::Reserved:
      return "reserved";
    case SerialState::Programmed:
      return "programmed";
    case SerialState::Void:
      return "void";
    case SerialState::Returned:
      return "returned";
  }
  return "reserved";
}

bool ProcessAlive(int64_t pid) {
  // kill takes 0 and negative numbers as process groups, and a pid beyond INT_MAX would be cut to
  // another number by the cast.
  if (pid <= 0 || pid > INT_MAX) return false;
  // Signal 0 delivers nothing and only checks that the process exists. EPERM means that it does,
  // but belongs to another user.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::string BenchHost() {
  char name[256] = {};
  // The last byte is held back and stays 0, since a name that is cut off may come without its
  // terminator.
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == 0) return "localhost";
  return name;
}

std::unique_ptr<ProductionDb> ProductionDb::Open(const DatabaseTarget& target, std::string& error) {
  std::unique_ptr<SqlConnection> connection =
      target.postgres ? OpenPostgres(target.location, target.shown, error)
                      : OpenSqlite(target.location, error);
  if (!connection) return nullptr;
  return Open(std::move(connection), error, CurrentSchemaVersion());
}

// The schema is brought to `version` before any object exists, so every method can count on its
// tables. On failure the connection is closed with the parameter that owns it.
std::unique_ptr<ProductionDb> ProductionDb::Open(std::unique_ptr<SqlConnection> connection,
                                                 std::string& error, int version) {
  if (std::string failed = MigrateSchema(*connection, version); !failed.empty()) {
    error = "cannot use the database " + failed;
    return nullptr;
  }
  return std::unique_ptr<ProductionDb>(new ProductionDb(std::move(connection)));
}

// Commits only when `work` returns "". A failure of the work or of the commit rolls back, and that
// first error is the one returned; the rollback's own outcome is not reported. `work` must not
// call a method that begins a transaction itself.
std::string ProductionDb::InTransaction(const std::function<std::string()>& work) {
  if (std::string error = db_->Begin(); !error.empty()) return error;
  std::string error = work();
  if (error.empty()) error = db_->Commit();
  if (!error.empty()) db_->Rollback();
  return error;
}

std::string ProductionDb::AddSeries(const SeriesSpec& s) {
  if (s.name.empty()) return "a series needs a name";
  // Both ends belong to the series, so first == last is a series of one number.
  if (s.first > s.last) return "the series' first number is beyond its last";
  bool found = false;
  SeriesSpec existing;
  if (std::string error = FindSeries(s.name, existing, found); !error.empty()) return error;
  if (found) return "there is a series " + s.name + " already";
  // $4 appears twice: the next number to draw starts out as the first.
  return db_->Run(
      "INSERT INTO series (name, address, bytes, first_number, last_number, next_number, "
      "created) VALUES ($1, $2, $3, $4, $5, $4, $6)",
      {s.name, int64_t{s.address}, int64_t{s.bytes}, static_cast<int64_t>(s.first),
       static_cast<int64_t>(s.last), UtcNowText()});
}

// A missing name is no error: the result is "", `found` is false and `series` is left as it was.
std::string ProductionDb::FindSeries(const std::string& name, SeriesSpec& series, bool& found) {
  SqlRows rows;
  if (std::string error = db_->Run(
          "SELECT name, address, bytes, first_number, last_number, next_number FROM series "
          "WHERE name = $1",
          {name}, &rows);
      !error.empty()) {
    return error;
  }
  found = !rows.empty();
  if (!found) return {};
  const SqlRow& r = rows[0];
  series = {Of(r[0]),
            static_cast<uint32_t>(NumberOf(r[1])),
            static_cast<unsigned>(NumberOf(r[2])),
            static_cast<uint64_t>(NumberOf(r[3])),
            static_cast<uint64_t>(NumberOf(r[4])),
            static_cast<uint64_t>(NumberOf(r[5]))};
  return {};
}

// Takes the lowest returned number if there is one, else the series' next. Either way the number
// ends up reserved in the drawer's name, by which VoidDeadReservations can later tell whether its
// process still runs.
std::string ProductionDb::Draw(const std::string& series, const Drawer& drawer, uint64_t& number) {
  uint64_t drawn = 0;
  const std::string now = UtcNowText();
  std::string error = InTransaction([&]() -> std::string {
    // The series row is the one generator: updating it first holds every other drawer
    // of the series until this transaction ends.
    SqlRows counter;
    // One statement both locks the row and reads the counters, which therefore cannot change
    // before they are used. No row back means that there is no such series.
    std::string failed = db_->Run(
        "UPDATE series SET draws = draws + 1 WHERE name = $1 RETURNING next_number, last_number",
        {series}, &counter);
    if (!failed.empty()) return failed;
    if (counter.empty()) return "there is no series " + series + " (r5x db series add)";
    SqlRows returned;
    // MIN over no rows still gives one row, holding NULL, so the value is tested below and not
    // just the row count.
    failed = db_->Run("SELECT MIN(number) FROM serials WHERE series = $1 AND state = 'returned'",
                      {series}, &returned);
    if (!failed.empty()) return failed;
    // The values stand in the order $1 to $6 that both statements below share; the 0 is a place
    // for the number, filled in once it is known.
    const std::vector<SqlValue> who{series,     int64_t{0},     drawer.host,
                                    drawer.pid, drawer.station, now};
    if (!returned.empty() && returned[0][0]) {
      drawn = static_cast<uint64_t>(std::stoll(*returned[0][0]));
      std::vector<SqlValue> values = who;
      values[1] = static_cast<int64_t>(drawn);
      // A returned number already has its row, so it is updated in place, the old note is cleared
      // and next_number stays as it is.
      return db_->Run(
          "UPDATE serials SET state = 'reserved', host = $3, pid = $4, station = $5, "
          "reserved_at = $6, changed_at = $6, note = NULL WHERE series = $1 AND number = $2",
          values);
    }
    const int64_t next = NumberOf(counter[0][0]);
    const int64_t last = NumberOf(counter[0][1]);
    // With last = 3, the third draw leaves next_number at 4 and the fourth ends here, its change
    // to `draws` rolled back. Returned numbers were tried first, so a used-up series can still
    // give those.
    if (next > last)
      return "the numbers of series " + series + " are used up (the last is " +
             std::to_string(last) + ")";
    drawn = static_cast<uint64_t>(next);
    // Raised in the same transaction as the insert below: if either fails, neither stays, and no
    // number is skipped or given twice.
    failed = db_->Run("UPDATE series SET next_number = next_number + 1 WHERE name = $1", {series});
    if (!failed.empty()) return failed;
    std::vector<SqlValue> values = who;
    values[1] = next;
    return db_->Run(
        "INSERT INTO serials (series, number, state, host, pid, station, reserved_at, "
        "changed_at) VALUES ($1, $2, 'reserved', $3, $4, $5, $6, $6)",
        values);
  });
  // Set only after the commit, so the caller never holds a number whose reservation was rolled
  // back.
  if (error.empty()) number = drawn;
  return error;
}

// The condition on 'reserved' makes this a one-way step: of two processes settling the same
// number, one succeeds and the other learns of it through the count.
std::string ProductionDb::Settle(const std::string& series, uint64_t number, SerialState state,
                                 const std::string& note) {
  std::string error = db_->Run(
      "UPDATE serials SET state = $3, changed_at = $4, note = $5 "
      "WHERE series = $1 AND number = $2 AND state = 'reserved'",
      {series, static_cast<int64_t>(number), std::string(SerialStateName(state)), UtcNowText(),
       TextOrNull(note)});
  // The update finding no row is no SQL error, so the count has to be checked. It must be read
  // before another statement replaces it.
  if (error.empty() && db_->Changed() != 1) {
    error = "serial number " + std::to_string(number) + " of series " + series +
            " is no longer reserved (voided meanwhile?)";
  }
  return error;
}

// Unlike Settle this voids a number in any state, even a programmed one, and gives the former
// state in `was`. Reading and updating share a transaction.
std::string ProductionDb::VoidByHand(const std::string& series, uint64_t number,
                                     const std::string& note, SerialState& was) {
  return InTransaction([&]() -> std::string {
    SqlRows rows;
    std::string error = db_->Run(std::string(kSerialColumns) + "WHERE series = $1 AND number = $2",
                                 {series, static_cast<int64_t>(number)}, &rows);
    if (!error.empty()) return error;
    if (rows.empty()) {
      return "serial number " + std::to_string(number) + " of series " + series +
             " was never drawn: nothing to void";
    }
    was = EntryOf(rows[0]).state;
    return db_->Run(
        "UPDATE serials SET state = 'void', changed_at = $3, note = $4 "
        "WHERE series = $1 AND number = $2",
        {series, static_cast<int64_t>(number), UtcNowText(), TextOrNull(note)});
  });
}

std::string ProductionDb::Serials(const std::string& series, std::vector<SerialEntry>& entries) {
  SqlRows rows;
  if (std::string error = db_->Run(
          std::string(kSerialColumns) + "WHERE series = $1 ORDER BY number", {series}, &rows);
      !error.empty()) {
    return error;
  }
  for (const SqlRow& row : rows) entries.push_back(EntryOf(row));
  return {};
}

// Looks only at this host's reservations, as a pid means nothing on another machine. Each number
// is settled by its own statement, so those voided before a later failure stay void.
std::string ProductionDb::VoidDeadReservations(const std::string& host,
                                               const std::function<bool(int64_t)>& alive,
                                               std::vector<SerialEntry>& voided) {
  SqlRows rows;
  if (std::string error =
          db_->Run(std::string(kSerialColumns) + "WHERE host = $1 AND state = 'reserved' "
                                                 "ORDER BY series, number",
                   {host}, &rows);
      !error.empty()) {
    return error;
  }
  for (const SqlRow& row : rows) {
    SerialEntry entry = EntryOf(row);
    if (alive(entry.drawer.pid)) continue;
    // Reserved by a process that died: it may be in a chip, so it is never handed out.
    const std::string note =
        "left reserved by process " + std::to_string(entry.drawer.pid) + ", which stopped";
    // Settle checks the state again, so a number settled since the query above is left alone and
    // not listed in `voided`.
    if (std::string error = Settle(entry.series, entry.number, SerialState::Void, note);
        !error.empty()) {
      continue;  // another bench of this host voided it first
    }
    entry.note = note;
    voided.push_back(entry);
  }
  return {};
}

// A line hash that is already stored is no error: the insert does nothing, the count is 0 and
// `added` is false. What that means is up to the caller: Import counts the line as known,
// RecordChip tries another key.
std::string ProductionDb::AddChip(const ChipRow& r, bool& added) {
  std::string error = db_->Run(
      "INSERT INTO chips (line_sha256, time, time_utc, command, station, host, place, file, "
      "sha256, chip, signature, address_range, bytes, serial, series, result, phase, failed_at, "
      "expected, found, seconds, exit_code, message, version, line) VALUES ($1, $2, $3, $4, $5, "
      "$6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16, $17, $18, $19, $20, $21, $22, $23, "
      "$24, $25) ON CONFLICT (line_sha256) DO NOTHING",
      {r.lineSha256,
       r.time,
       r.timeUtc,
       TextOrNull(r.command),
       TextOrNull(r.station),
       TextOrNull(r.host),
       TextOrNull(r.place),
       TextOrNull(r.file),
       TextOrNull(r.sha256),
       TextOrNull(r.chip),
       TextOrNull(r.signature),
       TextOrNull(r.range),
       r.bytes,
       r.serial ? SqlValue{*r.serial} : SqlValue{},
       TextOrNull(r.series),
       r.result,
       TextOrNull(r.phase),
       TextOrNull(r.failedAt),
       TextOrNull(r.expected),
       TextOrNull(r.found),
       SecondsText(r.seconds),
       r.exitCode,
       TextOrNull(r.message),
       TextOrNull(r.version),
       r.line});
  added = error.empty() && db_->Changed() == 1;
  return error;
}

// A chip recorded here is always a new one, even if its line equals an earlier one. The keys tried
// are the hash, then hash#1, hash#2 and so on, until one is free or the database reports an error.
std::string ProductionDb::RecordChip(ChipRow row) {
  const std::string line = row.lineSha256;
  for (size_t copy = 0;; ++copy) {
    // Built from the saved hash each time; appending to the row's own key would give "#1#2".
    if (copy > 0) row.lineSha256 = line + "#" + std::to_string(copy);
    bool added = false;
    if (std::string error = AddChip(row, added); !error.empty() || added) return error;
  }
}

// `since` is included and `until` is not, so 2024-05-01T00:00:00Z to 2024-05-02T00:00:00Z is
// exactly one day; "" leaves that end open. Comparing text works because the times share one fixed
// form. The casts give the parameters a type where the comparison with '' alone would not, and id
// orders chips of the same second.
std::string ProductionDb::Chips(const std::string& since, const std::string& until,
                                std::vector<ChipRow>& rows) {
  SqlRows found;
  if (std::string error =
          db_->Run(std::string(kChipColumns) + "WHERE (CAST($1 AS TEXT) = '' OR time_utc >= $1) "
                                               "AND (CAST($2 AS TEXT) = '' OR time_utc < $2) "
                                               "ORDER BY time_utc, id",
                   {since, until}, &found);
      !error.empty()) {
    return error;
  }
  for (const SqlRow& row : found) rows.push_back(ChipOf(row));
  return {};
}

// Settles a number whose reservation is still open although the log tells its outcome. When the
// same log is imported again the number is no longer reserved, no row matches, and nothing
// happens.
std::string ProductionDb::SettleFromRecord(ChipRow& row, size_t& settled) {
  const std::string& state = row.serialState;
  if (!row.serialNumber || (state != "programmed" && state != "void" && state != "returned")) {
    return {};
  }
  SqlRows rows;
  if (std::string error = db_->Run(
          std::string(kSerialColumns) + "WHERE number = $1 AND station = $2 AND state = 'reserved'",
          {*row.serialNumber, row.station}, &rows);
      !error.empty()) {
    return error;
  }
  // Two series with the same number reserved on a station of that name: the record does
  // not tell which it is, so both stay for the dead bench's voiding.
  if (rows.size() != 1) return {};
  const SerialEntry entry = EntryOf(rows[0]);
  const SerialState outcome = state == "programmed" ? SerialState::Programmed
                              : state == "void"     ? SerialState::Void
                                                    : SerialState::Returned;
  if (std::string error =
          Settle(entry.series, entry.number, outcome, "settled by the imported --log record");
      !error.empty()) {
    return error;
  }
  ++settled;
  // Only gaps are filled: what the line itself says of host and series stands.
  if (row.host.empty()) row.host = entry.drawer.host;
  if (row.series.empty()) row.series = entry.series;
  return {};
}

// A line that cannot be read is noted in `refused` and skipped, but a database error undoes the
// whole import. The counts are raised along the way, so they hold only when "" is returned.
std::string ProductionDb::Import(const std::vector<std::string>& lines, ImportCount& count) {
  return InTransaction([&]() -> std::string {
    std::map<std::string, size_t> copies;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].empty()) continue;
      if (IsSerialLine(lines[i])) continue;  // the log's own numbering, not a chip
      ChipRow row;
      if (std::string wrong = ChipRowFromLine(lines[i], row); !wrong.empty()) {
        // Counts from 1 and includes the blank and skipped lines, so the number matches the log as
        // an editor shows it.
        count.refused.push_back("line " + std::to_string(i + 1) + ": " + wrong);
        continue;
      }
      // Two chips may leave the same line (failed alike in one second): the n-th copy of
      // a line is a record of its own, and the same log imported again adds nothing.
      const size_t copy = copies[row.lineSha256]++;
      // Three equal lines get the keys hash, hash#1 and hash#2, the same that RecordChip gives, so
      // chips it recorded are recognised in their log.
      if (copy > 0) row.lineSha256.append("#").append(std::to_string(copy));
      // Has to come before AddChip, because it may fill in the host and series that are stored
      // with the chip.
      if (std::string error = SettleFromRecord(row, count.settled); !error.empty()) return error;
      bool added = false;
      if (std::string error = AddChip(row, added); !error.empty()) return error;
      ++(added ? count.added : count.known);
    }
    return std::string();
  });
}

}  // namespace r5x
