/*
 * Turns chip rows and series entries into one HTML page with its style and SVG charts inline. A
 * Clock is built first from the times in the input, and the section builders then use it to write
 * times in the local zone. Most sections follow one path: rows are tallied into ordered maps, the
 * maps become bars and table rows, and Section sets chart and table side by side. The builders
 * share no changing state, so the order of the sections matters to the reader alone. Text from the
 * input is escaped where it enters the markup, in Table, Bars, HourChart, Section and a few direct
 * places.
 */
#include "database/yield_report.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <optional>
#include <set>

namespace r5x {

namespace {
// Colours are picked by index modulo 8, so the ninth bar or station has the first one's colour
// again. A change in the number of colours must change the 8 in Bars and HourChart too.
constexpr const char* kColors[] = {"#3b6ea8", "#d9822b", "#4f9a55", "#b34a4a",
                                   "#7d5ba6", "#8c6d46", "#c45ca2", "#6b6b6b"};

// Works one character at a time, so the '&' of an entity it has just written is not escaped again.
// The quote is covered because the result may stand in a double-quoted attribute.
std::string Escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string Fixed(double value, int digits) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", digits, value);
  return text;
}

// No chips at all gives a dash instead of a division by zero; 1 of 3 gives "33.3 %".
std::string Percent(size_t part, size_t whole) {
  return whole == 0
             ? std::string("–")
             : Fixed(100.0 * static_cast<double>(part) / static_cast<double>(whole), 1) + " %";
}

// Any other result, an empty one included, makes the chip a failed one throughout the page, which
// is why failed counts can be written as chips less good.
bool Good(const ChipRow& row) { return row.result == "ok"; }

// A bench and its port: the station of a gang, else what a job on one port ran on.
std::string StationOf(const ChipRow& row) {
  std::string port = !row.station.empty() ? row.station : row.place;
  if (port.empty()) port = "(one port)";
  return row.host.empty() ? port : row.host + " " + port;
}

struct Tally {
  size_t chips = 0;
  size_t good = 0;
};

// A run of numbers, "5002-5010" (or "5013" alone), after the runs before it.
void AddRun(std::string& text, uint64_t low, uint64_t high) {
  if (!text.empty()) text += ", ";
  text += std::to_string(low);
  if (high > low) text += "-" + std::to_string(high);
}

// Numbers written as compact ranges: "5002-5010, 5013".
struct Listed {
  uint64_t count = 0;
  std::string text;
  std::string Shown() const { return text.empty() ? "–" : text; }
};

// Duplicates are dropped before counting, so `count` is the number of distinct values: {5, 3, 4,
// 4, 9} gives 4 and "3-5, 9".
Listed Ranges(std::vector<uint64_t> numbers) {
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  Listed listed{numbers.size(), ""};
  for (size_t i = 0; i < numbers.size();) {
    size_t end = i;
    while (end + 1 < numbers.size() && numbers[end + 1] == numbers[end] + 1) ++end;
    AddRun(listed.text, numbers[i], numbers[end]);
    i = end + 1;
  }
  return listed;
}

// The numbers from `from` to before `to` that are not in `present`, walked run by run (a
// gap may be millions of numbers wide).
Listed Gaps(const std::set<uint64_t>& present, uint64_t from, uint64_t to) {
  // With `present` {5, 6, 9}, from 4 to before 11, the gaps are 4, 7-8 and 10: count 4, text "4,
  // 7-8, 10". `next` is the first number not yet accounted for.
  Listed listed;
  uint64_t next = from;
  const auto gapUpTo = [&](uint64_t end) {  // the gap from `next` to before `end`
    if (end <= next) return;
    listed.count += end - next;
    AddRun(listed.text, next, end - 1);
  };
  for (auto it = present.lower_bound(from); it != present.end() && *it < to; ++it) {
    gapUpTo(*it);
    next = *it + 1;
  }
  // The stretch after the last number present; when `to` is not above `next` it adds nothing.
  gapUpTo(to);
  return listed;
}

// ---- Local time: the page shows the times of the process's TZ, as --since/--until read.

std::optional<std::time_t> UtcSeconds(const std::string& utc) {
  std::tm parts{};
  if (std::sscanf(utc.c_str(), "%4d-%2d-%2dT%2d:%2d:%2dZ", &parts.tm_year, &parts.tm_mon,
                  &parts.tm_mday, &parts.tm_hour, &parts.tm_min, &parts.tm_sec) != 6) {
    return std::nullopt;
  }
  // struct tm counts years from 1900 and months from 0, so 2024-03 becomes 124 and 2. timegm then
  // reads the parts as UTC, where mktime would take them as local time.
  parts.tm_year -= 1900;
  parts.tm_mon -= 1;
  return timegm(&parts);
}

std::tm LocalParts(std::time_t seconds) {
  std::tm local{};
  localtime_r(&seconds, &local);
  return local;
}

// "CEST (UTC+02:00)"
std::string ZoneOf(const std::tm& local) {
  // The sign is written apart from the size, as dividing a negative offset would put a minus on
  // both hours and minutes: -12600 seconds become 210 minutes and "UTC-03:30".
  const long offset = local.tm_gmtoff;
  const long minutes = (offset < 0 ? -offset : offset) / 60;
  char text[64];
  std::snprintf(text, sizeof text, "%s (UTC%c%02ld:%02ld)", local.tm_zone ? local.tm_zone : "",
                offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
  return text;
}

// How times are written: each with its zone's name when the page spans more than one.
struct Clock {
  // Distinct zone texts in the form ZoneOf writes. Summer and winter time of one place are two
  // entries, and that makes Text add the zone's name to each time.
  std::set<std::string> zones;
  std::string Text(std::time_t seconds, const char* format) const {
    const std::tm local = LocalParts(seconds);
    char text[64];
    std::strftime(text, sizeof text, format, &local);
    std::string shown = text;
    if (zones.size() > 1 && local.tm_zone) shown += std::string(" ") + local.tm_zone;
    return shown;
  }
  // A text that is not a readable UTC time is shown as it stands.
  std::string Text(const std::string& utc, const char* format) const {
    const auto seconds = UtcSeconds(utc);
    return seconds ? Text(*seconds, format) : utc;
  }
  std::string Told() const {
    std::string text;
    for (const std::string& zone : zones) text += (text.empty() ? "" : " and ") + zone;
    return text;
  }
};

// Every time the page prints must be added here: one left out could fall in a second zone while
// the page still writes its times without zone names. Empty bounds do not parse and add nothing.
Clock ClockFor(const ReportInput& input) {
  Clock clock;
  const auto add = [&](const std::string& utc) {
    if (const auto seconds = UtcSeconds(utc)) clock.zones.insert(ZoneOf(LocalParts(*seconds)));
  };
  for (const ChipRow& row : input.chips) add(row.timeUtc);
  add(input.since);
  add(input.until);
  add(input.made);
  // With no readable time in the input, the zone of the present moment is used, so that the
  // summary still has one to name.
  if (clock.zones.empty()) clock.zones.insert(ZoneOf(LocalParts(std::time(nullptr))));
  return clock;
}

// A --since/--until bound to the minute, its seconds when it has any.
std::string BoundText(const Clock& clock, const std::string& utc) {
  const auto seconds = UtcSeconds(utc);
  if (!seconds) return utc;
  return clock.Text(*seconds,
                    LocalParts(*seconds).tm_sec == 0 ? "%Y-%m-%d %H:%M" : "%Y-%m-%d %H:%M:%S");
}

// ---- Charts

size_t Characters(const std::string& text) {
  // UTF-8 continuation bytes have the form 10xxxxxx and are not counted, so the three-byte "…" is
  // one character.
  size_t count = 0;
  for (const unsigned char c : text) count += (c & 0xC0) != 0x80 ? 1 : 0;
  return count;
}

// The first `count` characters (UTF-8) of a text, or its last when `fromEnd`.
std::string Part(const std::string& text, size_t count, bool fromEnd) {
  // From the end, 12 of 30 characters means a skip of 18, which keeps characters 19 to 30.
  // Continuation bytes carry the same `seen` as the byte that starts their character, so a
  // character is kept or dropped whole.
  const size_t total = Characters(text);
  const size_t skip = fromEnd ? total - std::min(count, total) : 0;
  std::string part;
  size_t seen = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool starts = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    if (starts) ++seen;
    if (seen > skip && seen <= skip + count) part += text[i];
  }
  return part;
}

// 64 hexadecimal digits, the written form of a SHA-256; upper and lower case both pass.
bool IsHash(const std::string& text) {
  return text.size() == 64 &&
         std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(c); });
}

