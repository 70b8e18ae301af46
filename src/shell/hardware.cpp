#include "shell/hardware.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <ostream>

#include "host/precise_delay.h"
#include "host/process.h"
#include "host/stop_at_waits.h"
#include "port/port_bus.h"
#include "port/recording_port.h"
#include "port/trace_file.h"
#include "sim/sim_board.h"
#include "sim/sim_clock.h"
#include "sim/sim_image.h"

namespace r5x {

namespace {
constexpr size_t kPortCount = 3;
// The title line is 50 columns and the description follows "LPT1: ".
constexpr size_t kDescriptionWidth = 50 - 6;

bool NodeExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// Long device paths keep their end, which names the port.
std::string Describe(const std::string& device) {
  if (device.size() <= kDescriptionWidth) return device;
  return "..." + device.substr(device.size() - (kDescriptionWidth - 3));
}

// What the title line says the simulated board is, its test faults included: a socket
// told to be empty is not shown holding a chip.
std::string BoardDescription(const HardwareOptions& options) {
  if (options.simFaults.board.unplugged) return "simulated port, no adapter on it";
  if (options.simEmptySocket || options.simFaults.board.noChip) {
    return "simulated R5X board, socket empty";
  }
  return "simulated R5X board, " + std::string(ChipOf(options.simChip).name) + " in socket";
}

// The device of each LPT entry; "" where none is installed.
std::array<std::string, kPortCount> ChooseDevices(const HardwareOptions& options) {
  std::array<std::string, kPortCount> devices{};
  if (options.simulate) return devices;
  if (!options.portDevices.empty()) {
    for (size_t i = 0; i < kPortCount && i < options.portDevices.size(); ++i) {
      devices[i] = options.portDevices[i];
    }
    return devices;
  }
  for (size_t i = 0; i < kPortCount; ++i) {
    const std::string node = options.devicePrefix + std::to_string(i);
    if (NodeExists(node)) devices[i] = node;
  }
  return devices;
}

bool NoneInstalled(const std::array<std::string, kPortCount>& devices) {
  for (const std::string& device : devices) {
    if (!device.empty()) return false;
  }
  return true;
}

constexpr const char* kSimulatedBoard = "the simulated board";

// A job without --simulate and without a port: nothing is done, and the user learns why
// the port is missing and what to do.
StartFailure NoPortFailure(const HardwareOptions& options) {
  const std::string& prefix = options.devicePrefix;
  std::string nodes;
  for (size_t i = 0; i < kPortCount; ++i) {
    nodes += (i == 0 ? "" : ", ") + prefix + std::to_string(i);
  }
  return {FailureKind::Port,
          "no parallel port: none of " + nodes +
              " exists; nothing was done. Check that:\n"
              "  - the ppdev driver is loaded: sudo modprobe ppdev (and sudo modprobe parport_pc\n"
              "    for a port on the mainboard)\n"
              "  - you may use the port: you are in the lp group (sudo adduser $USER lp, then\n"
              "    log in again)\n"
              "  - the printer driver does not hold the port: sudo rmmod lp\n"
              "  - the adapter is on a real parallel port: a USB-to-parallel printer cable cannot\n"
              "    drive it; PCI and PCIe parallel cards appear as " +
              prefix +
              "* too\n"
              "Or name the port with --port=DEVICE, or run the job on the simulated "
              "board with --simulate."};
}
}  // namespace

// What drives one station: its bus (one port of a gang, or LPT1..LPT3 together), its own
// clock, its own recorder.
struct StationParts {
  std::string name;
  uint16_t base = 0;
  std::string description;
  PortBus bus;
  std::array<std::unique_ptr<PpdevPort>, kPortCount> ppdev;  // a gang's station: [0] only
  StopAtWaits<PreciseDelay> wallClock;
  std::unique_ptr<SimClock> simClock;
  std::unique_ptr<SimBoard> board;
  std::unique_ptr<ImageFile> image;
  std::unique_ptr<RecordingPort> recorder;

