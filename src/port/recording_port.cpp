#include "port/recording_port.h"

#include "host/hex.h"

namespace r5x {

const char* RegisterName(uint16_t address) {
  static constexpr const char* kNames[] = {"data", "status", "control", "reg3"};
  return kNames[address & 3];
}

std::string PortLine(bool out, uint16_t address, uint8_t value) {
  std::string line = out ? "out " : "in ";
  line += RegisterName(address);
  line += ' ';
  AppendHex(line, value, 2);
  return line;
}

void RecordingPort::Out(uint16_t address, uint8_t value) {
  Log(PortLine(true, address, value));
  port_.Out(address, value);
}

uint8_t RecordingPort::In(uint16_t address) {
  const uint8_t value = port_.In(address);
  Log(PortLine(false, address, value));
  return value;
}

void RecordingPort::DelayMs(unsigned ms) {
  Log("wait " + std::to_string(ms));
  delay_.DelayMs(ms);
}

void RecordingPort::Log(const std::string& line) {
  if (trace_ != nullptr) *trace_ << line << '\n';
  if (shared_ != nullptr) shared_->WriteLine(prefix_ + line);
  if (keep_) lines_.push_back(prefix_ + line);
}

void SharedTrace::WriteLine(const std::string& line) {
  std::lock_guard lock(mutex_);
  out_ << line << '\n';
}

void SharedTrace::Flush() {
  std::lock_guard lock(mutex_);
  out_.flush();
}

}  // namespace r5x
