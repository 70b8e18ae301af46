#include "cli/check_chip.h"

#include <array>
#include <string>

#include "adapter/loopback.h"
#include "adapter/socket_pins.h"

namespace r5x {

namespace {
// A good chip read through a faulty data path: one line off in every byte it differs in,
// or the two halves of each byte exchanged.
std::optional<CheckStage> WiringHint(const Signature& signature) {
  static constexpr std::array<Signature, 2> kKnown{{{0x1E, 0x51, 0xFF}, {0x1E, 0x52, 0xFF}}};
  const std::string next = "test the adapter with the socket empty (r5x check --empty-socket)";
  for (const Signature& known : kKnown) {
    uint8_t lines = 0;
    bool swapped = true;
    for (size_t i = 0; i < 3; ++i) {
      lines = static_cast<uint8_t>(lines | (signature[i] ^ known[i]));
      swapped = swapped && signature[i] == static_cast<uint8_t>((known[i] << 4) | (known[i] >> 4));
    }
    if (swapped) {
      return CheckStage{"chip", StageResult::Fail,
                        "signature " + SignatureText(signature) + " is " + SignatureText(known) +
                            " with the halves of each byte swapped: the read path is miswired",
                        next};
    }
    if (lines != 0 && (lines & (lines - 1)) == 0) {
      unsigned line = 0;
      while ((lines >> line) != 1) ++line;
      return CheckStage{"chip", StageResult::Fail,
                        "signature " + SignatureText(signature) + " is " + SignatureText(known) +
                            " with data line P0." + std::to_string(line) + " (socket pin " +
                            std::to_string(SocketPinOfP0(line)) +
                            ") wrong: a data line may be stuck",
                        next};
    }
  }
  return std::nullopt;
}

// A good chip's signature read with A0 or A1 stuck: the three bytes sit at 030H-032H, so
// one of them is read twice (1E 1E FF) or a byte is read from beyond them (FF).
std::optional<CheckStage> AddressHint(const Signature& signature) {
  for (const ChipSpec& chip : kChips) {
    for (unsigned line : {0u, 1u}) {
      for (bool high : {false, true}) {
        Signature read{};
        for (unsigned i = 0; i < 3; ++i) {
          const unsigned at = high ? (i | (1u << line)) : (i & ~(1u << line));
          read[i] = at < 3 ? chip.signature[at] : 0xFF;
        }
        if (read != signature || read == chip.signature) continue;
        // Appended: GCC 12 misreads a short literal added to a temporary (-Wrestrict).
        const std::string a = std::string("A").append(std::to_string(line));
        const std::string pin = std::to_string(LatchBitOf(a).socketPin);
        std::string what = "signature " + SignatureText(signature);
        what.append(" is the ").append(chip.name).append("'s ");
        what.append(SignatureText(chip.signature)).append(" read with address line ").append(a);
        what.append(" (socket pin ").append(pin).append(") stuck ").append(high ? "high" : "low");
        std::string next = "r5x check --test-chip --device=";
        next.append(chip.option).append(" names the address lines; measure socket pin ");
        next.append(pin).append(" at the ").append(a).append(" step of r5x pins");
        return CheckStage{"chip", StageResult::Fail, what, next};
      }
    }
  }
  return std::nullopt;
}
}  // namespace

CheckStage ChipVerdict(const Signature& signature) {
  const std::string bytes = SignatureText(signature);
  const ChipIdentity found = IdentifyChip(signature);
  switch (found.kind) {
    case ChipKind::Programmable:
      return {"chip", StageResult::Ok, DescribeChip(found) + ", signature " + bytes, ""};
    case ChipKind::FiveVolt:
      return {"chip", StageResult::Fail,
              DescribeChip(found) + ", signature " + bytes +
                  ": this adapter's 12 V would harm it, so writing is refused",
              "program it with a 5 V programmer, or use a chip of the 12 V kind"};
    case ChipKind::Empty:
      return {"chip", StageResult::Fail, "no chip answers (signature " + bytes + ")",
              "seat the chip, pin 1 toward the lever, and close the lever; if it is seated, "
              "test the adapter with the socket empty (r5x check --empty-socket); a faulty "
              "address line reads so too: check --test-chip --device=CHIP names it"};
    default:
      break;
  }
  // FF with a bit or two low at every address: nothing answers, and a line is stuck low.
  if (SocketReadsEmpty(signature)) {
    std::string lines;
    const uint8_t low = LowLinesOfEmptySocket(signature);
    for (unsigned line = 0; line < 8; ++line) {
      if ((low >> line) & 1u) {
        lines += std::string(lines.empty() ? "" : " and ") + "P0." + std::to_string(line) +
                 " (socket pin " + std::to_string(SocketPinOfP0(line)) + ")";
      }
    }
    return {"chip", StageResult::Fail,
            "the socket reads " + bytes + ": what an empty socket reads through " + lines +
                " stuck low; no chip answers",
            "test the adapter with the socket empty (r5x check --empty-socket)"};
  }
  if (std::optional<CheckStage> wiring = WiringHint(signature)) return *wiring;
  if (std::optional<CheckStage> address = AddressHint(signature)) return *address;
  if (signature == Signature{0x00, 0x00, 0x00}) {
    return {"chip", StageResult::Fail,
            "every signature byte reads 00: the chip may be in backwards, or a line is "
            "shorted to ground",
            "take the chip out now and put it in with pin 1 toward the lever"};
  }
  if (signature[0] == 0x1E) {
    return {"chip", StageResult::Fail,
            "an Atmel part this adapter cannot program (signature " + bytes + ")",
            "use an " + ChipNamesText() + " of the 12 V kind"};
  }
  return {"chip", StageResult::Fail,
          "unknown signature " + bytes +
              ": a chip put in backwards or shifted by a pin reads like this, and so does "
              "another 8051-family part, which this adapter cannot program",
          "take the chip out, check it is an " + ChipNamesText() +
              ", and seat it again with pin 1 toward the lever and every pin in its hole"};
}

// The chip the self-test works on: the one the signature names, or the one --device names
// when the signature cannot be read right (an address or data line fault shows there).
std::optional<DeviceType> ChipToTest(const Signature& signature,
                                     const std::optional<DeviceType>& named) {
  const ChipIdentity found = IdentifyChip(signature);
  if (found.kind == ChipKind::FiveVolt) return std::nullopt;  // 12 V would harm it
  if (named) return named;
  if (found.kind == ChipKind::Programmable) return found.type;
  return std::nullopt;
}

}  // namespace r5x
