#include "cli/serial_source.h"

#include <chrono>

#include "cli/chip_log.h"

namespace r5x {

std::string LoggedSerials::Append(const char* record, const SerialClaim& who, uint64_t number) {
  if (log_ == nullptr) return "";
  const SerialLine line{
      LogTimeText(std::chrono::system_clock::now()), record, who.port, who.where, who.file, number};
  return log_->AppendLine(SerialLineJson(line));
}

std::string LoggedSerials::Reserve(const SerialClaim& who, uint64_t& number) {
  const uint64_t next = numbers_.Take();
  if (std::string error = Append("reserved", who, next); !error.empty()) {
    numbers_.GiveBack(next);  // not in the log: not handed out
    return error;
  }
  number = next;
  return "";
}

std::string LoggedSerials::GiveBack(const SerialClaim& who, uint64_t number) {
  numbers_.GiveBack(number);
  return Append("returned", who, number);
}

uint64_t FirstSerialAfterLog(uint64_t first, std::optional<uint64_t> highest, bool fromFirst) {
  if (fromFirst || !highest || *highest < first) return first;
  return *highest + 1;
}

}  // namespace r5x
