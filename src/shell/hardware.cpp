#include "shell/hardware.h"

#include <cerrno>
#include <cstring>
#include <ostream>

#include "host/process.h"
#include "host/same_file.h"
#include "port/trace_file.h"
#include "sim/sim_image.h"
#include "stack/port_stack.h"

namespace r5x {

struct Hardware::Parts {
  BiosPrinterPorts bios{};
  std::string tracePath;
  std::unique_ptr<TraceFile> traceBuffer;
  std::unique_ptr<std::ostream> traceStream;
  std::vector<std::unique_ptr<StationStack>> stations;  // at least one once opened
  std::unique_ptr<SharedTrace> sharedTrace;             // a gang of more than one port
  bool finished = false;
  bool traceFinished = false;
  std::string finishError;

  StationStack& first() { return *stations.front(); }
  const StationStack& first() const { return *stations.front(); }
};

namespace {
// Made ready without being changed (the file is created or emptied when the trace is first
// written out) and without waiting: a FIFO that nothing reads is refused instead of
// blocking the start.
bool OpenTraceFile(Hardware::Parts& parts, const std::string& path, StartFailure& failure) {
  auto trace = std::make_unique<TraceFile>();
  if (!trace->Open(path)) {
    const std::string reason =
        errno == ENXIO ? "a FIFO that nothing reads from" : std::strerror(errno);
    failure = {FailureKind::File, "cannot create the trace file " + path + ": " + reason};
    return false;
  }
  parts.tracePath = path;
  parts.traceBuffer = std::move(trace);
  parts.traceStream = std::make_unique<std::ostream>(parts.traceBuffer.get());
  return true;
}

// A trace written into a file the run reads or writes would destroy it: the chip image or
// its lock file (what the chip holds), the job's firmware, its output, its log.
bool TraceOverAJobFile(const HardwareOptions& options, StartFailure& failure) {
  if (options.tracePath.empty()) return false;
  std::vector<HardwareOptions::JobFile> files;
  for (const std::string& image : BoardImages(options)) {
    if (image.empty()) continue;
    files.push_back({image, "the chip image"});
    files.push_back({ImageLockPath(image), "the lock file"});
  }
  files.insert(files.end(), options.jobFiles.begin(), options.jobFiles.end());
  for (const HardwareOptions::JobFile& file : files) {
    if (file.path.empty() || !SameFile(options.tracePath, file.path)) continue;
    failure = {FailureKind::File, "cannot write the trace to " + options.tracePath + ": it is " +
                                      file.role + " " + file.path};
    return true;
  }
  return false;
}

// The title line lists LPT1..LPT3: the slots of the one station (the one bus holds slot i
// at LPT i + 1), or each station's own slot in a gang.
void ListPorts(Hardware::Parts& parts) {
  if (parts.stations.size() == 1) {
    const auto& slots = parts.first().slots;
    for (size_t i = 0; i < slots.size(); ++i) {
      parts.bios.base[i] = slots[i].base;
      parts.bios.description[i] = slots[i].description;
    }
    return;
  }
  for (size_t i = 0; i < parts.stations.size(); ++i) {
    parts.bios.base[i] = parts.stations[i]->base;
    parts.bios.description[i] = parts.stations[i]->description();
  }
}
}  // namespace

std::unique_ptr<Hardware> OpenHardware(const HardwareOptions& options, StartFailure& failure,
                                       HardwareLayout layout) {
  failure = {};
  if (TraceOverAJobFile(options, failure)) return nullptr;
  auto parts = std::make_unique<Hardware::Parts>();
  if (!BuildStations(options, layout, parts->stations, failure)) return nullptr;
  ListPorts(*parts);
  if (!options.tracePath.empty()) {
    if (!OpenTraceFile(*parts, options.tracePath, failure)) return nullptr;
    RecordStations(parts->stations, *parts->traceStream, parts->sharedTrace);
  }
  return std::unique_ptr<Hardware>(new Hardware(std::move(parts)));
}

Hardware::Hardware(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}

Hardware::~Hardware() { Finish(); }

PortIo& Hardware::port() { return parts_->first().port(); }
Delay& Hardware::delay() { return parts_->first().delay(); }
const BiosPrinterPorts& Hardware::bios() const { return parts_->bios; }
bool Hardware::simulated() const { return parts_->first().board() != nullptr; }
std::string Hardware::where() const { return parts_->first().where(); }
size_t Hardware::gangSize() const { return parts_->stations.size(); }

Station Hardware::gangPort(size_t index) { return parts_->stations.at(index)->Drives(traceFile()); }

namespace {
void AddError(Hardware::Parts& parts, const std::string& line) {
  parts.finishError += (parts.finishError.empty() ? "" : "\n") + line;
}

// Where the adapter is idle. A stop that comes while the trace waits for its reader is
// taken from here; the stop's own write-out gives the reader only a moment.
void WriteOutTrace(Hardware::Parts& parts) {
  if (!parts.traceBuffer || parts.traceFinished) return;
  // Under the gang's lock: a port's thread may be in the middle of a line.
  if (parts.sharedTrace) {
    parts.sharedTrace->Flush();
  } else {
    parts.traceBuffer->Flush();
  }
  if (!Exiting()) StopIfRequested();
}

// At the end of the run (the ports' threads are over) the trace is written out to its
// end, or given up once its reader stops taking it; on the way out of a stop, where a
// port's thread may still be in a line, as a stop writes it out.
void FinishTrace(Hardware::Parts& parts) {
  if (!parts.traceBuffer || parts.traceFinished) return;
  if (Exiting()) {
    WriteOutTrace(parts);
  } else {
    parts.traceBuffer->FlushToEnd();
    StopIfRequested();
  }
  parts.traceFinished = true;
  const std::string& error = parts.traceBuffer->error();
  if (!error.empty())
    AddError(parts, "cannot write the trace file " + parts.tracePath + ": " + error);
}
}  // namespace

std::string Hardware::Finish() {
  Parts& parts = *parts_;
  if (parts.finished) {
    FinishTrace(parts);  // a stop that came while the first call waited for the reader
    return parts.finishError;
  }
  parts.finished = true;
  std::string& error = parts.finishError;
  const auto add = [&error](const std::string& line) {
    error += (error.empty() ? "" : "\n") + line;
  };
  for (auto& station : parts.stations) {
    for (OpenedSlot& slot : station->slots) {
      if (!slot.image) continue;
      const ImageResult saved = slot.image->WriteAll();
      if (!saved.ok) add("cannot write the chip image back: " + saved.message);
    }
  }
  FinishTrace(parts);
  return error;
}

std::string Hardware::Settle(size_t index) {
  Parts& parts = *parts_;
  std::string error;
  const auto add = [&error](const std::string& line) {
    error += (error.empty() ? "" : "\n") + line;
  };
  for (OpenedSlot& slot : parts.stations.at(index)->slots) {
    if (!slot.image) continue;
    const ImageResult saved = slot.image->WriteAll();
    if (!saved.ok) add("cannot write the chip image back: " + saved.message);
  }
  WriteOutTrace(parts);
  if (parts.traceBuffer && !parts.traceBuffer->error().empty()) {
    add("cannot write the trace file " + parts.tracePath + ": " + parts.traceBuffer->error());
  }
  return error;
}

void Hardware::FlushTrace() { WriteOutTrace(*parts_); }

void Hardware::WriteOutTraceNow() {
  if (parts_->traceBuffer && !parts_->traceFinished) parts_->traceBuffer->WriteOutNow();
}

void Hardware::DropTrace() {
  if (parts_->traceBuffer) parts_->traceBuffer->Drop();
}

void Hardware::DiscardNewImages() {
  for (auto& station : parts_->stations) {
    for (OpenedSlot& slot : station->slots) {
      if (slot.image) slot.image->DiscardIfNew();
    }
  }
}

PortIo& Hardware::plainPort() { return parts_->first().bus; }
TraceFile* Hardware::traceFile() { return parts_->traceBuffer.get(); }

}  // namespace r5x