// A label that fits the labels' column: 24 characters of 12-pixel text in 220 pixels. A
// hash keeps its first 12 digits, as hashes are quoted; anything else its start and end.
constexpr size_t kLabelCharacters = 24;
// The shortened form is 11 characters, the ellipsis and 12 more, which is exactly the 24 allowed.
// Cutting by characters instead of bytes keeps the UTF-8 valid. Two hashes with the same first 12
// digits get the same label; the bar's title still tells them apart.
std::string FittingLabel(const std::string& label) {
  if (IsHash(label)) return label.substr(0, 12) + "…";
  if (Characters(label) <= kLabelCharacters) return label;
  return Part(label, 11, false) + "…" + Part(label, 12, true);
}

// A horizontal bar per label, the value written at its end; a label shortened to fit
// has the whole of it as its title.
std::string Bars(const std::string& title, const std::vector<std::pair<std::string, double>>& bars,
                 const std::string& unit = "") {
  if (bars.empty()) return "<p class=\"none\">No chips.</p>";
  // Bars are scaled to the largest value, not to 100: in a yield chart whose best station has 50
  // %, that station's bar takes the full 360 pixels.
  double largest = 0;
  for (const auto& bar : bars) largest = std::max(largest, bar.second);
  const int rowHeight = 22, labelWidth = 220, barWidth = 360;
  const int height = rowHeight * static_cast<int>(bars.size()) + 10;
  // The 90 pixels beyond the label and bar columns leave room for the value written after the
  // longest bar.
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" role=\"img\" width=\"" +
                    std::to_string(labelWidth + barWidth + 90) + "\" height=\"" +
                    std::to_string(height) + "\"><title>" + Escaped(title) + "</title>";
  for (size_t i = 0; i < bars.size(); ++i) {
    const int y = 5 + rowHeight * static_cast<int>(i);
    // When all values are zero the share is 0, which avoids dividing by zero.
    const double share = largest > 0 ? bars[i].second / largest : 0;
    const int width = static_cast<int>(share * barWidth);
    const std::string label = FittingLabel(bars[i].first);
    svg += "<text x=\"" + std::to_string(labelWidth - 6) + "\" y=\"" + std::to_string(y + 15) +
           "\" text-anchor=\"end\">";
    if (label != bars[i].first) svg += "<title>" + Escaped(bars[i].first) + "</title>";
    svg += Escaped(label) + "</text>";
    // A value of zero still gets a bar one pixel wide, so its row can be seen in the chart.
    svg += "<rect x=\"" + std::to_string(labelWidth) + "\" y=\"" + std::to_string(y + 3) +
           "\" width=\"" + std::to_string(std::max(width, 1)) + "\" height=\"" +
           std::to_string(rowHeight - 6) + "\" fill=\"" + kColors[i % 8] + "\"/>";
    const double value = bars[i].second;
    // Whole values are written without decimals, others with one: 100 gives "100", 97.54 gives
    // "97.5".
    const std::string shown = value == static_cast<double>(static_cast<long long>(value))
                                  ? std::to_string(static_cast<long long>(value))
                                  : Fixed(value, 1);
    svg += "<text x=\"" + std::to_string(labelWidth + width + 6) + "\" y=\"" +
           std::to_string(y + 15) + "\">";
    svg += shown;
    svg += unit;
    svg += "</text>";
  }
  return svg + "</svg>";
}

