#pragma once
// Where a file's bytes go on the chip and which range `write` and `verify` work on: one
// rule for a single job and for a gang.

#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/chip_file.h"
#include "cli/exit_codes.h"

namespace r5x {

struct PlacedFile {
  ChipImage image;
  AddressRange range;  // what the job programs or compares
};

// Why a file cannot be used as asked; empty `message` when it can.
struct PlaceRefusal {
  ExitCode code = ExitCode::Ok;
  std::string message;
  explicit operator bool() const { return !message.empty(); }
};

// Intel HEX and S-record files carry their addresses. A binary file's first byte goes to
// --offset, else to the start of --range, else to 0000. The range is --range, else for
// write the span the file gives and for verify the whole chip. Refused: a --range beyond
// the chip or --offset with a record file (usage), a byte beyond the chip, and a range
// the file gives no byte in (file errors), so that nothing is erased for nothing.
PlaceRefusal PlaceFile(const CliRequest& request, const FileContents& contents, DeviceType chip,
                       PlacedFile& placed);

// What an erase of a chip of `top` + 1 bytes takes outside `range`: "0000-01FF and
// 0400-1FFF"; "" when the range is the whole chip.
std::string LostText(AddressRange range, uint32_t top);

// The address ranges the image gives: "0000-07FF, 1000-10FF"; "none" without any.
std::string GivenRangesText(const ChipImage& image, uint32_t top);

// The runs of addresses the image gives within `range`, in order.
std::vector<AddressRange> GivenRuns(const ChipImage& image, AddressRange range);
// The 16-bit sum of the bytes the image gives within `range`: the file's checksum, as
// `info` has it (FF where the file gives nothing is not the file's).
uint16_t GivenSum(const ChipImage& image, AddressRange range);
// What a verify compared, for its verdict: "0800-08FF", "0000-000F and 0800-08FF",
// "0000-000F, 0100-01FF and 0800-08FF"; with more runs "the 272 bytes " + `whose`
// ("the file gives").
std::string ComparedText(const std::vector<AddressRange>& runs, const std::string& whose);

// What was read, for the user: "fw.hex: Intel HEX, 2048 bytes in 0000-07FF".
std::string PlacedText(const std::string& path, const FileContents& contents,
                       const PlacedFile& placed, uint32_t top);

}  // namespace r5x
