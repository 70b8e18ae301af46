/*
 * Estimates the waits of a write and words the lines announced before it. WriteTimeLine sorts the
 * range's bytes into FF and others, WriteWaitMs sums the phases' waits for those counts, and
 * AboutText rounds the sum. EraseAllLine works apart from them, from the range alone.
 */
#include "cli/write_time.h"

#include <cstdio>
#include <string>

#include "adapter/device_access.h"
#include "cli/chip_file.h"
#include "cli/file_place.h"

namespace r5x {

unsigned WriteWaitMs(unsigned delayMs, unsigned programmed, unsigned skipped, bool erase,
                     int lockLevel) {
  const unsigned d = delayMs;
  // Only the programming wait depends on the byte counts; the verify's follows from the delay
  // alone.
  unsigned ms = ProgramRangeWaitMs(d, programmed, skipped) + CompareRangeWaitMs(d);
  if (erase) ms += EraseChipWaitMs(d) + BlankCheckWaitMs(d);
  // Without the erase the chip is read before and after: the bytes the file does not give
  // must not change.
  if (!erase) ms += 2 * ReadRangeWaitMs(d);
  if (lockLevel > 0) ms += LockBitsWaitMs(d, lockLevel);
  if (lockLevel >= 2) ms += ReadRangeWaitMs(d);  // the byte that proves lock bit 2
  return ms;
}

std::string AboutText(unsigned ms) {
  // From 9950 ms one decimal could print "10.0 s", so whole seconds take over there.
  if (ms < 9'950) {
    char text[16];
    std::snprintf(text, sizeof text, "%.1f s", ms / 1000.0);
    return text;
  }
  // Rounding comes before the split into minutes: 59,600 ms becomes 60 and reads "1 min 0 s".
  const unsigned s = (ms + 500) / 1000;
  if (s < 60) return std::to_string(s) + " s";
  return std::to_string(s / 60) + " min " + std::to_string(s % 60) + " s";
}

std::string WriteTimeLine(const ChipImage& image, AddressRange range, const CliRequest& request,
                          unsigned serialBytes) {
  const unsigned bytes = range.last - range.first + 1;
  unsigned programmed = 0;
  // Needs `last` below the largest uint32_t, or the loop never ends.
  for (uint32_t a = range.first; a <= range.last; ++a) {
    programmed += image.bytes[a] != 0xFF ? 1 : 0;
  }
  unsigned ms = WriteWaitMs(request.delayMs, programmed, bytes - programmed, !request.noErase,
                            request.lockLevel);
  // No serial byte counts as skipped, even an FF.
  if (serialBytes > 0) ms += ProgramRangeWaitMs(request.delayMs, serialBytes, 0);
  const std::string serial =
      serialBytes > 0 ? " and the " + std::to_string(serialBytes) + "-byte serial number" : "";
  return "write: " + std::to_string(GivenCount(image, range)) + " bytes to program in " +
         RangeText(range) + serial + ", about " + AboutText(ms) + " at --delay " +
         std::to_string(request.delayMs) + "\n";
}

std::string EraseAllLine(AddressRange range, const CliRequest& request, uint32_t top) {
  const std::string lost = LostText(range, top);
  // Silent unless a range was requested and leaves something outside it.
  if (!request.eraseAll || !request.range || lost.empty()) return "";
  return "write: the whole chip is erased: " + lost + " are lost (--erase-all)\n";
}

}  // namespace r5x