  PortIo& port() { return recorder ? static_cast<PortIo&>(*recorder) : bus; }
  Delay& delay() { return recorder ? static_cast<Delay&>(*recorder) : innerDelay(); }
  Delay& innerDelay() { return simClock ? static_cast<Delay&>(*simClock) : wallClock; }
  std::string where() const {
    if (board) return kSimulatedBoard;
    return ppdev[0] ? ppdev[0]->device() : "";
  }
};

namespace {
std::unique_ptr<StationParts> NewStation(size_t index) {
  auto station = std::make_unique<StationParts>();
  station->name = "lpt" + std::to_string(index + 1);
  station->base = kLptBases[index];
  return station;
}
}  // namespace

struct Hardware::Parts {
  BiosPrinterPorts bios{};
  std::string tracePath;
  std::unique_ptr<TraceFile> traceBuffer;
  std::unique_ptr<std::ostream> traceStream;
  std::vector<std::unique_ptr<StationParts>> stations;  // at least one once opened
  std::unique_ptr<SharedTrace> sharedTrace;             // a gang of more than one port
  bool finished = false;
  bool traceFinished = false;
  std::string finishError;

  StationParts& first() { return *stations.front(); }
  const StationParts& first() const { return *stations.front(); }
};

namespace {
// LPT1..LPT3 on the one station's bus; the station is LPT1 (base 0 when it is not
// installed).
bool OpenPorts(Hardware::Parts& parts, const std::array<std::string, kPortCount>& devices,
               const HardwareOptions& options, StartFailure& failure) {
  auto kernel = options.kernel ? options.kernel : LinuxPpdevKernel();
  StationParts& station = *parts.stations.emplace_back(NewStation(0));
  station.wallClock.SetRealtime({options.realtime, /*lockMemory=*/true});
  for (size_t i = 0; i < kPortCount; ++i) {
    if (devices[i].empty()) continue;
    station.ppdev[i] = PpdevPort::Open(kernel, devices[i], failure.message);
    if (!station.ppdev[i]) {
      failure.kind = FailureKind::Port;
      return false;
    }
    parts.bios.base[i] = kLptBases[i];
    parts.bios.description[i] = Describe(devices[i]);
    station.bus.Attach(kLptBases[i], *station.ppdev[i]);
  }
  station.base = parts.bios.base[0];
  station.description = parts.bios.description[0];
  return true;
}

// A simulated board with its own clock, its chip filled from the image when one is given.
bool MakeBoard(const HardwareOptions& options, const std::string& imagePath,
               std::unique_ptr<SimClock>& clock, std::unique_ptr<SimBoard>& board,
               std::unique_ptr<ImageFile>& image, StartFailure& failure) {
  const auto pace = options.instant ? SimClock::Pace::Instant : SimClock::Pace::RealTime;
  clock = std::make_unique<StopAtWaits<SimClock>>(pace);
  board = std::make_unique<SimBoard>(*clock, options.simChip);
  board->chip().signature = options.simSignature;
  ApplySimFaults(options.simFaults, *board);
  if (options.simEmptySocket) board->faults.noChip = true;
  if (imagePath.empty()) return true;
  ImageResult opened;
  image = ImageFile::Open(imagePath, board->chip(), opened);
  if (image) return true;
  const FailureKind kind = opened.inUse ? FailureKind::Busy : FailureKind::File;
  failure = {kind, "Cannot use the chip image " + opened.message};
  return false;
}

bool OpenBoard(Hardware::Parts& parts, const HardwareOptions& options, StartFailure& failure) {
  StationParts& station = *parts.stations.emplace_back(NewStation(0));
  if (!MakeBoard(options, options.imagePath, station.simClock, station.board, station.image,
                 failure)) {
    return false;
  }
  station.description = BoardDescription(options);
  parts.bios.base[0] = station.base;
  parts.bios.description[0] = station.description;
  station.bus.Attach(station.base, *station.board);
  return true;
}

// Made ready without being changed (the file is created or emptied when the trace is first
// written out) and without waiting: a FIFO that nothing reads is refused instead of
// blocking the start.
bool OpenTraceFile(Hardware::Parts& parts, const std::string& path, StartFailure& failure) {
  auto trace = std::make_unique<TraceFile>();
  if (!trace->Open(path)) {
    const std::string reason =
        errno == ENXIO ? "a FIFO that nothing reads from" : std::strerror(errno);
    failure = {FailureKind::File, "Cannot create the trace file " + path + ": " + reason};
    return false;
  }
  parts.tracePath = path;
  parts.traceBuffer = std::move(trace);
  parts.traceStream = std::make_unique<std::ostream>(parts.traceBuffer.get());
  return true;
}

// The gang's port devices: every --port, or else the first node found; none means the
// simulated board.
std::vector<std::string> GangDevices(const HardwareOptions& options) {
  if (options.simulate) return {};
  if (!options.portDevices.empty()) return options.portDevices;
  for (const std::string& device : ChooseDevices(options)) {
    if (!device.empty()) return {device};
  }
  return {};
}

// With --simulate, one board for each image, or one without an image.
std::vector<std::string> GangImages(const HardwareOptions& options) {
  if (!options.imagePaths.empty()) return options.imagePaths;
  return {options.imagePath};
}

// The name a path stands for once the links at its end are followed, even a link to a
// file that does not exist yet (which the file system's own resolution leaves as it is):
// a relative target is taken from the link's folder. A loop of links ends at the bound.
std::filesystem::path FollowLinks(const std::string& name) {
  constexpr int kMostLinks = 40;  // as the kernel's own bound
  std::filesystem::path path = name;
  for (int i = 0; i < kMostLinks; ++i) {
    std::error_code error;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, error))) break;
    const std::filesystem::path target = std::filesystem::read_symlink(path, error);
    if (error) break;
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return path;
}