// Cells and headings are escaped here, so callers pass plain text; passing markup would show it as
// text. `id` goes in as it is and must be fit for an attribute, as the fixed ids of the callers
// are.
std::string Table(const std::vector<std::string>& head,
                  const std::vector<std::vector<std::string>>& rows, const std::string& id) {
  std::string html = "<table id=\"" + id + "\"><tr>";
  for (const std::string& cell : head) html += "<th>" + Escaped(cell) + "</th>";
  html += "</tr>";
  for (const auto& row : rows) {
    html += "<tr>";
    for (const std::string& cell : row) html += "<td>" + Escaped(cell) + "</td>";
    html += "</tr>";
  }
  return html + "</table>";
}

// The title is plain text, but `chart` and `table` are finished HTML and are inserted unchanged,
// so whoever builds them must have escaped what they hold.
std::string Section(const std::string& title, const std::string& chart, const std::string& table) {
  return "<section><h2>" + Escaped(title) + "</h2><div class=\"pair\"><div>" + chart +
         "</div><div>" + table + "</div></div></section>\n";
}

// ---- Chips per hour

// Each local hour by when it starts, so that an hour the clocks repeat stays two hours.
using Hours = std::map<std::time_t, std::map<std::string, Tally>>;

// Rounds down to the hour of the local clock, which differs from the UTC hour in zones with a
// half-hour offset. At UTC+05:30, 10:45 UTC is 16:15 local: the remainder is 900 seconds and the
// hour starts at 10:30 UTC. Adding 3600 and taking the remainder again keeps it from going
// negative for times before 1970.
std::time_t HourStart(std::time_t seconds) {
  const long offset = LocalParts(seconds).tm_gmtoff;
  return seconds - (((seconds + offset) % 3600) + 3600) % 3600;
}

