/*
 * Hands out a batch's serial numbers from memory, logging reservations and give-backs if there is
 * a log, and works out where a later run resumes.
 */
#include "production/serial_source.h"

#include <chrono>

#include "production/chip_log.h"

namespace r5x {

std::string AppendSerialLine(ChipLog* log, const char* record, const SerialClaim& who,
                             uint64_t number) {
  // Having no log counts as success, so numbering works without one.
  if (log == nullptr) return "";
  const SerialLine line{
      LogTimeText(std::chrono::system_clock::now()), record, who.port, who.where, who.file, number};
  return log->AppendLine(SerialLineJson(line));
}

Reservation LoggedSerials::Reserve(const SerialClaim& who, uint64_t& number) {
  const uint64_t next = numbers_.Take();
  if (std::string error = AppendSerialLine(log_, "reserved", who, next); !error.empty()) {
    numbers_.GiveBack(next);  // not in the log: not handed out
    return {ReserveFault::NotRecorded, error};
  }
  number = next;
  return {};
}

std::string LoggedSerials::GiveBack(const SerialClaim& who, uint64_t number) {
  // The number is free again even if its log line then fails.
  numbers_.GiveBack(number);
  return AppendSerialLine(log_, "returned", who, number);
}

uint64_t FirstSerialAfterLog(uint64_t first, std::optional<uint64_t> highest, bool fromFirst) {
  // With first 100, a highest of 107 resumes at 108, while 42 lies below the batch and leaves 100.
  if (fromFirst || !highest || *highest < first) return first;
  return *highest + 1;
}

}  // namespace r5x