// Whether two names lead to one file: the same file (device and inode) once both exist,
// links included, else the same path once the links at their ends, "." and ".." and the
// links on the way are resolved (a link to a file still to be made leads to that file).
bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  if (std::filesystem::equivalent(a, b, error)) return true;
  const std::filesystem::path pathA = std::filesystem::weakly_canonical(FollowLinks(a), error);
  if (error) return a == b;
  const std::filesystem::path pathB = std::filesystem::weakly_canonical(FollowLinks(b), error);
  return error ? a == b : pathA == pathB;
}

std::string FindRepeatedImage(const std::vector<std::string>& images) {
  for (size_t i = 0; i < images.size(); ++i) {
    for (size_t j = i + 1; j < images.size(); ++j) {
      if (!images[i].empty() && !images[j].empty() && SameFile(images[i], images[j])) {
        return images[i];
      }
    }
  }
  return "";
}

// A trace written into a file the run reads or writes would destroy it: the chip image or
// its lock file (what the chip holds), the job's firmware, its output, its log.
bool TraceOverAJobFile(const HardwareOptions& options, StartFailure& failure) {
  if (options.tracePath.empty()) return false;
  std::vector<HardwareOptions::JobFile> files;
  for (const std::string& image : GangImages(options)) {
    if (image.empty()) continue;
    files.push_back({image, "the chip image"});
    files.push_back({image + ".lock", "the lock file"});
  }
  files.insert(files.end(), options.jobFiles.begin(), options.jobFiles.end());
  for (const HardwareOptions::JobFile& file : files) {
    if (file.path.empty() || !SameFile(options.tracePath, file.path)) continue;
    failure = {FailureKind::File, "Cannot write the trace to " + options.tracePath + ": it is " +
                                      file.role + " " + file.path};
    return true;
  }
  return false;
}

bool OpenGangPorts(Hardware::Parts& parts, const std::vector<std::string>& devices,
                   const HardwareOptions& options, StartFailure& failure) {
  auto kernel = options.kernel ? options.kernel : LinuxPpdevKernel();
  for (size_t i = 0; i < devices.size() && i < kPortCount; ++i) {
    auto station = NewStation(i);
    station->ppdev[0] = PpdevPort::Open(kernel, devices[i], failure.message);
    if (!station->ppdev[0]) {
      failure.kind = FailureKind::Port;
      return false;
    }
    station->description = Describe(devices[i]);
    station->bus.Attach(station->base, *station->ppdev[0]);
    // The memory lock is the process's: with several ports at once one port's end of its
    // timed work would unlock it under the others.
    station->wallClock.SetRealtime({options.realtime, /*lockMemory=*/devices.size() == 1});
    parts.stations.push_back(std::move(station));
  }
  return true;
}

bool OpenGangBoards(Hardware::Parts& parts, const HardwareOptions& options, StartFailure& failure) {
  const std::vector<std::string> images = GangImages(options);
  if (const std::string twice = FindRepeatedImage(images); !twice.empty()) {
    failure = {FailureKind::File, "Cannot use the chip image " + twice + " for two boards"};
    return false;
  }
  for (size_t i = 0; i < images.size() && i < kPortCount; ++i) {
    auto station = NewStation(i);
    if (!MakeBoard(options, images[i], station->simClock, station->board, station->image,
                   failure)) {
      return false;
    }
    station->description = BoardDescription(options);
    station->bus.Attach(station->base, *station->board);
    parts.stations.push_back(std::move(station));
  }
  return true;
}