// Chips per hour, a column per hour stacked by station.
std::string HourChart(const Hours& hours, const std::vector<std::string>& stations,
                      const Clock& clock) {
  if (hours.empty()) return "<p class=\"none\">No chips.</p>";
  // Starts at 1 so that the division for the heights below cannot be by zero.
  size_t largest = 1;
  for (const auto& [hour, counts] : hours) {
    size_t sum = 0;
    for (const auto& count : counts) sum += count.second.chips;
    largest = std::max(largest, sum);
  }
  // Columns are wider when the page spans two zones, since each hour's label then has the zone's
  // name after it.
  const int columnWidth = clock.zones.size() > 1 ? 44 : 28, plot = 200, left = 40;
  const int width = left + columnWidth * static_cast<int>(hours.size()) + 10;
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" role=\"img\" width=\"" +
                    std::to_string(std::max(width, 300)) + "\" height=\"" +
                    std::to_string(plot + 60 + 18 * static_cast<int>(stations.size())) +
                    "\"><title>Chips per hour per station</title>";
  svg += "<text x=\"0\" y=\"15\">" + std::to_string(largest) + "</text>";
  int x = left;
  // The map holds just the hours in which a chip was counted, so a pause in production leaves no
  // empty columns: neighbouring columns may be hours or days apart.
  for (const auto& [hour, counts] : hours) {
    // SVG's y grows downward, so the stack starts at the base line, 210, and subtracts. With a
    // largest hour of 10 chips, a station with 4 is 80 high at y 130, and the next with 6 is 120
    // high at y 10.
    double y = 10 + plot;
    // Walks the station list, not the hour's own counts, so a station keeps its colour and its
    // place in the stack in each column and in the legend, even when others have no chips in that
    // hour.
    for (size_t s = 0; s < stations.size(); ++s) {
      const auto found = counts.find(stations[s]);
      if (found == counts.end()) continue;
      const double height =
          plot * static_cast<double>(found->second.chips) / static_cast<double>(largest);
      y -= height;
      svg += "<rect x=\"" + std::to_string(x) + "\" y=\"" + Fixed(y, 1) + "\" width=\"" +
             std::to_string(columnWidth - 4) + "\" height=\"" + Fixed(height, 1) + "\" fill=\"" +
             kColors[s % 8] + "\"/>";
    }
    svg += "<text x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(plot + 26) +
           "\" font-size=\"10\">" + Escaped(hour < 0 ? "?" : clock.Text(hour, "%Hh")) + "</text>";
    x += columnWidth;
  }
  // One legend line of 18 pixels per station below the plot; the height given to the svg element
  // above reserves this space and must change along with it.
  for (size_t s = 0; s < stations.size(); ++s) {
    const int y = plot + 40 + 18 * static_cast<int>(s);
    svg += "<rect x=\"" + std::to_string(left) + "\" y=\"" + std::to_string(y) +
           "\" width=\"12\" height=\"12\" fill=\"" + kColors[s % 8] + "\"/><text x=\"" +
           std::to_string(left + 18) + "\" y=\"" + std::to_string(y + 11) + "\">" +
           Escaped(stations[s]) + "</text>";
  }
  return svg + "</svg>";
}

std::string HoursSection(const std::vector<ChipRow>& chips, const Clock& clock) {
  Hours hours;  // a chip whose time cannot be read counts in an hour of its own (-1)
  std::set<std::string> named;
  for (const ChipRow& row : chips) {
    const auto seconds = UtcSeconds(row.timeUtc);
    // The key -1 sorts before the hours since 1970, so chips without a readable time come first in
    // both chart and table. The map makes missing hours and stations with zero counts.
    Tally& tally = hours[seconds ? HourStart(*seconds) : -1][StationOf(row)];
    ++tally.chips;
    tally.good += Good(row) ? 1 : 0;
    named.insert(StationOf(row));
  }
  // The set gives sorted names without duplicates; a station's index in this list decides its
  // colour.
  const std::vector<std::string> stations(named.begin(), named.end());
  std::vector<std::vector<std::string>> rows;
  for (const auto& [hour, counts] : hours) {
    for (const auto& [station, tally] : counts) {
      rows.push_back({hour < 0 ? "(time not told)" : clock.Text(hour, "%Y-%m-%d %H:00"), station,
                      std::to_string(tally.chips), std::to_string(tally.good),
                      Percent(tally.good, tally.chips)});
    }
  }
  return Section("Chips per hour per station", HourChart(hours, stations, clock),
                 Table({"Hour", "Station", "Chips", "Good", "Yield"}, rows, "per-hour"));
}

