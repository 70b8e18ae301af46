#pragma once
// The production loop's link to the database (--db): the serial numbers of a series
// (--serial=NAME) drawn there, each settled as the chip ends (`DbSerials`, the loop's
// SerialSource), and every chip's row. One connection, shared by the ports' threads under
// a lock. The first failure is kept: the loop stops after its round, and the chips'
// records stay in --log to be imported later.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "cli/serial_number.h"
#include "database/production_db.h"
#include "production/chip_log.h"
#include "production/serial_source.h"

namespace r5x {

class DbLink {
 public:
  // Opens the target `text` names; with a series `name`, reads the series (its place and size
  // become `serial`) and voids the numbers this bench's dead processes left reserved, telling each
  // in `notes`. nullptr and `error` (the target without a password) when it cannot.
  static std::unique_ptr<DbLink> Open(const std::string& text, const std::string& name,
                                      const std::string& version, SerialNumber& serial,
                                      std::string& notes, std::string& error);

  bool numbered() const { return !series_.empty(); }
  // Draws a number for `station`. nullopt when none was committed: `usedUp` tells
  // whether the series has no number left, else the database failed (error()).
  std::optional<uint64_t> Draw(const std::string& station, bool& usedUp);
  // How a drawn number ended: in a good chip; void when the chip failed after the number
  // may have reached it; returned when it never did.
  void Programmed(uint64_t number) { Settle(number, SerialState::Programmed, ""); }
  void Void(uint64_t number, const std::string& why) { Settle(number, SerialState::Void, why); }
  void Returned(uint64_t number) { Settle(number, SerialState::Returned, ""); }
  // The chip's row: its --log line, with this bench, the series and the version.
  void Record(const ChipRecord& record);

  // The first failure, "" while every write reached the database.
  std::string error() const;

 private:
  DbLink(std::unique_ptr<ProductionDb> db, std::string series, std::string version)
      : db_(std::move(db)), series_(std::move(series)), version_(std::move(version)) {}
  void Settle(uint64_t number, SerialState state, const std::string& why);
  void Keep(const std::string& error);

  mutable std::mutex mutex_;
  std::unique_ptr<ProductionDb> db_;
  std::string series_;
  std::string version_;
  std::string host_ = BenchHost();
  std::string error_;
};

// A series' numbers from the database, by the loop's rules: drawn in a transaction before
// any byte of the number is programmed, then programmed, void or returned there; the log
// (nullptr: none) gets the reserved and returned lines as with the numbers of a batch. A
// failure of the database is kept by the link, and told after the round; the methods
// return only the log's.
class DbSerials final : public SerialSource {
 public:
  DbSerials(DbLink& db, ChipLog* log) : db_(db), log_(log) {}
  Reservation Reserve(const SerialClaim& who, uint64_t& number) override;
  std::string Programmed(const SerialClaim&, uint64_t number) override {
    db_.Programmed(number);
    return "";
  }
  std::string Void(const SerialClaim& who, uint64_t number, const std::string& why) override {
    db_.Void(number, who.port.empty() ? why : who.port + ": " + why);
    return "";
  }
  std::string GiveBack(const SerialClaim& who, uint64_t number) override;
  // Other benches draw from the series too: only the draw knows when it is used up.
  std::optional<uint64_t> LargestOfNext(size_t) const override { return std::nullopt; }

 private:
  DbLink& db_;
  ChipLog* log_;
};

}  // namespace r5x