// One station traces alone; several name their port on each line.
bool OpenTrace(Hardware::Parts& parts, const std::string& path, StartFailure& failure) {
  if (!OpenTraceFile(parts, path, failure)) return false;
  if (parts.stations.size() == 1) {
    StationParts& only = parts.first();
    only.recorder =
        std::make_unique<RecordingPort>(only.bus, only.innerDelay(), parts.traceStream.get());
    return true;
  }
  parts.sharedTrace = std::make_unique<SharedTrace>(*parts.traceStream);
  for (auto& station : parts.stations) {
    station->recorder = std::make_unique<RecordingPort>(station->bus, station->innerDelay(),
                                                        *parts.sharedTrace, station->name);
  }
  return true;
}

void ListGang(Hardware::Parts& parts) {
  for (size_t i = 0; i < parts.stations.size(); ++i) {
    parts.bios.base[i] = parts.stations[i]->base;
    parts.bios.description[i] = parts.stations[i]->description;
  }
}

// LPT1..LPT3 on one station: the --port devices in order, or else the nodes found.
bool OpenOneBus(Hardware::Parts& parts, const HardwareOptions& options, StartFailure& failure) {
  const auto devices = ChooseDevices(options);
  if (NoneInstalled(devices) && !options.simulate && !options.boardWhenNoPort) {
    failure = NoPortFailure(options);
    return false;
  }
  return NoneInstalled(devices) ? OpenBoard(parts, options, failure)
                                : OpenPorts(parts, devices, options, failure);
}

// A station for each port of the gang.
bool OpenGang(Hardware::Parts& parts, const HardwareOptions& options, StartFailure& failure) {
  const std::vector<std::string> devices = GangDevices(options);
  if (devices.empty() && !options.simulate && !options.boardWhenNoPort) {
    failure = NoPortFailure(options);
    return false;
  }
  const bool opened = devices.empty() ? OpenGangBoards(parts, options, failure)
                                      : OpenGangPorts(parts, devices, options, failure);
  if (opened) ListGang(parts);
  return opened;
}
}  // namespace

std::unique_ptr<Hardware> OpenHardware(const HardwareOptions& options, StartFailure& failure,
                                       HardwareLayout layout) {
  failure = {};
  if (TraceOverAJobFile(options, failure)) return nullptr;
  auto parts = std::make_unique<Hardware::Parts>();
  const bool opened = layout == HardwareLayout::Gang ? OpenGang(*parts, options, failure)
                                                     : OpenOneBus(*parts, options, failure);
  if (!opened) return nullptr;
  if (!options.tracePath.empty() && !OpenTrace(*parts, options.tracePath, failure)) {
    return nullptr;
  }
  return std::unique_ptr<Hardware>(new Hardware(std::move(parts)));
}

Hardware::Hardware(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}

Hardware::~Hardware() { Finish(); }

PortIo& Hardware::port() { return parts_->first().port(); }
Delay& Hardware::delay() { return parts_->first().delay(); }
const BiosPrinterPorts& Hardware::bios() const { return parts_->bios; }
bool Hardware::simulated() const { return parts_->first().board != nullptr; }
std::string Hardware::where() const { return parts_->first().where(); }
size_t Hardware::gangSize() const { return parts_->stations.size(); }

Station Hardware::gangPort(size_t index) {
  StationParts& station = *parts_->stations.at(index);
  return Station{station.port(), station.delay(),     station.base,
                 station.name,   station.where(),     &station.bus,
                 traceFile(),    station.description, station.board.get()};
}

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
    AddError(parts, "Cannot write the trace file " + parts.tracePath + ": " + error);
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
    if (!station->image) continue;
    const ImageResult saved = station->image->WriteAll();
    if (!saved.ok) add("Cannot write the chip image back: " + saved.message);
  }
  FinishTrace(parts);
  return error;
}

void Hardware::FlushTrace() { WriteOutTrace(*parts_); }

void Hardware::WriteOutTraceNow() {
  if (parts_->traceBuffer && !parts_->traceFinished) parts_->traceBuffer->WriteOutNow();
}

void Hardware::DropTrace() {
  if (parts_->traceBuffer) parts_->traceBuffer->Drop();
}

PortIo& Hardware::plainPort() { return parts_->first().bus; }
TraceFile* Hardware::traceFile() { return parts_->traceBuffer.get(); }

}  // namespace r5x
