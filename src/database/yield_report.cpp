#include "database/yield_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

namespace r5x {

namespace {
constexpr const char* kColors[] = {"#3b6ea8", "#d9822b", "#4f9a55", "#b34a4a",
                                   "#7d5ba6", "#8c6d46", "#c45ca2", "#6b6b6b"};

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

std::string Percent(size_t part, size_t whole) {
  return whole == 0
             ? std::string("–")
             : Fixed(100.0 * static_cast<double>(part) / static_cast<double>(whole), 1) + " %";
}

bool Good(const ChipRow& row) { return row.result == "ok"; }
std::string StationOf(const ChipRow& row) {
  const std::string station = row.station.empty() ? "(one port)" : row.station;
  return row.host.empty() ? station : row.host + " " + station;
}

struct Tally {
  size_t chips = 0;
  size_t good = 0;
};

// A horizontal bar per label, the value written at its end.
std::string Bars(const std::string& title, const std::vector<std::pair<std::string, double>>& bars,
                 const std::string& unit = "") {
  if (bars.empty()) return "<p class=\"none\">No chips.</p>";
  double largest = 0;
  for (const auto& bar : bars) largest = std::max(largest, bar.second);
  const int rowHeight = 22, labelWidth = 220, barWidth = 360;
  const int height = rowHeight * static_cast<int>(bars.size()) + 10;
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" role=\"img\" width=\"" +
                    std::to_string(labelWidth + barWidth + 90) + "\" height=\"" +
                    std::to_string(height) + "\"><title>" + Escaped(title) + "</title>";
  for (size_t i = 0; i < bars.size(); ++i) {
    const int y = 5 + rowHeight * static_cast<int>(i);
    const double share = largest > 0 ? bars[i].second / largest : 0;
    const int width = static_cast<int>(share * barWidth);
    std::string label = bars[i].first;
    if (label.size() > 30) label = label.substr(0, 14) + "…" + label.substr(label.size() - 14);
    svg += "<text x=\"" + std::to_string(labelWidth - 6) + "\" y=\"" + std::to_string(y + 15) +
           "\" text-anchor=\"end\">" + Escaped(label) + "</text>";
    svg += "<rect x=\"" + std::to_string(labelWidth) + "\" y=\"" + std::to_string(y + 3) +
           "\" width=\"" + std::to_string(std::max(width, 1)) + "\" height=\"" +
           std::to_string(rowHeight - 6) + "\" fill=\"" + kColors[i % 8] + "\"/>";
    const double value = bars[i].second;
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

std::string Section(const std::string& title, const std::string& chart, const std::string& table) {
  return "<section><h2>" + Escaped(title) + "</h2><div class=\"pair\"><div>" + chart +
         "</div><div>" + table + "</div></div></section>\n";
}

// Chips per hour, a column per hour stacked by station.
std::string HourChart(const std::map<std::string, std::map<std::string, size_t>>& hours,
                      const std::vector<std::string>& stations) {
  if (hours.empty()) return "<p class=\"none\">No chips.</p>";
  size_t largest = 1;
  for (const auto& [hour, counts] : hours) {
    size_t sum = 0;
    for (const auto& count : counts) sum += count.second;
    largest = std::max(largest, sum);
  }
  const int columnWidth = 28, plot = 200, left = 40;
  const int width = left + columnWidth * static_cast<int>(hours.size()) + 10;
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" role=\"img\" width=\"" +
                    std::to_string(std::max(width, 300)) + "\" height=\"" +
                    std::to_string(plot + 60 + 18 * static_cast<int>(stations.size())) +
                    "\"><title>Chips per hour per station</title>";
  svg += "<text x=\"0\" y=\"15\">" + std::to_string(largest) + "</text>";
  int x = left;
  for (const auto& [hour, counts] : hours) {
    double y = 10 + plot;
    for (size_t s = 0; s < stations.size(); ++s) {
      const auto found = counts.find(stations[s]);
      if (found == counts.end()) continue;
      const double height =
          plot * static_cast<double>(found->second) / static_cast<double>(largest);
      y -= height;
      svg += "<rect x=\"" + std::to_string(x) + "\" y=\"" + Fixed(y, 1) + "\" width=\"" +
             std::to_string(columnWidth - 4) + "\" height=\"" + Fixed(height, 1) + "\" fill=\"" +
             kColors[s % 8] + "\"/>";
    }
    svg += "<text x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(plot + 26) +
           "\" font-size=\"10\">" + Escaped(hour.substr(11, 2)) + "h</text>";
    x += columnWidth;
  }
  for (size_t s = 0; s < stations.size(); ++s) {
    const int y = plot + 40 + 18 * static_cast<int>(s);
    svg += "<rect x=\"" + std::to_string(left) + "\" y=\"" + std::to_string(y) +
           "\" width=\"12\" height=\"12\" fill=\"" + kColors[s % 8] + "\"/><text x=\"" +
           std::to_string(left + 18) + "\" y=\"" + std::to_string(y + 11) + "\">" +
           Escaped(stations[s]) + "</text>";
  }
  return svg + "</svg>";
}

std::string HoursSection(const std::vector<ChipRow>& chips) {
  std::map<std::string, std::map<std::string, size_t>> hours;  // "2024-05-01T08" (UTC)
  std::set<std::string> named;
  for (const ChipRow& row : chips) {
    ++hours[row.timeUtc.substr(0, 13)][StationOf(row)];
    named.insert(StationOf(row));
  }
  const std::vector<std::string> stations(named.begin(), named.end());
  std::vector<std::vector<std::string>> rows;
  for (const auto& [hour, counts] : hours) {
    for (const auto& [station, count] : counts) {
      rows.push_back({hour.substr(0, 10) + " " + hour.substr(11, 2) + ":00 UTC", station,
                      std::to_string(count)});
    }
  }
  return Section("Chips per hour per station", HourChart(hours, stations),
                 Table({"Hour", "Station", "Chips"}, rows, "per-hour"));
}

// Yield per key (a station, a firmware): a bar of the yield and the counts.
std::string YieldSection(const std::string& title, const std::string& what,
                         const std::map<std::string, Tally>& tallies, const std::string& id) {
  std::vector<std::pair<std::string, double>> bars;
  std::vector<std::vector<std::string>> rows;
  for (const auto& [key, tally] : tallies) {
    bars.emplace_back(key, tally.chips == 0 ? 0.0
                                            : 100.0 * static_cast<double>(tally.good) /
                                                  static_cast<double>(tally.chips));
    rows.push_back({key, std::to_string(tally.chips), std::to_string(tally.good),
                    std::to_string(tally.chips - tally.good), Percent(tally.good, tally.chips)});
  }
  return Section(title, Bars(title, bars, " %"),
                 Table({what, "Chips", "Good", "Failed", "Yield"}, rows, id));
}

std::string CountSection(const std::string& title, const std::string& what,
                         const std::map<std::string, size_t>& counts, const std::string& id) {
  std::vector<std::pair<std::string, size_t>> sorted(counts.begin(), counts.end());
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  std::vector<std::pair<std::string, double>> bars;
  std::vector<std::vector<std::string>> rows;
  for (const auto& [key, count] : sorted) {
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
    ++phases[row.phase.empty() ? "(not told)" : row.phase];
    if (!row.failedAt.empty()) {
      std::string where = row.failedAt;
      if (!row.expected.empty()) where += " (file " + row.expected + ", chip " + row.found + ")";
      ++addresses[where];
    }
  }
  return CountSection("Failures by phase", "Phase", phases, "by-phase") +
         CountSection("Failures by address", "Address", addresses, "by-address");
}

// From a database: each series' numbers by state, and those never accounted for.
std::vector<std::vector<std::string>> SeriesRows(
    const std::vector<SeriesReport>& series, std::vector<std::pair<std::string, double>>& bars) {
  std::vector<std::vector<std::string>> rows;
  for (const SeriesReport& report : series) {
    std::map<SerialState, size_t> states;
    for (const SerialEntry& entry : report.entries) ++states[entry.state];
    const uint64_t drawn = report.series.next - report.series.first;
    const size_t missing = drawn - std::min<uint64_t>(drawn, report.entries.size());
    const std::string name = report.series.name;
    rows.push_back(
        {name, std::to_string(states[SerialState::Programmed]),
         std::to_string(states[SerialState::Void]), std::to_string(states[SerialState::Reserved]),
         std::to_string(states[SerialState::Returned]), std::to_string(missing),
         std::to_string(report.series.next) + " of " + std::to_string(report.series.first) + "–" +
             std::to_string(report.series.last)});
    bars.emplace_back(name + " programmed", static_cast<double>(states[SerialState::Programmed]));
    bars.emplace_back(name + " void", static_cast<double>(states[SerialState::Void]));
  }
  return rows;
}

// From the chips alone (a log): the numbers in good chips, those in two, and the gaps.
std::vector<std::vector<std::string>> LoggedSerialRows(
    const std::vector<ChipRow>& chips, std::vector<std::pair<std::string, double>>& bars) {
  std::map<int64_t, size_t> used;
  for (const ChipRow& row : chips) {
    if (Good(row) && row.serial) ++used[*row.serial];
  }
  if (used.empty()) return {};
  size_t twice = 0;
  for (const auto& number : used) twice += number.second > 1 ? 1 : 0;
  const int64_t first = used.begin()->first, last = used.rbegin()->first;
  const size_t missing = static_cast<size_t>(last - first + 1) - used.size();
  bars = {{"used", static_cast<double>(used.size())}, {"missing", static_cast<double>(missing)}};
  return {{std::to_string(first) + "–" + std::to_string(last), std::to_string(used.size()),
           std::to_string(twice), std::to_string(missing)}};
}

std::string SerialSection(const ReportInput& input) {
  std::vector<std::pair<std::string, double>> bars;
  if (!input.series.empty()) {
    const auto rows = SeriesRows(input.series, bars);
    return Section(
        "Serial numbers", Bars("Serial numbers", bars),
        Table({"Series", "Programmed", "Void", "Reserved", "Returned", "Missing", "Next"}, rows,
              "serials"));
  }
  const auto rows = LoggedSerialRows(input.chips, bars);
  if (rows.empty())
    return Section("Serial numbers", "<p class=\"none\">No serial numbers.</p>", "");
  return Section(
      "Serial numbers", Bars("Serial numbers", bars),
      Table({"Numbers", "In good chips", "In two good chips", "Missing"}, rows, "serials"));
}

double Quantile(std::vector<double> values, double q) {
  std::sort(values.begin(), values.end());
  const auto index = static_cast<size_t>(std::lround(q * static_cast<double>(values.size() - 1)));
  return values[std::min(index, values.size() - 1)];
}

std::string TimeSection(const std::vector<ChipRow>& chips) {
  std::vector<double> seconds;
  for (const ChipRow& row : chips) {
    if (Good(row)) seconds.push_back(row.seconds);
  }
  if (seconds.empty())
    return Section("Time per good chip", "<p class=\"none\">No good chips.</p>", "");
  const double largest = *std::max_element(seconds.begin(), seconds.end());
  // Eight columns up to the longest; one when every chip took no measurable time.
  const size_t columns = largest < 0.1 ? 1 : 8;
  const double step = columns == 1 ? 0.1 : largest / 8;
  std::vector<std::pair<std::string, double>> bars(columns);
  for (size_t i = 0; i < bars.size(); ++i) {
    bars[i].first = Fixed(step * static_cast<double>(i), 1) + "–" +
                    Fixed(step * static_cast<double>(i + 1), 1) + " s";
  }
  for (const double s : seconds) {
    ++bars[std::min<size_t>(columns - 1, static_cast<size_t>(s / step))].second;
  }
  return Section("Time per good chip", Bars("Time per good chip", bars),
                 Table({"Median", "90 %", "Longest"},
                       {{Fixed(Quantile(seconds, 0.5), 1) + " s",
                         Fixed(Quantile(seconds, 0.9), 1) + " s", Fixed(largest, 1) + " s"}},
                       "time"));
}

std::string Summary(const ReportInput& input) {
  size_t good = 0;
  for (const ChipRow& row : input.chips) good += Good(row) ? 1 : 0;
  const size_t chips = input.chips.size();
  std::string period = input.since.empty() ? "the start" : input.since;
  period += " to " + (input.until.empty() ? std::string("now") : input.until);
  return "<p>From " + Escaped(input.source) + ", " + Escaped(period) + "; made " +
         Escaped(input.made) +
         ".</p>\n<table id=\"summary\"><tr><th>Chips</th><th>Good</th>"
         "<th>Failed</th><th>Yield</th></tr><tr><td id=\"chips\">" +
         std::to_string(chips) + "</td><td id=\"good\">" + std::to_string(good) +
         "</td><td id=\"failed\">" + std::to_string(chips - good) + "</td><td id=\"yield\">" +
         Percent(good, chips) + "</td></tr></table>\n";
}
}  // namespace

std::string YieldReportHtml(const ReportInput& input) {
  std::map<std::string, Tally> stations, firmware;
  for (const ChipRow& row : input.chips) {
    Tally& station = stations[StationOf(row)];
    Tally& build = firmware[row.sha256.empty() ? "(no firmware)" : row.sha256];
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
         Summary(input) + HoursSection(input.chips) +
         YieldSection("Yield per station", "Station", stations, "per-station") +
         YieldSection("Yield per firmware (SHA-256)", "Firmware", firmware, "per-firmware") +
         FailureSections(input.chips) + SerialSection(input) + TimeSection(input.chips) +
         "</body></html>\n";
}

}  // namespace r5x