// ---- Yield

// Yield per key (a station, a firmware): a bar of the yield and the counts.
std::string YieldSection(const std::string& title, const std::string& what,
                         const std::map<std::string, Tally>& tallies, const std::string& id,
                         const std::string& more = "") {
  std::vector<std::pair<std::string, double>> bars;
  std::vector<std::vector<std::string>> rows;
  for (const auto& [key, tally] : tallies) {
    // The bar needs the yield as a number, worked out here the same way as in Percent, with 0 for
    // a key without chips.
    bars.emplace_back(key, tally.chips == 0 ? 0.0
                                            : 100.0 * static_cast<double>(tally.good) /
                                                  static_cast<double>(tally.chips));
    rows.push_back({key, std::to_string(tally.chips), std::to_string(tally.good),
                    std::to_string(tally.chips - tally.good), Percent(tally.good, tally.chips)});
  }
  return Section(title, Bars(title, bars, " %"),
                 Table({what, "Chips", "Good", "Failed", "Yield"}, rows, id) + more);
}

// Both firmware tables take their key from here, so a build has the same name in the yield table
// and in the list of chips that got it.
std::string FirmwareName(const ChipRow& row) {
  return row.sha256.empty() ? "(no firmware)" : row.sha256;
}

// Which chips got each firmware: the good ones' stations, serial numbers and times.
std::string FirmwareChips(const std::vector<ChipRow>& chips, const Clock& clock) {
  struct Got {
    size_t good = 0;
    std::set<std::string> stations;
    std::map<std::string, std::vector<uint64_t>> serials;  // by series ("" for a log's)
    std::string first, last;                               // UTC texts
  };
  std::map<std::string, Got> firmware;
  for (const ChipRow& row : chips) {
    // The entry is made before failed chips are skipped, so a firmware with failures alone still
    // gets a row, with 0 good chips and dashes.
    Got& got = firmware[FirmwareName(row)];
    if (!Good(row)) continue;
    ++got.good;
    got.stations.insert(StationOf(row));
    // A negative serial would turn into a huge number in the cast to unsigned, so it is left out
    // of the list; the chip itself still counts as good.
    if (row.serial && *row.serial >= 0)
      got.serials[row.series].push_back(static_cast<uint64_t>(*row.serial));
    // The texts are compared as strings, which for UTC times in the one fixed-width form is also
    // their order in time.
    if (got.first.empty() || row.timeUtc < got.first) got.first = row.timeUtc;
    if (got.last.empty() || row.timeUtc > got.last) got.last = row.timeUtc;
  }
  std::vector<std::vector<std::string>> rows;
  for (const auto& [name, got] : firmware) {
    std::string stations, serials;
    for (const std::string& station : got.stations)
      stations += (stations.empty() ? "" : ", ") + station;
    // Series are parted by semicolons because Ranges already uses commas: "A: 1-3, 7; B: 20". The
    // empty series sorts first and gets no prefix.
    for (const auto& [series, numbers] : got.serials) {
      serials += (serials.empty() ? "" : "; ") + (series.empty() ? "" : series + ": ") +
                 Ranges(numbers).text;
    }
    const char* format = "%Y-%m-%d %H:%M:%S";
    rows.push_back({name, std::to_string(got.good), stations.empty() ? "–" : stations,
                    serials.empty() ? "–" : serials,
                    got.first.empty() ? "–" : clock.Text(got.first, format),
                    got.last.empty() ? "–" : clock.Text(got.last, format)});
  }
  return "<h3>Chips that got each firmware</h3>" +
         Table({"Firmware (SHA-256)", "Good chips", "Stations", "Serial numbers", "First", "Last"},
               rows, "firmware-chips");
}

// ---- Failures

std::string CountSection(const std::string& title, const std::string& what,
                         const std::map<std::string, size_t>& counts, const std::string& id) {
  // The map is ordered by key, so the counts are copied out to be sorted by size. The stable sort
  // leaves equal counts in the key order of the map.
  std::vector<std::pair<std::string, size_t>> sorted(counts.begin(), counts.end());
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  std::vector<std::pair<std::string, double>> bars;
  std::vector<std::vector<std::string>> rows;
  for (const auto& [key, count] : sorted) {
    // The chart stops at the 20 most frequent entries to stay readable, while the table lists them
    // all.
    if (bars.size() < 20) bars.emplace_back(key, static_cast<double>(count));
    rows.push_back({key, std::to_string(count)});
  }
  if (rows.empty()) return Section(title, "<p class=\"none\">No failures.</p>", "");
  return Section(title, Bars(title, bars), Table({what, "Failed chips"}, rows, id));
}

