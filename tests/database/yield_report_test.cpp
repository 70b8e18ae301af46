// The yield report answers a supervisor's questions from the rows it is given: which
// serial numbers are void, left reserved or never recorded; which chips got a firmware;
// the yield of a bench by the local hour; time-per-chip columns whose labels are true;
// and, from a log, only what that log can know.

#include "database/yield_report.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <ctime>
#include <regex>
#include <set>

using namespace r5x;

namespace {

// Central European time (CET/CEST) as a POSIX rule, so no time-zone data is needed.
constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";

// The report prints local time, so each test runs under a fixed zone. TZ belongs to the whole
// process, so it is put back afterwards for whatever test runs next, and tzset makes the C library
// take up each change.
class YieldReport : public ::testing::Test {
 protected:
  void SetUp() override {
    // The value is copied into a string because setenv may invalidate the pointer that getenv
    // returned. The comma makes both assignments part of the one if.
    if (const char* tz = ::getenv("TZ")) saved_ = tz, hadTz_ = true;
    ::setenv("TZ", kCentralEurope, 1);
    ::tzset();
  }
  void TearDown() override {
    if (hadTz_) {
      ::setenv("TZ", saved_.c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  std::string saved_;
  // Tells a TZ that was not set from one that was set but empty; the first must be unset again, as
  // the two can mean different zones.
  bool hadTz_ = false;
};

// A failed chip always gets the phase "verify". Without a serial the field stays empty, which is
// different from serial 0, and `seconds` is left for the test to fill in.
ChipRow Chip(const std::string& timeUtc, const std::string& host, const std::string& port,
             bool good, std::optional<int64_t> serial = {}, const std::string& sha256 = "") {
  ChipRow row;
  row.timeUtc = timeUtc;
  row.host = host;
  row.station = port;
  row.result = good ? "ok" : "failed";
  row.phase = good ? "" : "verify";
  row.serial = serial;
  row.sha256 = sha256;
  return row;
}

// A table row as the page writes it.
std::string Cells(const std::vector<std::string>& cells) {
  std::string row = "<tr>";
  for (const std::string& cell : cells) row += "<td>" + cell + "</td>";
  return row + "</tr>";
}

// The part of the page from the element with `id` to the end of its table.
std::string TableOf(const std::string& html, const std::string& id) {
  const size_t start = html.find("<table id=\"" + id + "\"");
  if (start == std::string::npos) return "";
  return html.substr(start, html.find("</table>", start) - start);
}

// The series name has to match the SeriesSpec in the report, "S1", for the entries to belong to
// it.
SerialEntry Entry(uint64_t number, SerialState state) {
  SerialEntry entry;
  entry.series = "S1";
  entry.number = number;
  entry.state = state;
  return entry;
}

TEST_F(YieldReport, EachSeriesListsItsVoidReservedAndUnrecordedNumbersAsRanges) {
  // Drawn: 5000 up to 5014 (next is 5015). Programmed 5000-5001 and 5011-5012; void
  // 5002-5006 and 5013; 5007 left reserved; 5008-5010 and 5014 have no row at all.
  SeriesReport series;
  // The last three fields are the first, last and next number. Next is 5015, so 15 numbers count
  // as drawn, and the rest up to 5999 must not turn up as unrecorded.
  series.series = {"S1", 0x1FFC, 4, 5000, 5999, 5015};
  for (uint64_t n : {5000, 5001, 5011, 5012})
    series.entries.push_back(Entry(n, SerialState::Programmed));
  for (uint64_t n : {5002, 5003, 5004, 5005, 5006, 5013})
    series.entries.push_back(Entry(n, SerialState::Void));
  series.entries.push_back(Entry(5007, SerialState::Reserved));
  ReportInput input;
  input.source = "the database line.db";
  input.series = {series};
  const std::string table = TableOf(YieldReportHtml(input), "serials");
  ASSERT_FALSE(table.empty());
  // The count is of numbers, not of ranges: 5000-5001 and 5011-5012 are two runs but four numbers.
  // A run of one, such as 5013 below, is written without a dash.
  EXPECT_NE(table.find(Cells({"S1", "programmed", "4", "5000-5001, 5011-5012"})), std::string::npos)
      << table;
  EXPECT_NE(table.find(Cells({"S1", "void", "6", "5002-5006, 5013"})), std::string::npos) << table;
  EXPECT_NE(table.find(Cells({"S1", "reserved, no outcome", "1", "5007"})), std::string::npos)
      << table;
  // There is no entry for these, so they can only be found by subtraction: 15 drawn less 4
  // programmed, 6 void and 1 reserved leaves 4.
  EXPECT_NE(table.find(Cells({"S1", "drawn, never recorded", "4", "5008-5010, 5014"})),
            std::string::npos)
      << table;
}

TEST_F(YieldReport, EachFirmwareTellsTheStationsNumbersAndTimesOfItsGoodChips) {
  // The second hash ends in a different letter, so a title that was cut short would lose the "c"
  // and fail the comparison below.
  const std::string a(64, 'a'), b = std::string(63, 'b') + "c";
  ReportInput input;
  input.source = "the database line.db";
  input.chips = {
      Chip("2024-05-01T06:00:00Z", "bench1", "lpt1", true, 10, a),
      Chip("2024-05-01T07:30:00Z", "bench2", "lpt2", true, 11, a),
      Chip("2024-05-01T07:40:00Z", "bench2", "lpt2", true, 12, a),
      Chip("2024-05-01T08:00:00Z", "bench3", "lpt1", false, 13, a),  // not a chip that got it
      Chip("2024-05-01T09:00:00Z", "bench3", "lpt1", true, 20, b),
  };
  const std::string html = YieldReportHtml(input);
  const std::string table = TableOf(html, "firmware-chips");
  ASSERT_FALSE(table.empty()) << html;
  // May is summer time: UTC+2.
  EXPECT_NE(table.find(Cells({a, "3", "bench1 lpt1, bench2 lpt2", "10-12", "2024-05-01 08:00:00",
                              "2024-05-01 09:40:00"})),
            std::string::npos)
      << table;
  EXPECT_NE(table.find(
                Cells({b, "1", "bench3 lpt1", "20", "2024-05-01 11:00:00", "2024-05-01 11:00:00"})),
            std::string::npos)
      << table;

  // In the charts a hash is shortened to what fits, the whole of it in the label's title.
  const std::regex label("text-anchor=\"end\">(?:<title>([^<]*)</title>)?([^<]*)</text>");
  std::set<std::string> titled;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), label);
       it != std::sregex_iterator(); ++it) {
    const std::string shown = (*it)[2];
    size_t characters = 0;
    // Counts characters, not bytes: in UTF-8 every byte after a character's first has the top bits
    // 10. The shortened hash, 12 digits and an ellipsis, is 15 bytes but 13 characters.
    for (const unsigned char c : shown) characters += (c & 0xC0) != 0x80 ? 1 : 0;
    EXPECT_LE(characters, 24u) << shown << " does not fit the labels' 220 pixels";
    if ((*it)[1].matched) titled.insert((*it)[1]);
  }
  EXPECT_TRUE(titled.count(a)) << "the full hash in the label's title";
  EXPECT_TRUE(titled.count(b));
  EXPECT_NE(html.find(">" + a.substr(0, 12) + "…</text>"), std::string::npos);
}

TEST_F(YieldReport, ChipsPerHourAreCountedByBenchAndPortInLocalTime) {
  ReportInput input;
  input.source = "the database line.db";
  input.since = "2024-05-01T06:00:00Z";  // --since=2024-05-01T08:00 given in CEST
  input.until = "2024-05-01T10:00:00Z";
  input.made = "2024-05-01T10:05:00Z";
  input.chips = {
      Chip("2024-05-01T06:15:00Z", "bench2", "lpt1", true),
      Chip("2024-05-01T06:45:00Z", "bench2", "lpt1", false),
      Chip("2024-05-01T06:20:00Z", "bench1", "lpt1", true),
      Chip("2024-05-01T07:10:00Z", "bench2", "lpt1", true),
      Chip("2024-05-01T07:20:00Z", "bench2", "lpt2", true),
  };
  const std::string html = YieldReportHtml(input);
  const std::string hours = TableOf(html, "per-hour");
  // 06:15Z and 06:45Z both fall in the local hour 08:00: two chips, one of them good, 50.0 %. The
  // chip of bench1 in the same hour has the same port name and must still get its own row.
  EXPECT_NE(hours.find(Cells({"2024-05-01 08:00", "bench2 lpt1", "2", "1", "50.0 %"})),
            std::string::npos)
      << hours;
  EXPECT_NE(hours.find(Cells({"2024-05-01 08:00", "bench1 lpt1", "1", "1", "100.0 %"})),
            std::string::npos)
      << hours;
  EXPECT_NE(hours.find(Cells({"2024-05-01 09:00", "bench2 lpt1", "1", "1", "100.0 %"})),
            std::string::npos)
      << hours;
  EXPECT_NE(hours.find(Cells({"2024-05-01 09:00", "bench2 lpt2", "1", "1", "100.0 %"})),
            std::string::npos)
      << hours;
  EXPECT_EQ(html.find("UTC</td>"), std::string::npos) << "no hour in UTC";
  EXPECT_NE(html.find("2024-05-01 08:00 to before 2024-05-01 12:00"), std::string::npos) << html;
  EXPECT_NE(html.find("made 2024-05-01 12:05"), std::string::npos);
  EXPECT_NE(html.find("local time, CEST (UTC+02:00)"), std::string::npos);

  // The night the clocks go back has 02:00 twice: two hours, each with its zone.
  input.since = input.until = "";
  input.chips = {Chip("2024-10-27T00:30:00Z", "bench2", "lpt1", true),
                 Chip("2024-10-27T01:30:00Z", "bench2", "lpt1", true)};
  const std::string night = TableOf(YieldReportHtml(input), "per-hour");
  // 00:30Z is 02:30 at UTC+2 and 01:30Z is 02:30 at UTC+1, since the clocks go back at 01:00Z.
  // Without the zone in the label both rows would read 02:00 and look like one hour.
  EXPECT_NE(night.find(Cells({"2024-10-27 02:00 CEST", "bench2 lpt1", "1", "1", "100.0 %"})),
            std::string::npos)
      << night;
  EXPECT_NE(night.find(Cells({"2024-10-27 02:00 CET", "bench2 lpt1", "1", "1", "100.0 %"})),
            std::string::npos)
      << night;
}

TEST_F(YieldReport, TimePerChipColumnsHaveDistinctTrueBounds) {
  // Each set strains the columns in its own way: steps so small that rounded bounds could meet, no
  // spread at all, a wide spread, and a value below the hundredths.
  const std::vector<std::vector<double>> cases = {
      {0.01, 0.02, 0.03, 0.04},  // an instant simulated board
      {0, 0, 0},
      {12.3, 45.6, 140},
      {0.004, 2.5},
  };
  for (const auto& seconds : cases) {
    ReportInput input;
    for (const double s : seconds) {
      input.chips.push_back(Chip("2024-05-01T06:00:00Z", "bench1", "lpt1", true));
      input.chips.back().seconds = s;
    }
    const std::string html = YieldReportHtml(input);
    const std::string table = TableOf(html, "time-columns");
    ASSERT_FALSE(table.empty()) << html;
    const std::regex row("<tr><td>([0-9.]+)</td><td>([0-9.]+)</td><td>([0-9]+)</td></tr>");
    std::set<std::string> labels;
    size_t counted = 0;
    for (auto it = std::sregex_iterator(table.begin(), table.end(), row);
         it != std::sregex_iterator(); ++it) {
      const std::string from = (*it)[1], to = (*it)[2];
      // The bounds are compared as printed, not as computed, so two that differ only in digits
      // lost to rounding, such as 0.01 and 0.01, fail here.
      EXPECT_LT(std::stod(from), std::stod(to)) << from << "–" << to;
      EXPECT_TRUE(labels.insert(from + "–" + to + " s").second) << "twice: " << from << "–" << to;
      size_t inside = 0;
      // A column includes its lower bound and excludes its upper one, so a time on a border
      // belongs to the column on its right. The largest time must therefore lie below the last
      // printed bound.
      for (const double s : seconds) inside += s >= std::stod(from) && s < std::stod(to) ? 1 : 0;
      EXPECT_EQ(std::to_string(inside), (*it)[3].str()) << from << "–" << to;
      counted += inside;
    }
    // The columns' counts add up to the number of chips only if the printed bounds leave no gap
    // that holds a chip and no overlap that counts one twice.
    EXPECT_EQ(counted, seconds.size()) << "every chip in one column";
    for (const std::string& label : labels) {
      EXPECT_NE(html.find(">" + label + "</text>"), std::string::npos) << label << " in the chart";
    }
  }
}

TEST_F(YieldReport, FromALogOnlyTheLogsOwnNumbersAreKnown) {
  ReportInput input;
  input.source = "the log bench1.jsonl";
  // No series is given, so the report has nothing but these rows: 5, 6, 8 and 11 in good chips, 7
  // in a failed one, and 11 a second time from another port.
  input.chips = {
      Chip("2024-05-01T06:00:00Z", "bench1", "lpt1", true, 5),
      Chip("2024-05-01T06:01:00Z", "bench1", "lpt1", true, 6),
      Chip("2024-05-01T06:02:00Z", "bench1", "lpt1", false, 7),
      Chip("2024-05-01T06:03:00Z", "bench1", "lpt1", true, 8),
      Chip("2024-05-01T06:04:00Z", "bench1", "lpt1", true, 11),
      Chip("2024-05-01T06:05:00Z", "bench1", "lpt2", true, 11),
  };
  const std::string html = YieldReportHtml(input);
  const std::string table = TableOf(html, "serials");
  // Five good chips but four numbers, as 11 counts once here; its second use is told in the row
  // for two or more good chips.
  EXPECT_NE(table.find(Cells({"in good chips", "4", "5-6, 8, 11"})), std::string::npos) << table;
  EXPECT_NE(table.find(Cells({"in two or more good chips", "1", "11"})), std::string::npos)
      << table;
  EXPECT_NE(table.find(Cells({"in failed chips only", "1", "7"})), std::string::npos) << table;
  // Only 9 and 10 are gaps. The 7 is absent from the good chips, but a record carries it, so it
  // belongs to the failed row.
  EXPECT_NE(table.find(Cells({"gaps between these records' numbers", "2", "9-10"})),
            std::string::npos)
      << table;
  // Searched without its first letter, so that both "Missing" and "missing" are found.
  EXPECT_EQ(html.find("issing"), std::string::npos) << "another bench may hold a gap's numbers";
  EXPECT_NE(html.find("Only the numbers these records carry are known"), std::string::npos);

  // Two numbers far apart: one gap of billions, told as one run.
  input.chips = {Chip("2024-05-01T06:00:00Z", "bench1", "lpt1", true, 1),
                 Chip("2024-05-01T06:01:00Z", "bench1", "lpt1", true, 4000000000)};
  // 4000000000 - 1 - 1 = 3999999998, which is beyond a signed 32-bit integer, so both the count
  // and the bounds of the run need a wider type.
  EXPECT_NE(TableOf(YieldReportHtml(input), "serials")
                .find(Cells({"gaps between these records' numbers", "3999999998", "2-3999999999"})),
            std::string::npos);
}

}  // namespace
