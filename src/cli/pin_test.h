#pragma once
// `r5x pins`: a guided pin test for someone building an adapter. With the socket empty,
// each step sets one driven signal to its active level and the rest to a fixed idle
// state, and says which socket pin a meter (against pin 20, ground) should read at which
// level. The programming voltage comes on only in the last step, after a warning and its
// own confirmation.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/job.h"
#include "stack/station.h"

namespace r5x {

struct PinStep {
  std::string signal;  // "A4", "Enable A", ...
  int pin = 0;         // the socket pin to measure
  int latch = 0;       // the latch bit the step changes
  uint8_t mask = 0;
  bool set = false;       // the step sets the bits (else clears them)
  std::string reading;    // what the meter reads there: "5 V", "0 V", "12 V"
  std::string otherwise;  // what the pin reads in the other steps
  bool programmingVoltage = false;
  bool drivesData = false;  // a data line's step: latch 5 drives P0 while it lasts
  bool blinks = false;      // a line's step, which the blink mode may toggle
};

// Every step, in order; the programming voltage last. Each meter line fits 80 columns.
std::vector<PinStep> PinSteps();
// The step `text` names: a signal ("P0.3", "a5", "ALE/PROG", any case) or a socket pin
// number (its first step); nothing when none does.
std::optional<size_t> PinStepNamed(const std::string& text);
// The latch values every step starts from: address 0000, mode pins low, ALE/PROG high,
// the voltage off (12 V level selected), the data drive released with latch 5 at 00,
// Enable A and Enable B on, the 5 V supply level. A data line's step drives P0.
std::array<uint8_t, 5> PinTestBase();

// A key from the user: '\n' Enter, '\b' Backspace, a character, -1 at the end of the
// input, or kPinKeyResumed once a job-control stop was taken at the wait (the test puts
// its step back and shows it again). Returns after a stop signal has been dealt with by
// the caller's wait.
using PinKey = std::function<int()>;
inline constexpr int kPinKeyResumed = -2;
// A key as PinKey gives it, or kPinKeyNone when none came within `ms`: what the blink mode
// waits with.
using PinKeyWithin = std::function<int(int ms)>;
inline constexpr int kPinKeyNone = -3;
// Half the blink mode's period: the line toggles about once a second.
inline constexpr int kBlinkHalfMs = 500;

// Walks the steps; any end (q, the end of the input, a stop signal through the exit
// action, a fault through the fault path on `hardware.plainPort`) leaves the adapter safe.
// Returns the exit code.
// The terminal's size, asked for at each step; 80 x 24 when not known.
struct PinScreen {
  int columns = 80;
  int rows = 24;
};
using PinScreenSize = std::function<PinScreen()>;

// Each step fits the terminal: below 24 rows the socket shows pins 1 to 3 and the step's
// pin; texts break at blanks; below the least size it says so. With `keyWithin`, b at a line's step
// toggles that line at about 1 Hz (until the next key), so that a meter, an LED or a logic analyzer
// tells a stuck line from a floating one.
int RunPinTest(const CliRequest& request, const Station& hardware, const JobStreams& streams,
               const PinKey& key, const PinKeyWithin& keyWithin = {},
               const PinScreenSize& size = {});

}  // namespace r5x
