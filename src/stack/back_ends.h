#pragma once
// The port back ends, one row each: what drives the printer-port registers behind an LPT
// base. A row says how the options choose it, which slots it opens, and how it opens one:
// the back end, its clock, what the title line and the verdicts call it, and its failure
// messages. The port stack (port_stack.h) puts each opened slot on a bus.

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "host/precise_delay.h"
#include "host/stop_at_waits.h"
#include "port/parallel_port.h"
#include "sim/sim_board.h"
#include "sim/sim_clock.h"
#include "sim/sim_image.h"
#include "stack/hardware_options.h"
#include "stack/open_failure.h"

namespace r5x {

// The clock of a station: the wall clock of a real port (real-time scheduling where the
// options allow it), or the simulated board's own. Every wait looks for a stop.
using StationClock = std::variant<std::monostate, StopAtWaits<PreciseDelay>, StopAtWaits<SimClock>>;
Delay& DelayOf(StationClock& clock);

// One slot a back end opened: the registers behind one LPT base, and what it owns (the
// image is let go before the board it follows).
struct OpenedSlot {
  uint16_t base = 0;  // set by the port stack
  std::unique_ptr<ParallelPort> port;
  SimBoard* board = nullptr;         // the simulated board (it is `port`); nullptr otherwise
  std::unique_ptr<ImageFile> image;  // the chip image the board's chip follows, if any
  std::string description;           // for the title line, after "LPT1: "
  std::string where;                 // for the verdicts: "/dev/parport0", "the simulated board"
};

// What a slot opens from: a device path, a chip image ("": a board without one); nullopt
// leaves the slot not installed (the one bus where a searched node does not exist).
using SlotSource = std::optional<std::string>;

enum class BackEndKind { Ppdev, SimulatedBoard };

struct BackEndRow {
  BackEndKind kind;
  const char* name;  // "ppdev", "simulated board"
  // Whether the options choose this back end in `layout`; the rows are asked in order.
  bool (*chosen)(const HardwareOptions&, HardwareLayout);
  // Taken when no row is chosen and the options allow a board without a port.
  bool fallback;
  // What each slot opens, LPT1 first: the slots of the one bus, or one station's each.
  std::vector<SlotSource> (*sources)(const HardwareOptions&, HardwareLayout);
  // Refuses sources that cannot be used together; nullptr: any will do.
  bool (*refuse)(const std::vector<SlotSource>&, StartFailure&);
  // Makes a station's clock; `lockMemory`: the memory the timed work runs on is locked
  // for it (RealtimeScope).
  void (*makeClock)(const HardwareOptions&, bool lockMemory, StationClock&);
  // Opens one slot on the station's clock; false and `failure` as the user reads it.
  bool (*open)(const HardwareOptions&, const std::string& source, StationClock&, OpenedSlot&,
               StartFailure&);
};

// ppdev first would take --port over --simulate: the board is asked first.
extern const std::array<BackEndRow, 2> kBackEnds;

// The row the options choose in `layout`, else the fallback row where the options allow
// it; nullptr: nothing to drive (NoPortFailure says why).
const BackEndRow* ChooseBackEnd(const HardwareOptions& options, HardwareLayout layout);

// A job without --simulate and without a port: nothing is done, and the user learns why
// the port is missing and what to do.
StartFailure NoPortFailure(const HardwareOptions& options);

// The chip images of the simulated boards of a gang, LPT1 first: every --image, or one
// board with --image or without.
std::vector<std::string> BoardImages(const HardwareOptions& options);

}  // namespace r5x
