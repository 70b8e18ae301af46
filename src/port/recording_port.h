#pragma once
// A recorder between the driver and the real port and clock: every port access and every
// wait is passed on unchanged and logged as one line, "out data 5A", "out control 0B",
// "in status 7F" or "wait 10". Lines go to a stream (a trace file) or to a trace shared
// with the recorders of other ports, and/or are kept in memory (tests); with none, the
// recorder only forwards.

#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "host/delay.h"
#include "port/port_io.h"

namespace r5x {

// One trace file for the recorders of several ports, each on its own thread: a line is
// written whole under the lock, so lines from different ports never mix.
class SharedTrace {
 public:
  // `out` is not owned and must outlive the trace.
  explicit SharedTrace(std::ostream& out) : out_(out) {}
  void WriteLine(const std::string& line);  // the line and its newline, at once
  void Flush();

 private:
  std::mutex mutex_;
  std::ostream& out_;
};

class RecordingPort : public PortIo, public Delay {
 public:
  // `port`, `delay` and `trace` are not owned and must outlive the recorder.
  RecordingPort(PortIo& port, Delay& delay, std::ostream* trace = nullptr)
      : port_(port), delay_(delay), trace_(trace) {}
  // Into a shared trace, each line starting with the port's name: "lpt2 out data 5A".
  RecordingPort(PortIo& port, Delay& delay, SharedTrace& shared, const std::string& name)
      : port_(port), delay_(delay), trace_(nullptr), shared_(&shared), prefix_(name + " ") {}

  void Out(uint16_t address, uint8_t value) override;
  uint8_t In(uint16_t address) override;
  void DelayMs(unsigned ms) override;
  // Not traced: they change no wait.
  void BeginTimedWork() override { delay_.BeginTimedWork(); }
  void EndTimedWork() override { delay_.EndTimedWork(); }

  void SetTrace(std::ostream* trace) { trace_ = trace; }
  void KeepLines(bool keep) { keep_ = keep; }
  const std::vector<std::string>& lines() const { return lines_; }
  void ClearLines() { lines_.clear(); }

 private:
  void Log(const std::string& line);

  PortIo& port_;
  Delay& delay_;
  std::ostream* trace_;
  SharedTrace* shared_ = nullptr;
  std::string prefix_;  // the port's name and a blank, in a shared trace
  bool keep_ = false;
  std::vector<std::string> lines_;
};

// "data", "status" or "control" for a printer-port register address ("reg3" for the
// fourth address of a four-byte block, which the port does not have).
const char* RegisterName(uint16_t address);
// One trace line for a port access: "out data 5A", "in status 7F".
std::string PortLine(bool out, uint16_t address, uint8_t value);

}  // namespace r5x
