/*
 * Shares one database connection among the ports' threads to draw and settle serial numbers and
 * store the chips' rows. Draw, Settle and Record take mutex_ and leave the database alone once
 * error_ is set, so nothing more is written after the first failure. DbSerials adds the log lines:
 * Reserve draws in the database first and hands the number out only after its reserved line has
 * been dealt with.
 */
#include "production/db_link.h"

#include <unistd.h>

namespace r5x {

std::unique_ptr<DbLink> DbLink::Open(const std::string& text, const std::string& name,
                                     const std::string& version, SerialNumber& serial,
                                     std::string& notes, std::string& error) {
  DatabaseTarget target;
  if (error = ParseDatabaseTarget(text, target); !error.empty()) return nullptr;
  std::unique_ptr<ProductionDb> db = ProductionDb::Open(target, error);
  if (!db) return nullptr;
  if (!name.empty()) {
    SeriesSpec spec;
    bool found = false;
    if (error = db->FindSeries(name, spec, found); !error.empty()) return nullptr;
    if (!found) {
      error = "there is no series " + name + " in the database " + target.shown +
              " (r5x db series add)";
      return nullptr;
    }
    serial = {spec.address, spec.bytes, spec.next};
    std::vector<SerialEntry> voided;
    // Done before this process draws anything. It is limited to this host because a process id can
    // be checked only on its own machine.
    if (error = db->VoidDeadReservations(BenchHost(), ProcessAlive, voided); !error.empty()) {
      return nullptr;
    }
    for (const SerialEntry& entry : voided) {
      notes += "r5x: serial number " + std::to_string(entry.number) + " of series " + entry.series +
               " was left reserved by process " + std::to_string(entry.drawer.pid) +
               (entry.drawer.station.empty() ? "" : " (" + entry.drawer.station + ")") +
               " of this bench, which stopped; it may be in a chip, so it is void now\n";
    }
  }
  return std::unique_ptr<DbLink>(new DbLink(std::move(db), name, version));
}

std::optional<uint64_t> DbLink::Draw(const std::string& station, bool& usedUp) {
  std::lock_guard lock(mutex_);
  usedUp = false;
  if (!error_.empty()) return std::nullopt;
  uint64_t number = 0;
  const std::string error = db_->Draw(series_, {host_, ::getpid(), station}, number);
  if (error.empty()) return number;
  // Told from the text alone: without "used up" in the message, the end of a series would count as
  // a database failure. It is not kept in error_, so other ports can still settle and record their
  // chips.
  usedUp = error.find("used up") != std::string::npos;
  if (!usedUp) error_ = error;
  return std::nullopt;
}

void DbLink::Settle(uint64_t number, SerialState state, const std::string& why) {
  std::lock_guard lock(mutex_);
  if (error_.empty()) Keep(db_->Settle(series_, number, state, why));
}

void DbLink::Record(const ChipRecord& record) {
  ChipRow row;
  const std::string line = ChipRecordJson(record);
  std::lock_guard lock(mutex_);
  if (!error_.empty()) return;
  // The row is read from the same JSON text the log gets, so the two agree.
  if (std::string wrong = ChipRowFromLine(line, row); !wrong.empty()) {
    error_ = "a chip's record could not be read back: " + wrong;
    return;
  }
  row.host = host_;
  row.version = version_;
  if (record.serial) row.series = series_;
  Keep(db_->RecordChip(row));
}

// Call it with mutex_ held; locking here would deadlock, as std::mutex is not recursive. Later
// errors are dropped.
void DbLink::Keep(const std::string& error) {
  if (error_.empty()) error_ = error;
}

std::string DbLink::error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

Reservation DbSerials::Reserve(const SerialClaim& who, uint64_t& number) {
  bool usedUp = false;
  const std::optional<uint64_t> drawn = db_.Draw(who.port, usedUp);
  if (!drawn && usedUp) return {ReserveFault::UsedUp, "the series' serial numbers are used up"};
  if (!drawn) return {ReserveFault::StoreLost, db_.error()};
  if (std::string error = AppendSerialLine(log_, "reserved", who, *drawn); !error.empty()) {
    db_.Returned(*drawn);  // not in the log: not programmed, drawn again
    return {ReserveFault::NotRecorded, error};
  }
  number = *drawn;
  return {};
}

std::string DbSerials::GiveBack(const SerialClaim& who, uint64_t number) {
  db_.Returned(number);
  return AppendSerialLine(log_, "returned", who, number);
}

}  // namespace r5x
