#include "cli/signature.h"

#include <bit>

#include "cli/chip_file.h"

namespace r5x {

ChipIdentity IdentifyChip(const Signature& s) {
  // Settled before the lookup, so an empty socket is not reported as an unknown chip.
  if (s == Signature{0xFF, 0xFF, 0xFF}) return {ChipKind::Empty};
  const SignatureMatch match = FindChipBySignature(s);
  if (!match.chip) return {ChipKind::Unknown};
  const bool twelveVolt = match.kind == SignatureKind::TwelveVolt;
  return {twelveVolt ? ChipKind::Programmable : ChipKind::FiveVolt, match.chip->type};
}

std::string SignatureText(const Signature& s) {
  return Hex(s[0], 2) + " " + Hex(s[1], 2) + " " + Hex(s[2], 2);
}

std::string DescribeChip(const ChipIdentity& identity) {
  switch (identity.kind) {
    case ChipKind::Programmable:
      return ChipName(identity.type) + " (12 V programming)";
    case ChipKind::FiveVolt:
      return ChipName(identity.type) + " (5 V programming)";
    case ChipKind::Empty:
      return "no chip";
    case ChipKind::Unknown:
      break;
  }
  return "unknown chip";
}

std::string IdentityLine(const Signature& signature) {
  return SignatureText(signature) + "  " + DescribeChip(IdentifyChip(signature));
}

std::string AcceptChip(const Signature& signature, std::optional<DeviceType> expected, bool force,
                       bool writes, DeviceType& chip, bool simulated) {
  const ChipIdentity found = IdentifyChip(signature);
  const std::string article = found.kind == ChipKind::Empty ? "" : "an ";
  const std::string foundText =
      article + DescribeChip(found) + ", signature " + SignatureText(signature);
  if (found.kind == ChipKind::FiveVolt && writes) {
    return "the chip is " + foundText +
           ": it is programmed at 5 V and this adapter applies 12 V; refused, nothing written";
  }
  const bool known = found.kind == ChipKind::Programmable || found.kind == ChipKind::FiveVolt;
  const bool empty = found.kind == ChipKind::Empty;
  if (empty && !(expected && force)) {
    const std::string expectation =
        expected ? "expected an " + ChipName(*expected) + " (--device), " : "";
    if (expected) chip = *expected;
    return expectation + "found " + foundText + "; " + kCheckSeated + "; nothing written";
  }
  if (expected) {
    chip = *expected;
    if (known && found.type == *expected) return {};
    if (force) return {};
    const std::string hint =
        simulated && known ? "--simulate=" + std::string(ChipOf(*expected).option) + " puts an " +
                                 ChipName(*expected) + " in the simulated socket"
                           : "--force goes on";
    return "expected an " + ChipName(*expected) + " (--device), found " + foundText +
           "; nothing written (" + hint + ")";
  }
  if (!known) return "found " + foundText + "; nothing written (name the chip with --device)";
  chip = found.type;
  return {};
}

namespace {
// More stuck-low lines than this and a reading is taken for a chip's answer.
constexpr int kMostStuckLines = 2;
}  // namespace

bool SocketReadsEmpty(const Signature& signature) {
  if (signature[1] != signature[0] || signature[2] != signature[0]) return false;
  return std::popcount(static_cast<uint8_t>(~signature[0])) <= kMostStuckLines;
}

uint8_t LowLinesOfEmptySocket(const Signature& signature) {
  return static_cast<uint8_t>(~signature[0]);
}

}  // namespace r5x