std::string FailureSections(const std::vector<ChipRow>& chips) {
  std::map<std::string, size_t> phases, addresses;
  for (const ChipRow& row : chips) {
    if (Good(row)) continue;
    // Each failed chip counts once under a phase, but under an address only when one was recorded,
    // so the two sections may have different totals.
    ++phases[row.phase.empty() ? "(not told)" : row.phase];
    if (!row.failedAt.empty()) {
      std::string where = row.failedAt;
      // The expected and found values become part of the key: two chips that failed at one address
      // with different contents are counted on separate lines.
      if (!row.expected.empty()) where += " (file " + row.expected + ", chip " + row.found + ")";
      ++addresses[where];
    }
  }
  return CountSection("Failures by phase", "Phase", phases, "by-phase") +
         CountSection("Failures by address", "Address", addresses, "by-address");
}

// ---- Serial numbers

// From a database: each series' numbers by state, and those drawn that have no row.
std::string SeriesTables(const std::vector<SeriesReport>& series,
                         std::vector<std::pair<std::string, double>>& bars) {
  std::vector<std::vector<std::string>> rows;
  std::string ranges;
  for (const SeriesReport& report : series) {
    std::map<SerialState, std::vector<uint64_t>> states;
    std::set<uint64_t> recorded;
    for (const SerialEntry& entry : report.entries) {
      states[entry.state].push_back(entry.number);
      recorded.insert(entry.number);
    }
    const std::string& name = report.series.name;
    // Indexing `states` makes an empty list for a state no entry has, which is then shown with
    // count 0 and a dash. The last kind looks for numbers below `next` with no entry at all: first
    // 100, next 105 and entries 100, 101 and 103 give "102, 104".
    const std::pair<const char*, Listed> kinds[] = {
        {"programmed", Ranges(states[SerialState::Programmed])},
        {"void", Ranges(states[SerialState::Void])},
        {"reserved, no outcome", Ranges(states[SerialState::Reserved])},
        {"returned, to be drawn again", Ranges(states[SerialState::Returned])},
        {"drawn, never recorded", Gaps(recorded, report.series.first, report.series.next)},
    };
    for (const auto& [kind, listed] : kinds) {
      rows.push_back({name, kind, std::to_string(listed.count), listed.Shown()});
      // Empty kinds are kept out of the chart but stay in the table, where a zero is an answer
      // too.
      if (listed.count > 0) bars.emplace_back(name + " " + kind, static_cast<double>(listed.count));
    }
    ranges += "<li>" + Escaped(name) + ": numbers " + std::to_string(report.series.first) + "-" +
              std::to_string(report.series.last) + ", the next to draw " +
              std::to_string(report.series.next) + "</li>";
  }
  return "<p>Each series as it stands now, whatever --since and --until.</p><ul>" + ranges +
         "</ul>" + Table({"Series", "State", "Count", "Numbers"}, rows, "serials");
}

// From the chips alone (a log, or a database with no series): only the numbers these
// records carry are known, so a gap between them may be another bench's number.
std::string LoggedSerialTables(const std::vector<ChipRow>& chips,
                               std::vector<std::pair<std::string, double>>& bars) {
  struct Numbers {
    // How many good chips carry each number; a count above 1 puts it in the "two or more" line.
    std::map<uint64_t, size_t> good;
    std::set<uint64_t> all;
  };
  std::map<std::string, Numbers> bySeries;
  for (const ChipRow& row : chips) {
    // Skipped before the series is looked up, so each entry in `bySeries` has at least one number.
    if (!row.serial || *row.serial < 0) continue;
    const auto number = static_cast<uint64_t>(*row.serial);
    Numbers& numbers = bySeries[row.series];
    numbers.all.insert(number);
    if (Good(row)) ++numbers.good[number];
  }
  if (bySeries.empty()) return "";
  std::string html =
      "<p>Only the numbers these records carry are known: a gap is a number between the "
      "smallest and the largest here that no record carries, which another bench or log may "
      "hold.</p>";
  size_t table = 0;
  for (const auto& [series, numbers] : bySeries) {
    std::vector<uint64_t> good, twice, failedOnly;
    for (const auto& [number, count] : numbers.good) {
      good.push_back(number);
      if (count > 1) twice.push_back(number);
    }
    // A number that failed in one chip and is in a good one elsewhere counts as good, not here.
    for (const uint64_t number : numbers.all) {
      if (!numbers.good.count(number)) failedOnly.push_back(number);
    }
    const std::string prefix = series.empty() ? "" : series + " ";
    // The smallest and largest can be read without a check because the set is never empty here.
    // The upper bound of Gaps is exclusive, which loses nothing, as the largest number is itself
    // present.
    const std::pair<const char*, Listed> kinds[] = {
        {"in good chips", Ranges(good)},
        {"in two or more good chips", Ranges(twice)},
        {"in failed chips only", Ranges(failedOnly)},
        {"gaps between these records' numbers",
         Gaps(numbers.all, *numbers.all.begin(), *numbers.all.rbegin())},
    };
    std::vector<std::vector<std::string>> rows;
    for (const auto& [kind, listed] : kinds) {
      rows.push_back({kind, std::to_string(listed.count), listed.Shown()});
      bars.emplace_back(prefix + kind, static_cast<double>(listed.count));
    }
    if (!series.empty()) html += "<h3>" + Escaped(series) + "</h3>";
    // The first table has the id "serials", as the database's table does, and the next ones
    // "serials-2", "serials-3": `table` is already raised when the suffix is written.
    html += Table({"Numbers", "Count", "Which"}, rows,
                  table++ == 0 ? "serials" : "serials-" + std::to_string(table));
  }
  return html;
}

