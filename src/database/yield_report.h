#pragma once
// The line supervisor's report: one self-contained HTML page (no script, no network) with
// inline SVG charts and the tables beside them: chips per hour per station, the yield per
// station and per firmware (and which chips each firmware went into), the failures by
// phase and by address, the serial numbers by state as ranges, and the time per chip.
// Times are written in the process's local time zone.

#include <string>
#include <vector>

#include "database/chip_row.h"
#include "database/production_db.h"

namespace r5x {

struct SeriesReport {
  SeriesSpec series;
  std::vector<SerialEntry> entries;
};

struct ReportInput {
  std::string source;  // what the report was made from: the database shown, or the log
  std::string since;   // as given; "" for no bound
  std::string until;
  std::string made;  // when the report was made
  std::vector<ChipRow> chips;
  std::vector<SeriesReport> series;  // from a database; none from a log
};

std::string YieldReportHtml(const ReportInput& input);

}  // namespace r5x
