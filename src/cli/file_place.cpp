/*
 * Turns a request and a file's contents into a chip image plus the range to work on, or into a
 * refusal with its exit code and text. PlaceFile checks the options against the chip first, then
 * has FitToChip fill the image, and last tests that image against the range. The other functions
 * walk the image's `given` flags, which tell a byte of the file from an address it leaves alone,
 * and word the runs they find for messages. Nothing is kept between calls: results go back through
 * `placed` or the return value.
 */
#include "cli/file_place.h"

namespace r5x {

namespace {
PlaceRefusal Refuse(ExitCode code, const std::string& message) { return {code, message}; }

std::string OutsideText(const std::string& what, AddressRange range, DeviceType chip) {
  return what + " " + RangeText(range) + " is outside the " + ChipName(chip) + " (" +
         RangeText({0, ChipOf(chip).lastAddress}) + ")";
}

uint32_t Origin(const CliRequest& request) {
  if (request.offset) return *request.offset;
  return request.range ? request.range->first : 0;
}
}  // namespace

// `placed` may be half filled when a refusal comes back, so use it only when the refusal tests
// false.
PlaceRefusal PlaceFile(const CliRequest& request, const FileContents& contents, DeviceType chip,
                       PlacedFile& placed) {
  const uint32_t top = ChipOf(chip).lastAddress;
  const std::string name = ShownName(request.file);
  // LostText below relies on this check: it takes for granted that the range ends within the chip.
  if (request.range && request.range->last > top) {
    return Refuse(ExitCode::Usage, OutsideText("--range", *request.range, chip));
  }
  if (request.offset && CarriesAddresses(contents.format)) {
    return Refuse(ExitCode::Usage, "--offset places a binary file; " + name + " is " +
                                       FormatName(contents.format) +
                                       ", which carries its addresses");
  }
  if (request.offset && *request.offset > top) {
    return Refuse(ExitCode::Usage, "--offset " + Hex(*request.offset, 4) + " is outside the " +
                                       ChipName(chip) + " (" + RangeText({0, top}) + ")");
  }
  // A `placed` used before must start afresh, or bytes of an earlier file would still count as
  // given.
  placed.image = ChipImage{};
  // A binary file with a range is a window on an image: only the part the range takes
  // must fit the chip (a whole 4 KB image from 0180 for 0100-01FF).
  const std::optional<AddressRange> window =
      CarriesAddresses(contents.format) ? std::nullopt : request.range;
  if (std::string e =
          FitToChip(contents, request.file, chip, placed.image, Origin(request), window);
      !e.empty()) {
    // Before one address rule a binary file always began at 0000: say how to get that.
    if (!CarriesAddresses(contents.format) && !request.offset && Origin(request) != 0) {
      e += "; the file's first byte goes to the start of --range, --offset=0000 puts it at 0000";
    }
    return Refuse(ExitCode::FileError, e);
  }
  const bool write = request.command == CliCommand::Write;
  const std::optional<AddressRange> given = GivenSpan(placed.image, top);
  if (!given && window) {
    // Nothing of the file in the window: say where the file's bytes are.
    ChipImage whole;
    // Placed again without the window, because `placed.image` has no given byte left to name in
    // the message.
    FitToChip(contents, request.file, chip, whole, Origin(request));
    return Refuse(ExitCode::FileError, name + " holds " + GivenRangesText(whole, top) +
                                           "; nothing in " + RangeText(*window));
  }
  if (!given) {
    return Refuse(ExitCode::FileError,
                  name + (write ? ": no data to program" : ": no data to verify"));
  }
  // With a file that gives 0100-01FF and no --range, a write works on 0100-01FF and a verify on
  // the chip from 0000 to `top`.
  placed.range = request.range.value_or(write ? *given : AddressRange{0, top});
  // Against an erased chip a file that gives nothing would pass a verify, and a write
  // would erase the chip to program nothing.
  if (GivenCount(placed.image, placed.range) == 0) {
    return Refuse(ExitCode::FileError, name + " holds " + GivenRangesText(placed.image, top) +
                                           "; nothing in " + RangeText(placed.range));
  }
  // The chip has only a chip erase: a write of a range erases what lies outside it too.
  if (write && request.range && !request.noErase && !request.eraseAll) {
    // On a chip ending at 1FFF, --range 0100-01FF is refused with 0000-00FF and 0200-1FFF named as
    // lost. A range of the whole chip gives an empty text and passes.
    if (const std::string lost = LostText(*request.range, top); !lost.empty()) {
      return Refuse(ExitCode::Usage,
                    "write: --range " + RangeText(*request.range) +
                        " is not the whole chip, and the chip has only a chip erase: " + lost +
                        " would be lost; --no-erase keeps them, --erase-all erases them");
    }
  }
  return {};
}

// At most two runs come out, one on each side, so ComparedText names them and never falls back to
// its byte count, which would need `whose`. Testing `first` against 0 keeps `first - 1` from
// wrapping.
std::string LostText(AddressRange range, uint32_t top) {
  std::vector<AddressRange> lost;
  if (range.first > 0) lost.push_back({0, range.first - 1});
  if (range.last < top) lost.push_back({range.last + 1, top});
  return lost.empty() ? "" : ComparedText(lost, "");
}

std::string GivenRangesText(const ChipImage& image, uint32_t top) {
  std::string text;
  for (uint32_t a = 0; a <= top && a < image.given.size(); ++a) {
    if (!image.given[a]) continue;
    uint32_t last = a;
    while (last + 1 <= top && last + 1 < image.given.size() && image.given[last + 1]) ++last;
    text += (text.empty() ? "" : ", ") + RangeText({a, last});
    // The loop's own step then goes to `last + 1`, which is not given or lies past the end, so no
    // run is told twice.
    a = last;
  }
  return text.empty() ? "none" : text;
}

std::vector<AddressRange> GivenRuns(const ChipImage& image, AddressRange range) {
  std::vector<AddressRange> runs;
  for (uint32_t a = range.first; a <= range.last && a < image.given.size(); ++a) {
    if (!image.given[a]) continue;
    // A given address right after the last run extends it, any other opens a new one: 0010, 0011
    // and 0020 become 0010-0011 and 0020-0020.
    if (!runs.empty() && runs.back().last + 1 == a) {
      runs.back().last = a;
    } else {
      runs.push_back({a, a});
    }
  }
  return runs;
}

uint16_t GivenSum(const ChipImage& image, AddressRange range) {
  unsigned sum = 0;
  for (uint32_t a = range.first; a <= range.last && a < image.given.size(); ++a) {
    if (image.given[a]) sum += image.bytes[a];
  }
  // Only the low 16 bits are kept: 2048 bytes of FF add up to 522240, which becomes F800.
  return static_cast<uint16_t>(sum);
}

std::string ComparedText(const std::vector<AddressRange>& runs, const std::string& whose) {
  constexpr size_t kNamedRuns = 3;
  if (runs.size() > kNamedRuns) {
    unsigned bytes = 0;
    for (const AddressRange& run : runs) bytes += run.last - run.first + 1;
    return "the " + std::to_string(bytes) + " bytes " + whose;
  }
  std::string text;
  for (size_t i = 0; i < runs.size(); ++i) {
    // The last run is joined with "and", the earlier ones with commas, so two runs have no comma.
    if (i > 0) text += i + 1 == runs.size() ? " and " : ", ";
    text += RangeText(runs[i]);
  }
  return text;
}

std::string PlacedText(const std::string& path, const FileContents& contents,
                       const PlacedFile& placed, uint32_t top) {
  // Counts over the whole chip, not over `placed.range`, so the figure can be larger than what the
  // job programs or compares.
  return ShownName(path) + ": " + FormatName(contents.format) + ", " +
         std::to_string(GivenCount(placed.image, {0, top})) + " bytes in " +
         GivenRangesText(placed.image, top);
}

}  // namespace r5x