std::string SerialSection(const ReportInput& input) {
  std::vector<std::pair<std::string, double>> bars;
  // One source or the other, not both: as soon as the input has a series, the serials on the chip
  // rows are not used in this section.
  const std::string tables = input.series.empty() ? LoggedSerialTables(input.chips, bars)
                                                  : SeriesTables(input.series, bars);
  if (tables.empty())
    return Section("Serial numbers", "<p class=\"none\">No serial numbers.</p>", "");
  return Section("Serial numbers", Bars("Serial numbers", bars), tables);
}

// ---- Time per chip

double Quantile(std::vector<double> values, double q) {
  // Sorts its own copy, so the caller's order stays. The result is a measured value, not a mean of
  // two: for 10 values and q 0.9 the place is 8.1, rounded to 8, the ninth smallest; of two values
  // the median is the larger. `values` must not be empty, since size less one would wrap around.
  std::sort(values.begin(), values.end());
  const auto index = static_cast<size_t>(std::lround(q * static_cast<double>(values.size() - 1)));
  return values[std::min(index, values.size() - 1)];
}

// Columns of 1, 2 or 5 times a power of ten seconds, about eight up to the longest, their
// bounds written with the digits that tell them apart; a chip is counted in the column
// whose written bounds hold it.
struct Columns {
  int digits = 0;
  std::vector<std::string> bounds;  // one more than the columns
  std::vector<double> values;       // the bounds as written
};

// Takes the smallest of 1, 2, 5 or 10 times the power of ten that is not below an eighth of the
// longest time. For 30 seconds the eighth is 3.75, the step 5, and the bounds run 0, 5, 10 to 35.
// For 7.3 it is 0.9125 with a power of 0.1; none of 0.1, 0.2 and 0.5 is enough, so the step stays
// at 1.
Columns TimeColumns(double largest) {
  double step = 0.001;  // every chip took no measurable time: one column up to a millisecond
  if (largest > 0) {
    const double rough = largest / 8;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    step = 10 * power;
    for (const double m : {1.0, 2.0, 5.0}) {
      if (m * power >= rough) {
        step = m * power;
        break;
      }
    }
  }
  Columns columns;
  // Decimals needed to write the step: 0.05 has a logarithm of about -1.3, rounded down to -2, so
  // 2 digits. The tiny addition keeps a step such as 0.001 from getting one digit too many when
  // its logarithm comes out slightly below the whole number.
  columns.digits = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
  for (int k = 0;; ++k) {
    columns.bounds.push_back(Fixed(step * k, columns.digits));
    // The bound is read back from its text, so counting uses the very number the reader sees and
    // not the unrounded product.
    columns.values.push_back(std::stod(columns.bounds.back()));
    // The last bound must lie strictly above the longest time; otherwise a chip equal to it would
    // have no column. As 0 is the first bound, there are at least two bounds and so one column.
    if (columns.values.back() > largest) break;
  }
  return columns;
}

