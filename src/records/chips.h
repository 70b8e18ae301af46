#pragma once
// The chips r5x programs, one row each: everything the program knows about a chip. The
// Setup menu, --device, --simulate=CHIP, the simulated chip, the signature check, the
// file checks and `info`'s "fits" list read it; the tests check the help, the manual and
// the completion against it. Adding a chip is adding a row (see ARCHITECTURE.md).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace r5x {

enum class DeviceType { AT89C51, AT89C52 };

struct ChipSpec {
  DeviceType type;
  std::string_view name;    // "AT89C51", as messages name the chip
  std::string_view option;  // "at89c51", as --device and --simulate take it
  // The signature bytes at 030H-032H of the 12 V programming kind this adapter serves;
  // the 5 V programming kind answers the same first two and `fiveVoltByte` third.
  std::array<uint8_t, 3> signature;
  uint8_t fiveVoltByte;
  uint32_t flashSize;           // bytes
  uint32_t lastAddress;         // flashSize - 1
  int lockBits;                 // lock bits 1..lockBits
  std::string_view setupLabel;  // the Setup menu's Type item
};

inline constexpr auto kChips = std::to_array<ChipSpec>({
    {.type = DeviceType::AT89C51,
     .name = "AT89C51",
     .option = "at89c51",
     .signature = {0x1E, 0x51, 0xFF},
     .fiveVoltByte = 0x05,
     .flashSize = 0x1000,
     .lastAddress = 0x0FFF,
     .lockBits = 3,
     .setupLabel = " Type  AT89C51 "},
    {.type = DeviceType::AT89C52,
     .name = "AT89C52",
     .option = "at89c52",
     .signature = {0x1E, 0x52, 0xFF},
     .fiveVoltByte = 0x05,
     .flashSize = 0x2000,
     .lastAddress = 0x1FFF,
     .lockBits = 3,
     .setupLabel = " Type  AT89C52 "},
});

// The row of a chip type (the first row for a type that has none, which cannot happen
// while every DeviceType has its row: the static_assert below checks it).
constexpr const ChipSpec& ChipOf(DeviceType type) {
  for (const ChipSpec& chip : kChips)
    if (chip.type == type) return chip;
  return kChips[0];
}

// The chip named as --device or --simulate take it: "at89c51" or "AT89C51"; nullptr for
// any other text.
constexpr const ChipSpec* FindChipByName(std::string_view text) {
  for (const ChipSpec& chip : kChips)
    if (text == chip.option || text == chip.name) return &chip;
  return nullptr;
}

enum class SignatureKind {
  TwelveVolt,  // the row's signature: programmed at 12 V, as this adapter does
  FiveVolt,    // third byte `fiveVoltByte`: programmed at 5 V, the adapter's 12 V harms it
};

struct SignatureMatch {
  const ChipSpec* chip = nullptr;  // nullptr: no row answers so
  SignatureKind kind = SignatureKind::TwelveVolt;
};

constexpr SignatureMatch FindChipBySignature(const std::array<uint8_t, 3>& s) {
  for (const ChipSpec& chip : kChips) {
    if (s[0] != chip.signature[0] || s[1] != chip.signature[1]) continue;
    if (s[2] == chip.signature[2]) return {&chip, SignatureKind::TwelveVolt};
    if (s[2] == chip.fiveVoltByte) return {&chip, SignatureKind::FiveVolt};
  }
  return {};
}

// One field of every row, for messages: "at89c51 or at89c52", "AT89C51 or AT89C52".
inline std::string JoinChips(std::string_view ChipSpec::*field) {
  std::string text;
  for (size_t i = 0; i < kChips.size(); ++i) {
    if (i > 0) text += i + 1 == kChips.size() ? " or " : ", ";
    text += kChips[i].*field;
  }
  return text;
}
// The names --device and --simulate take: "at89c51 or at89c52".
inline std::string ChipOptionsText() { return JoinChips(&ChipSpec::option); }
// The chips' names: "AT89C51 or AT89C52".
inline std::string ChipNamesText() { return JoinChips(&ChipSpec::name); }

// The chip with the most flash: what a buffer, a range or a file must fit at most.
constexpr const ChipSpec& LargestChip() {
  const ChipSpec* largest = &kChips[0];
  for (const ChipSpec& chip : kChips)
    if (chip.flashSize > largest->flashSize) largest = &chip;
  return *largest;
}

// The size of a whole image of any chip, for the arrays that hold one.
inline constexpr size_t kLargestFlash = LargestChip().flashSize;

// The most lock bits any chip has.
constexpr int MostLockBits() {
  int most = 0;
  for (const ChipSpec& chip : kChips) most = chip.lockBits > most ? chip.lockBits : most;
  return most;
}

namespace chips_check {
constexpr size_t kSetupLabelWidth = 15;
constexpr bool RowsAreWhole() {
  for (size_t i = 0; i < kChips.size(); ++i) {
    const ChipSpec& chip = kChips[i];
    if (chip.lastAddress + 1 != chip.flashSize) return false;
    // A smaller chip lacks the top address lines: its addresses alias modulo its size.
    if ((chip.flashSize & (chip.flashSize - 1)) != 0) return false;
    if (&ChipOf(chip.type) != &chip) return false;  // one row per type
    if (FindChipByName(chip.option) != &chip || FindChipByName(chip.name) != &chip) return false;
    if (FindChipBySignature(chip.signature).chip != &chip) return false;
    const std::array<uint8_t, 3> fiveVolt{chip.signature[0], chip.signature[1], chip.fiveVoltByte};
    const SignatureMatch asFiveVolt = FindChipBySignature(fiveVolt);
    if (asFiveVolt.chip != &chip || asFiveVolt.kind != SignatureKind::FiveVolt) return false;
    // The Setup menu's box is 15 columns wide inside.
    if (chip.setupLabel.size() != kSetupLabelWidth) return false;
  }
  return true;
}
static_assert(RowsAreWhole(),
              "each chip row: a power of two = last address + 1, its own type, name, signature "
              "and 5 V signature, a Setup label of 15 columns");
}  // namespace chips_check

}  // namespace r5x
