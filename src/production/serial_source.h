#pragma once
// Where the production loop's serial numbers come from, and what became of each. A number
// is reserved before it is programmed into a chip; then the chip holds it, verified
// (programmed), or it may be in a chip that failed or was stopped (void: never handed out
// again), or it never reached a chip (given back: the next chip takes it). A store of
// numbers shared by several benches plugs in here; the one built in keeps the batch's
// numbers in memory and writes the reservations and give-backs to the log, whose chip
// records carry the rest; a database's series (`DbSerials`, src/production/db_link.h) draws and
// settles them there, with the same lines in the log.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "cli/serial_number.h"

namespace r5x {

class ChipLog;

// Who takes a number: the port, what it runs on, and the firmware file.
struct SerialClaim {
  std::string port;
  std::string where;
  std::string file;
};

// Why a number could not be reserved: its record could not be written (the log), the
// numbers are used up, or the store of numbers was lost (the database).
enum class ReserveFault { None, NotRecorded, UsedUp, StoreLost };

struct Reservation {
  ReserveFault fault = ReserveFault::None;
  std::string error;  // "" when the number was reserved
  bool Ok() const { return fault == ReserveFault::None; }
};

class SerialSource {
 public:
  virtual ~SerialSource() = default;
  // The next number for `who`'s chip, recorded as reserved before anything of it is
  // programmed. Unless Ok, no number was taken.
  virtual Reservation Reserve(const SerialClaim& who, uint64_t& number) = 0;
  // Each of these returns "" or why its line could not be written to the log; a store
  // that keeps the numbers elsewhere tells its own failures (DbLink::error).
  // The chip holds `number`, verified.
  virtual std::string Programmed(const SerialClaim& who, uint64_t number) = 0;
  // `number` may be in a chip that failed or was stopped (`why`): it is never handed out
  // again.
  virtual std::string Void(const SerialClaim& who, uint64_t number, const std::string& why) = 0;
  // `number` never reached a chip: the next reservation takes it (the smallest first).
  virtual std::string GiveBack(const SerialClaim& who, uint64_t number) = 0;
  // The largest of the numbers the next `count` reservations would take (count >= 1);
  // nullopt when it cannot be known beforehand (a store shared with other benches, which
  // tells at Reserve when its numbers are used up).
  virtual std::optional<uint64_t> LargestOfNext(size_t count) const = 0;
};

// The log's reserved and returned lines of a number, shared by every source.
std::string AppendSerialLine(ChipLog* log, const char* record, const SerialClaim& who,
                             uint64_t number);

// The numbers of one run, from `first` on, with the reservations and give-backs appended
// to `log` (nullptr: none) as lines of their own.
class LoggedSerials final : public SerialSource {
 public:
  LoggedSerials(uint64_t first, ChipLog* log) : numbers_(first), log_(log) {}
  Reservation Reserve(const SerialClaim& who, uint64_t& number) override;
  std::string Programmed(const SerialClaim&, uint64_t) override { return ""; }
  std::string Void(const SerialClaim&, uint64_t, const std::string&) override { return ""; }
  std::string GiveBack(const SerialClaim& who, uint64_t number) override;
  std::optional<uint64_t> LargestOfNext(size_t count) const override {
    return numbers_.LargestOfNext(count);
  }

 private:
  SerialNumbers numbers_;
  ChipLog* log_;
};

// Where a run with --serial and --log starts: after the highest number the log already
// names (`highest`), unless FIRST is above it or `fromFirst` (--no-resume) says FIRST.
uint64_t FirstSerialAfterLog(uint64_t first, std::optional<uint64_t> highest, bool fromFirst);

}  // namespace r5x
