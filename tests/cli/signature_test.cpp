// The signature table and which chips a job accepts.

#include "cli/signature.h"

#include <gtest/gtest.h>

using namespace r5x;

namespace {

// Checks how three signature bytes name a chip and when a job may go on with it. IdentityLine
// turns them into text; AcceptChip weighs them against the expected type, the force flag and
// whether the job writes. AcceptChip returns the reason for a refusal, empty when it accepts, and
// hands back the chip type through its last argument. In these cases force gets past a wrong chip
// or an empty socket, but not past writing to a 5 V chip.
TEST(Signature, NamesEveryKindOfChip) {
  struct Case {
    Signature signature;
    const char* line;
  };
  // The second byte tells the two types apart and the third the programming voltage. 1E 53 FF, 1F
  // 51 FF and 1E 52 06 each differ from a known signature in one byte, so all three bytes must
  // match. All zeros is an unknown chip, not an empty socket.
  const Case cases[] = {
      {{0x1E, 0x51, 0xFF}, "1E 51 FF  AT89C51 (12 V programming)"},
      {{0x1E, 0x52, 0xFF}, "1E 52 FF  AT89C52 (12 V programming)"},
      {{0x1E, 0x51, 0x05}, "1E 51 05  AT89C51 (5 V programming)"},
      {{0x1E, 0x52, 0x05}, "1E 52 05  AT89C52 (5 V programming)"},
      {{0xFF, 0xFF, 0xFF}, "FF FF FF  no chip"},
      {{0x1E, 0x53, 0xFF}, "1E 53 FF  unknown chip"},
      {{0x1F, 0x51, 0xFF}, "1F 51 FF  unknown chip"},
      {{0x1E, 0x52, 0x06}, "1E 52 06  unknown chip"},
      {{0x00, 0x00, 0x00}, "00 00 00  unknown chip"},
  };
  for (const Case& c : cases) EXPECT_EQ(IdentityLine(c.signature), c.line);
}

TEST(Signature, WhichChipsAJobAccepts) {
  const Signature c51{0x1E, 0x51, 0xFF}, c52{0x1E, 0x52, 0xFF}, c52v5{0x1E, 0x52, 0x05},
      empty{0xFF, 0xFF, 0xFF}, unknown{0x12, 0x34, 0x56};
  // An empty optional stands for a job without --device.
  const auto at51 = std::optional<DeviceType>(DeviceType::AT89C51);
  const auto at52 = std::optional<DeviceType>(DeviceType::AT89C52);
  struct Case {
    const char* what;
    Signature signature;
    std::optional<DeviceType> expected;
    bool force, writes, accepted;
    // Compared only when the job is accepted; in refused rows it is just a filler.
    DeviceType chip;
  };
  // When forced, the expected type wins over the signature: an AT89C51 signature with AT89C52
  // expected yields AT89C52. The 5 V AT89C52 is accepted for reading but refused for writing, with
  // or without --device.
  const Case cases[] = {
      {"right chip", c52, at52, false, true, true, DeviceType::AT89C52},
      {"no --device: the signature decides", c51, std::nullopt, false, true, true,
       DeviceType::AT89C51},
      {"other chip", c51, at52, false, true, false, DeviceType::AT89C52},
      {"other chip forced", c51, at52, true, true, true, DeviceType::AT89C52},
      {"empty socket", empty, at51, false, true, false, DeviceType::AT89C51},
      {"empty socket forced", empty, at51, true, true, true, DeviceType::AT89C51},
      {"unknown without --device", unknown, std::nullopt, false, false, false, DeviceType::AT89C51},
      {"empty socket without --device", empty, std::nullopt, false, false, false,
       DeviceType::AT89C51},
      {"5 V chip written", c52v5, at52, false, true, false, DeviceType::AT89C52},
      {"5 V chip written, forced", c52v5, at52, true, true, false, DeviceType::AT89C52},
      {"5 V chip without --device written", c52v5, std::nullopt, false, true, false,
       DeviceType::AT89C51},
      {"5 V chip read", c52v5, std::nullopt, false, false, true, DeviceType::AT89C52},
  };
  for (const Case& c : cases) {
    // Starts as AT89C51, so the accepted rows expecting AT89C52 pass only if AcceptChip sets it.
    DeviceType chip = DeviceType::AT89C51;
    const std::string refusal = AcceptChip(c.signature, c.expected, c.force, c.writes, chip);
    EXPECT_EQ(refusal.empty(), c.accepted) << c.what << ": " << refusal;
    if (c.accepted) {
      EXPECT_EQ(chip, c.chip) << c.what;
    }
  }
}

TEST(Signature, RefusalsNameBothChips) {
  DeviceType chip{};
  const std::string other = AcceptChip({0x1E, 0x51, 0xFF}, DeviceType::AT89C52, false, true, chip);
  EXPECT_NE(other.find("AT89C52"), std::string::npos) << other;
  EXPECT_NE(other.find("AT89C51"), std::string::npos) << other;
  EXPECT_NE(other.find("1E 51 FF"), std::string::npos) << other;
  const std::string empty = AcceptChip({0xFF, 0xFF, 0xFF}, DeviceType::AT89C51, false, true, chip);
  EXPECT_NE(empty.find("no chip"), std::string::npos) << empty;
  // The type matches and force is on, which leaves the voltage as the only ground for refusal.
  const std::string fiveVolt =
      AcceptChip({0x1E, 0x51, 0x05}, DeviceType::AT89C51, true, true, chip);
  EXPECT_NE(fiveVolt.find("5 V"), std::string::npos) << fiveVolt;
}

}  // namespace