std::string TimeSection(const std::vector<ChipRow>& chips) {
  std::vector<double> seconds;
  for (const ChipRow& row : chips) {
    // A negative time is taken as 0, since the search for its column below would otherwise end
    // before the first one.
    if (Good(row)) seconds.push_back(std::max(0.0, row.seconds));
  }
  if (seconds.empty())
    return Section("Time per good chip", "<p class=\"none\">No good chips.</p>", "");
  const double largest = *std::max_element(seconds.begin(), seconds.end());
  const Columns columns = TimeColumns(largest);
  std::vector<size_t> counts(columns.values.size() - 1);
  for (const double s : seconds) {
    // Finds the first bound above the time; the column is the one before it. With bounds 0, 5 and
    // 10, a time of exactly 5 finds index 2 and counts in column 1, from 5 to before 10.
    const auto above = std::upper_bound(columns.values.begin(), columns.values.end(), s);
    ++counts[static_cast<size_t>(above - columns.values.begin()) - 1];
  }
  std::vector<std::pair<std::string, double>> bars;
  std::vector<std::vector<std::string>> rows;
  for (size_t i = 0; i < counts.size(); ++i) {
    bars.emplace_back(columns.bounds[i] + "–" + columns.bounds[i + 1] + " s",
                      static_cast<double>(counts[i]));
    rows.push_back({columns.bounds[i], columns.bounds[i + 1], std::to_string(counts[i])});
  }
  // One digit finer than the columns, so the median says more than the chart does, but no finer
  // than a millisecond.
  const int digits = std::min(columns.digits + 1, 3);
  return Section(
      "Time per good chip", Bars("Time per good chip", bars),
      Table({"Median", "90 %", "Longest"},
            {{Fixed(Quantile(seconds, 0.5), digits) + " s",
              Fixed(Quantile(seconds, 0.9), digits) + " s", Fixed(largest, digits) + " s"}},
            "time") +
          Table({"From (s)", "To before (s)", "Good chips"}, rows, "time-columns"));
}

std::string Summary(const ReportInput& input, const Clock& clock) {
  size_t good = 0;
  for (const ChipRow& row : input.chips) good += Good(row) ? 1 : 0;
  const size_t chips = input.chips.size();
  // An open bound is put in words: without both, the period reads "the start to now".
  std::string period = input.since.empty() ? "the start" : BoundText(clock, input.since);
  period += input.until.empty() ? " to now" : " to before " + BoundText(clock, input.until);
  const std::string made =
      input.made.empty() ? "" : "; made " + clock.Text(input.made, "%Y-%m-%d %H:%M:%S");
  return "<p>From " + Escaped(input.source) + ", " + Escaped(period) + Escaped(made) +
         ". Times are local time, " + Escaped(clock.Told()) +
         ".</p>\n<table id=\"summary\"><tr><th>Chips</th><th>Good</th>"
         "<th>Failed</th><th>Yield</th></tr><tr><td id=\"chips\">" +
         std::to_string(chips) + "</td><td id=\"good\">" + std::to_string(good) +
         "</td><td id=\"failed\">" + std::to_string(chips - good) + "</td><td id=\"yield\">" +
         Percent(good, chips) + "</td></tr></table>\n";
}
}  // namespace

std::string YieldReportHtml(const ReportInput& input) {
  // Built before any section, because whether a time needs its zone's name depends on the whole
  // input and not on one section's rows.
  const Clock clock = ClockFor(input);
  std::map<std::string, Tally> stations, firmware;
  // Each chip falls under exactly one station and one firmware, so both tables add up to the
  // totals in the summary.
  for (const ChipRow& row : input.chips) {
    Tally& station = stations[StationOf(row)];
    Tally& build = firmware[FirmwareName(row)];
    ++station.chips;
    ++build.chips;
    if (Good(row)) ++station.good, ++build.good;
  }
  return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
         "<title>r5x yield report</title><style>"
         "body{font-family:sans-serif;margin:2em;color:#222}"
         "table{border-collapse:collapse;margin:0.5em 0}"
         "th,td{border:1px solid #bbb;padding:2px 8px;text-align:left}"
         "th{background:#eee}.pair{display:flex;flex-wrap:wrap;gap:2em}"
         "svg text{font-size:12px;font-family:sans-serif}.none{color:#777}"
         "</style></head><body>\n<h1>Yield report</h1>\n" +
         Summary(input, clock) + HoursSection(input.chips, clock) +
         YieldSection("Yield per station", "Station", stations, "per-station") +
         YieldSection("Yield per firmware (SHA-256)", "Firmware", firmware, "per-firmware",
                      FirmwareChips(input.chips, clock)) +
         FailureSections(input.chips) + SerialSection(input) + TimeSection(input.chips) +
         "</body></html>\n";
}

}  // namespace r5x
