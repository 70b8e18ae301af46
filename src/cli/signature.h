#pragma once
// The chip's three signature bytes (030H, 031H, 032H) and what they name.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "cli/arguments.h"

namespace r5x {

using Signature = std::array<uint8_t, 3>;

enum class ChipKind {
  Programmable,  // 1E 51 FF or 1E 52 FF: the 12 V programming kind this adapter serves
  FiveVolt,      // third byte 05: programmed at 5 V, the adapter's 12 V would harm it
  Empty,         // FF FF FF: nothing drives the lines
  Unknown,
};

struct ChipIdentity {
  ChipKind kind = ChipKind::Unknown;
  DeviceType type = DeviceType::AT89C51;  // for Programmable and FiveVolt
};

ChipIdentity IdentifyChip(const Signature& signature);
// "1E 52 FF"
std::string SignatureText(const Signature& signature);
// "AT89C52 (12 V programming)", "AT89C51 (5 V programming)", "no chip", "unknown chip".
std::string DescribeChip(const ChipIdentity& identity);
// What an empty socket (FF FF FF) asks of the user: usually the chip is not seated or is
// the wrong way round, and naming the chip would not help.
inline constexpr const char* kCheckSeated =
    "check that the chip is seated in the socket, pin 1 toward the lever";
// Whether the bytes are what an empty socket reads: the pull-ups' FF at every address, or
// that byte with the bits of one or two data lines stuck low. Anything else is something
// answering (a chip of any maker, one in backwards, a damaged one): the tests that drive
// the data lines must never run against it.
bool SocketReadsEmpty(const Signature& signature);
// The data lines an empty socket's reading shows stuck low (0 for FF FF FF).
uint8_t LowLinesOfEmptySocket(const Signature& signature);
// What `id` prints: "1E 52 FF  AT89C52 (12 V programming)".
std::string IdentityLine(const Signature& signature);

// Whether the job may go on with this chip; "" or why not, naming both the chip found and
// the one expected. `writes` is true for the commands that change the chip. `chip` gets
// the chip the job works on (the one named by --device, or else the one found). On the
// simulated board (`simulated`) another chip is put in the socket with --simulate=CHIP,
// which the refusal says rather than --force.
std::string AcceptChip(const Signature& signature, std::optional<DeviceType> expected, bool force,
                       bool writes, DeviceType& chip, bool simulated = false);

}  // namespace r5x
