#include "stack/back_ends.h"

#include <sys/stat.h>

#include "host/same_file.h"
#include "port/ppdev_port.h"

namespace r5x {

namespace {
constexpr size_t kSlots = 3;
// The title line is 50 columns and the description follows "LPT1: ".
constexpr size_t kDescriptionWidth = 50 - 6;
constexpr const char* kSimulatedBoard = "the simulated board";

bool NodeExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// Long device paths keep their end, which names the port.
std::string Describe(const std::string& device) {
  if (device.size() <= kDescriptionWidth) return device;
  return "..." + device.substr(device.size() - (kDescriptionWidth - 3));
}

// ---- ppdev: a Linux parallel port device, /dev/parportN (PCI and PCIe cards too)

// The one bus: the --port devices in order, or else the nodes found (a missing one leaves
// its slot out); none found: no slots. A gang: every --port, or else the first node found.
std::vector<SlotSource> PpdevSources(const HardwareOptions& options, HardwareLayout layout) {
  if (options.simulate) return {};
  std::vector<SlotSource> found;
  if (!options.portDevices.empty()) {
    for (size_t i = 0; i < options.portDevices.size(); ++i) {
      if (layout == HardwareLayout::Gang || i < kSlots) found.emplace_back(options.portDevices[i]);
    }
  } else {
    for (size_t i = 0; i < kSlots; ++i) {
      const std::string node = options.devicePrefix + std::to_string(i);
      if (NodeExists(node)) {
        found.emplace_back(node);
      } else if (layout == HardwareLayout::OneBus) {
        found.emplace_back(std::nullopt);
      }
    }
    if (layout == HardwareLayout::Gang && found.size() > 1) found.resize(1);
  }
  if (layout == HardwareLayout::OneBus) {
    bool any = false;
    for (const SlotSource& source : found) any = any || (source && !source->empty());
    if (!any) return {};
    for (SlotSource& source : found) {
      if (source && source->empty()) source.reset();
    }
  }
  return found;
}

bool PpdevChosen(const HardwareOptions& options, HardwareLayout layout) {
  return !PpdevSources(options, layout).empty();
}

void PpdevClock(const HardwareOptions& options, bool lockMemory, StationClock& clock) {
  clock.emplace<StopAtWaits<PreciseDelay>>().SetRealtime({options.realtime, lockMemory});
}

bool PpdevOpen(const HardwareOptions& options, const std::string& device, StationClock&,
               OpenedSlot& slot, StartFailure& failure) {
  auto kernel = options.kernel ? options.kernel : LinuxPpdevKernel();
  slot.port = PpdevPort::Open(kernel, device, failure.message);
  if (!slot.port) {
    failure.kind = FailureKind::Port;
    return false;
  }
  slot.description = Describe(device);
  slot.where = device;
  return true;
}

// ---- the simulated R5X board with its chip

bool BoardChosen(const HardwareOptions& options, HardwareLayout) { return options.simulate; }

// The one bus: LPT1 is the board, with --image or without. A gang: a board for each image.
std::vector<SlotSource> BoardSources(const HardwareOptions& options, HardwareLayout layout) {
  if (layout == HardwareLayout::OneBus) return {options.imagePath};
  std::vector<SlotSource> sources;
  for (const std::string& image : BoardImages(options)) sources.emplace_back(image);
  return sources;
}

// Two boards on one image would overwrite each other's chip.
bool BoardsRefuse(const std::vector<SlotSource>& images, StartFailure& failure) {
  for (size_t i = 0; i < images.size(); ++i) {
    const std::string first = images[i].value_or("");
    for (size_t j = i + 1; j < images.size(); ++j) {
      const std::string second = images[j].value_or("");
      if (!first.empty() && !second.empty() && SameFile(first, second)) {
        failure = {FailureKind::File, "cannot use the chip image " + first + " for two boards"};
        return true;
      }
    }
  }
  return false;
}

void BoardClock(const HardwareOptions& options, bool, StationClock& clock) {
  clock.emplace<StopAtWaits<SimClock>>(options.instant ? SimClock::Pace::Instant
                                                       : SimClock::Pace::RealTime);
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

// A board on the station's own clock, its chip filled from the image when one is given.
bool BoardOpen(const HardwareOptions& options, const std::string& imagePath, StationClock& clock,
               OpenedSlot& slot, StartFailure& failure) {
  auto board = std::make_unique<SimBoard>(std::get<StopAtWaits<SimClock>>(clock), options.simChip);
  board->chip().signature = options.simSignature;
  ApplySimFaults(options.simFaults, *board);
  if (options.simEmptySocket) board->faults.noChip = true;
  slot.board = board.get();
  slot.port = std::move(board);
  slot.description = BoardDescription(options);
  slot.where = kSimulatedBoard;
  if (imagePath.empty()) return true;
  ImageResult opened;
  slot.image = ImageFile::Open(imagePath, slot.board->chip(), opened);
  if (slot.image) return true;
  const FailureKind kind = opened.inUse ? FailureKind::Busy : FailureKind::File;
  failure = {kind, "cannot use the chip image " + opened.message};
  return false;
}
}  // namespace

const std::array<BackEndRow, 2> kBackEnds{{
    {BackEndKind::SimulatedBoard, "simulated board", BoardChosen, /*fallback=*/true, BoardSources,
     BoardsRefuse, BoardClock, BoardOpen},
    {BackEndKind::Ppdev, "ppdev", PpdevChosen, /*fallback=*/false, PpdevSources, nullptr,
     PpdevClock, PpdevOpen},
}};

Delay& DelayOf(StationClock& clock) {
  if (auto* board = std::get_if<StopAtWaits<SimClock>>(&clock)) return *board;
  return std::get<StopAtWaits<PreciseDelay>>(clock);
}

const BackEndRow* ChooseBackEnd(const HardwareOptions& options, HardwareLayout layout) {
  for (const BackEndRow& row : kBackEnds) {
    if (row.chosen(options, layout)) return &row;
  }
  if (!options.boardWhenNoPort) return nullptr;
  for (const BackEndRow& row : kBackEnds) {
    if (row.fallback) return &row;
  }
  return nullptr;
}

StartFailure NoPortFailure(const HardwareOptions& options) {
  const std::string& prefix = options.devicePrefix;
  std::string nodes;
  for (size_t i = 0; i < kSlots; ++i) {
    nodes += (i == 0 ? "" : ", ") + prefix + std::to_string(i);
  }
  return {FailureKind::Port,
          "no parallel port: none of " + nodes +
              " exists; nothing was done. Check that:\n"
              "  - the ppdev driver is loaded: modprobe ppdev as root (and modprobe parport_pc\n"
              "    for a port on the mainboard)\n"
              "  - you may use the port: you are in the lp group (adduser USER lp as root, with\n"
              "    your user name for USER, then log in again)\n"
              "  - the printer driver does not hold the port: rmmod lp as root\n"
              "  - the adapter is on a real parallel port: a USB-to-parallel printer cable cannot\n"
              "    drive it; PCI and PCIe parallel cards appear as " +
              prefix +
              "* too\n"
              "Or name the port with --port=DEVICE, or run the job on the simulated "
              "board with --simulate."};
}

std::vector<std::string> BoardImages(const HardwareOptions& options) {
  if (!options.imagePaths.empty()) return options.imagePaths;
  return {options.imagePath};
}

}  // namespace r5x
