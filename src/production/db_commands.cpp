/*
 * Runs the db and report commands from the command line to an exit code. RunDatabaseCommand turns
 * the arguments into a DbRequest and hands it to Report or RunDb; RunDb checks the words before it
 * opens the database and passes it to one function per subcommand. Steps that can fail return an
 * error text, empty on success, which the commands turn into a message and exit code through
 * Context::Fail. Results go to streams.out and complaints to streams.err, so an exported log stays
 * free of messages.
 */
#include "production/db_commands.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>

#include "cli/exit_codes.h"
#include "cli/file_output.h"
#include "cli/option_table.h"
#include "cli/serial_number.h"
#include "database/production_db.h"
#include "database/yield_report.h"
#include "host/hex.h"

namespace r5x {

namespace {
// An empty db, log or serial means not given or given without a value; the two are not told apart,
// so --db= counts as no database.
struct DbRequest {
  std::vector<std::string> words;  // "db", "series", "add", NAME ...
  std::string db;
  std::string log;
  std::string serial;
  std::string since;  // UTC texts
  std::string until;
};

// A --since or --until bound: a day (from its local midnight), a local time
// (2024-05-01T14:00), or a time with its offset or Z.
std::string ParseBound(const std::string& name, const std::string& text, std::string& utc) {
  std::tm parts{};
  int consumed = 0;
  // %n stores how far the scan got, so a form matches only when nothing is left over.
  // 2024-05-01T14:00 gives the day form its 3 fields but only 10 of 16 characters, so the next
  // form is tried.
  const auto whole = [&](int fields, int wanted) {
    return fields == wanted && consumed == static_cast<int>(text.size());
  };
  const bool day = whole(std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &parts.tm_year, &parts.tm_mon,
                                     &parts.tm_mday, &consumed),
                         3);
  const bool local = !day && whole(std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d%n",
                                               &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
                                               &parts.tm_hour, &parts.tm_min, &consumed),
                                   5);
  if (!day && !local) {
    utc = UtcTimeText(text);
    if (!utc.empty()) return {};
    return name +
           " needs a day (2024-05-01), a local time (2024-05-01T14:00) or a time "
           "with its offset (2024-05-01T14:00:00+02:00), not '" +
           text + "'";
  }
  // std::tm counts years from 1900 and months from 0: 2024-05 is held as 124 and 4. The hour and
  // minute of a plain day are still 0, its midnight.
  parts.tm_year -= 1900;
  parts.tm_mon -= 1;
  // -1 lets mktime work out whether daylight saving time holds on that date; the 0 from parts{}
  // would claim it does not and shift summer times. Two hours ahead of UTC, 2024-05-01 becomes
  // 2024-04-30T22:00:00Z.
  parts.tm_isdst = -1;
  const std::time_t seconds = std::mktime(&parts);
  std::tm back{};
  gmtime_r(&seconds, &back);
  char out[32];
  std::strftime(out, sizeof out, "%Y-%m-%dT%H:%M:%SZ", &back);
  utc = out;
  return {};
}

// Sorts the arguments into words and options and stops at the first one it cannot take. The
// request may be half filled then, so it must not be used after an error. Of a repeated option the
// last value wins.
std::string ParseArgs(const std::vector<std::string>& args, DbRequest& request) {
  bool optionsEnded = false;  // after "--" every word is the command's: a name, a file
  for (size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    if (optionsEnded || arg == "--") {
      if (optionsEnded) request.words.push_back(arg);
      optionsEnded = true;
      continue;
    }
    // A value given as the next word is joined on, so both spellings go through the same branches
    // below. The next word is taken whatever it looks like, even when it starts with a dash.
    if (DatabaseTakesValue(arg)) {
      if (i + 1 == args.size()) return NeedsValueText(arg);
      arg += "=" + args[++i];
    }
    const size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    const std::string value = equals == std::string::npos ? "" : arg.substr(equals + 1);
    std::string error;
    // A lone - is a word, not an option: report takes it as the output stream.
    if (arg.size() < 2 || arg[0] != '-') {
      request.words.push_back(arg);
    } else if (name == "--db" && equals != std::string::npos) {
      request.db = value;
    } else if (name == "--log" && equals != std::string::npos) {
      request.log = value;
    } else if (name == "--serial" && equals != std::string::npos) {
      request.serial = value;
    } else if (name == "--since" && equals != std::string::npos) {
      error = ParseBound("--since", value, request.since);
    } else if (name == "--until" && equals != std::string::npos) {
      error = ParseBound("--until", value, request.until);
    } else {
      error = "'" + arg + "' does not go with the database commands (see --help)";
    }
    if (!error.empty()) return error;
  }
  return {};
}

// --serial=ADDRESS,BYTES,FIRST[,LAST]: the last number is the largest BYTES hold unless
// given.
std::string ParseSeries(const std::string& name, const std::string& text, SeriesSpec& spec) {
  // Three commas mean LAST is there: ADDRESS,4,1000,1999 splits at the last comma into
  // ADDRESS,4,1000 for ParseSerialNumber and 1999. With another count the whole text goes there.
  std::string firstThree = text;
  std::string last;
  if (std::count(text.begin(), text.end(), ',') == 3) {
    firstThree = text.substr(0, text.rfind(','));
    last = text.substr(text.rfind(',') + 1);
  }
  SerialNumber serial;
  if (std::string error = ParseSerialNumber(firstThree, serial); !error.empty()) {
    return error + " (and LAST, if given)";
  }
  spec = {name, serial.address, serial.bytes, serial.first, LargestSerial(serial.bytes), 0};
  if (last.empty()) return {};
  if (last.find_first_not_of("0123456789") != std::string::npos || last.empty() ||
      last.size() > 20) {
    return "--serial: the last number must be decimal, not '" + last + "'";
  }
  spec.last = std::stoull(last);
  // LAST may lower the upper bound but not raise it past what the bytes hold. LAST equal to FIRST
  // is allowed and makes a series of one number.
  if (spec.last > LargestSerial(serial.bytes)) {
    return "--serial: " + last + " does not fit in " + std::to_string(serial.bytes) + " bytes";
  }
  if (spec.last < spec.first) return "--serial: the last number is below the first";
  return {};
}

// Fail returns the exit code as an int, so a command reports and leaves in one statement. The
// streams are held by reference and must outlive the Context.
struct Context {
  const JobStreams& streams;
  void Say(const std::string& text) const { streams.out(text + "\n"); }
  int Fail(ExitCode code, const std::string& text) const {
    streams.err("r5x: " + text + "\n");
    return ToInt(code);
  }
};

// Sets code only on failure, so callers test the pointer and then return code. A missing or
// malformed target is a usage error; a database that will not open is a database error.
std::unique_ptr<ProductionDb> OpenDb(const DbRequest& request, const Context& context, int& code) {
  DatabaseTarget target;
  if (request.db.empty()) {
    code = context.Fail(ExitCode::Usage,
                        "the database commands need --db=TARGET (a file, or a "
                        "postgresql:// URI)");
    return nullptr;
  }
  if (std::string error = ParseDatabaseTarget(request.db, target); !error.empty()) {
    code = context.Fail(ExitCode::Usage, error);
    return nullptr;
  }
  std::string error;
  std::unique_ptr<ProductionDb> db = ProductionDb::Open(target, error);
  if (!db) code = context.Fail(ExitCode::DatabaseError, error);
  return db;
}

// "1000-1003, 1007"
std::string Runs(const std::vector<uint64_t>& numbers) {
  // Joins neighbours into runs, so the numbers must come in ascending order. For 1000, 1001, 1002,
  // 1003, 1007, j walks from 0 to 3 and gives 1000-1003; i then starts at 4, where j cannot move,
  // and 1007 stands alone.
  std::string text;
  for (size_t i = 0; i < numbers.size();) {
    size_t j = i;
    while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
    if (!text.empty()) text += ", ";
    text += std::to_string(numbers[i]);
    if (j > i) text.append("-").append(std::to_string(numbers[j]));
    i = j + 1;
  }
  return text;
}

// The name is looked up first so that an existing series is told as a usage error; a failure of
// AddSeries comes out as a database error.
int SeriesAdd(ProductionDb& db, const SeriesSpec& spec, const Context& context) {
  SeriesSpec existing;
  bool found = false;
  if (std::string error = db.FindSeries(spec.name, existing, found); !error.empty()) {
    return context.Fail(ExitCode::DatabaseError, error);
  }
  if (found) return context.Fail(ExitCode::Usage, "there is a series " + spec.name + " already");
  if (std::string error = db.AddSeries(spec); !error.empty()) {
    return context.Fail(ExitCode::DatabaseError, error);
  }
  context.Say("series " + spec.name + ": numbers " + std::to_string(spec.first) + "-" +
              std::to_string(spec.last) + " in " + std::to_string(spec.bytes) + " bytes at " +
              HexText(spec.address, 4));
  return 0;
}

int ListSerials(ProductionDb& db, const std::string& name, const Context& context) {
  SeriesSpec spec;
  bool found = false;
  std::vector<SerialEntry> entries;
  std::string error = db.FindSeries(name, spec, found);
  if (error.empty() && found) error = db.Serials(name, entries);
  // The error is tested before found: a failed lookup says nothing about the series, and a lost
  // database must not read as an unknown name.
  if (!error.empty()) return context.Fail(ExitCode::DatabaseError, error);
  if (!found) return context.Fail(ExitCode::Usage, "there is no series " + name);
  context.Say("series " + name + ": numbers " + std::to_string(spec.first) + "-" +
              std::to_string(spec.last) + " in " + std::to_string(spec.bytes) + " bytes at " +
              HexText(spec.address, 4) + ", next " + std::to_string(spec.next));
  for (const SerialState state :
       {SerialState::Programmed, SerialState::Void, SerialState::Reserved, SerialState::Returned}) {
    std::vector<uint64_t> numbers;
    // Keeps the order in which Serials gave the entries, and Runs relies on it being ascending.
    for (const SerialEntry& entry : entries) {
      if (entry.state == state) numbers.push_back(entry.number);
    }
    std::string line = std::string(SerialStateName(state)) + " " + std::to_string(numbers.size());
    if (!numbers.empty()) line += ": " + Runs(numbers);
    context.Say(line);
  }
  // Who holds a reservation, and why a number is void: what a supervisor follows up.
  for (const SerialEntry& entry : entries) {
    if (entry.state != SerialState::Reserved && entry.state != SerialState::Void) continue;
    std::string line = "  " + std::to_string(entry.number) + " " + SerialStateName(entry.state) +
                       ": " + entry.drawer.host + " process " + std::to_string(entry.drawer.pid) +
                       (entry.drawer.station.empty() ? "" : " " + entry.drawer.station) +
                       ", drawn " + entry.reservedAt;
    if (!entry.note.empty()) line += "; " + entry.note;
    context.Say(line);
  }
  return 0;
}

// Only a number already drawn can be voided. One that is void already is told as such with exit
// code 0, so repeating the command is not an error.
int VoidNumber(ProductionDb& db, const DbRequest& request, const Context& context) {
  const std::string& name = request.words[2];
  const std::string& text = request.words[3];
  // Digits only, because std::stoull would also take a sign or leading blanks and stop quietly at
  // trailing text. With at most 19 digits it cannot overflow: 9999999999999999999 is still below
  // 2^64.
  if (text.empty() || text.size() > 19 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return context.Fail(ExitCode::Usage,
                        "db void needs a decimal serial number, not '" + text + "'");
  }
  SeriesSpec spec;
  bool found = false;
  if (std::string error = db.FindSeries(name, spec, found); !error.empty()) {
    return context.Fail(ExitCode::DatabaseError, error);
  }
  if (!found) return context.Fail(ExitCode::Usage, "there is no series " + name);
  SerialState was = SerialState::Void;
  const uint64_t number = std::stoull(text);
  // next is the first number not yet drawn: with first 1000 and next 1005, 1000 to 1004 pass and
  // 1005 is refused.
  if (number < spec.first || number >= spec.next) {
    return context.Fail(ExitCode::Usage, "serial number " + text + " of series " + name +
                                             " was never drawn: nothing to void");
  }
  if (std::string error = db.VoidByHand(name, number, "voided by hand", was); !error.empty()) {
    return context.Fail(ExitCode::DatabaseError, error);
  }
  context.Say("serial number " + text + " of series " + name +
              (was == SerialState::Void
                   ? " was void already"
                   : std::string(" is void (it was ") + SerialStateName(was) + ")"));
  return 0;
}

// Reads the whole file into memory, each line without its newline; a last line that lacks one is
// taken too. After an error, lines may hold the part read so far.
std::string ReadLines(const std::string& path, std::vector<std::string>& lines) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return "cannot read " + path + ": " + std::strerror(errno);
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  // The loop ends both at the end of the file and on a read error. Only bad() tells the second,
  // which would otherwise pass as a shorter log.
  if (file.bad()) return "cannot read " + path;
  return {};
}

// All lines go to Import in one call, and an error from it means that none were stored. Lines
// refused one by one do not hold back the others, but each is named and the exit code becomes a
// file error.
int ImportLog(ProductionDb& db, const std::string& path, const Context& context) {
  std::vector<std::string> lines;
  if (std::string error = ReadLines(path, lines); !error.empty()) {
    return context.Fail(ExitCode::FileError, error);
  }
  ImportCount count;
  if (std::string error = db.Import(lines, count); !error.empty()) {
    return context.Fail(ExitCode::DatabaseError, error + "; nothing of " + path + " was imported");
  }
  context.Say(path + ": " + std::to_string(count.added) + " chip records imported, " +
              std::to_string(count.known) + " in the database already" +
              (count.settled == 0 ? std::string()
                                  : "; " + std::to_string(count.settled) +
                                        " serial numbers left reserved now as the records say"));
  for (const std::string& refused : count.refused) {
    context.streams.err(std::string("r5x: ").append(path).append(" ").append(refused) + "\n");
  }
  if (!count.refused.empty()) {
    return context.Fail(ExitCode::FileError, std::to_string(count.refused.size()) + " lines of " +
                                                 path + " were not imported");
  }
  return 0;
}

int Export(ProductionDb& db, const DbRequest& request, const Context& context) {
  std::vector<ChipRow> rows;
  if (std::string error = db.Chips(request.since, request.until, rows); !error.empty()) {
    return context.Fail(ExitCode::DatabaseError, error);
  }
  std::string text;
  for (const ChipRow& row : rows) text += row.line + "\n";
  context.streams.out(text);
  return 0;
}

// Fills a ReportInput from a log or a database and writes it as HTML. The page is complete before
// the file or the output stream is touched, so a failure while reading leaves an earlier report as
// it was.
int Report(const DbRequest& request, const Context& context) {
  if (request.db.empty() == request.log.empty()) {
    return context.Fail(ExitCode::Usage, "report needs either --db=TARGET or --log=FILE");
  }
  if (request.words.size() > 2) {
    return context.Fail(ExitCode::Usage, "unexpected argument '" + request.words[2] + "'");
  }
  ReportInput input;
  input.since = request.since;
  input.until = request.until;
  input.made = UtcNowText();
  int code = 0;
  if (!request.log.empty()) {
    // The log's lines in a database of their own in memory: one report for both.
    std::vector<std::string> lines;
    if (std::string error = ReadLines(request.log, lines); !error.empty()) {
      return context.Fail(ExitCode::FileError, error);
    }
    std::string error;
    // SQLite keeps a :memory: database only while it is open, so the chips are read into input
    // before this branch ends.
    std::unique_ptr<ProductionDb> db = ProductionDb::Open({false, ":memory:", ":memory:"}, error);
    ImportCount count;
    if (db) error = db->Import(lines, count);
    if (error.empty()) error = db->Chips(request.since, request.until, input.chips);
    if (!error.empty()) return context.Fail(ExitCode::DatabaseError, error);
    // Unlike in db import, refused lines do not change the exit code: the report is made from the
    // rest.
    for (const std::string& refused : count.refused) {
      context.streams.err("r5x: " + request.log + " " + refused + " (left out of the report)\n");
    }
    input.source = "the log " + request.log;
  } else {
    std::unique_ptr<ProductionDb> db = OpenDb(request, context, code);
    if (!db) return code;
    DatabaseTarget target;
    // Parsed again only for target.shown, the text for display. OpenDb has accepted the same text,
    // so the result is not checked.
    ParseDatabaseTarget(request.db, target);
    input.source = "the database " + target.shown;
    std::string error = db->Chips(request.since, request.until, input.chips);
    SqlRows names;
    if (error.empty())
      error = db->connection().Run("SELECT name FROM series ORDER BY name", {}, &names);
    // Once error is set, the remaining lookups are skipped, and the Fail after the loop drops what
    // was gathered.
    for (const SqlRow& name : names) {
      SeriesReport series;
      bool found = false;
      if (error.empty()) error = db->FindSeries(name[0].value_or(""), series.series, found);
      if (error.empty()) error = db->Serials(series.series.name, series.entries);
      input.series.push_back(std::move(series));
    }
    if (!error.empty()) return context.Fail(ExitCode::DatabaseError, error);
  }
  const std::string html = YieldReportHtml(input);
  if (request.words.size() == 2 && request.words[1] != "-") {
    if (std::string error = ReplaceFile(request.words[1], html); !error.empty()) {
      return context.Fail(ExitCode::FileError, error);
    }
    return 0;
  }
  context.streams.out(html);
  return 0;
}

// The words each command takes, after "db".
int RunDb(const DbRequest& request, const Context& context) {
  const std::vector<std::string>& w = request.words;
  const std::string sub = w.size() > 1 ? w[1] : "";
  // The exact number of words, counting db itself: db void NAME N makes 4. 0 marks an unknown
  // subcommand.
  size_t wanted = 0;
  if (sub == "series") wanted = 4;
  if (sub == "serials" || sub == "import") wanted = 3;
  if (sub == "void") wanted = 4;
  if (sub == "export") wanted = 2;
  if (wanted == 0) {
    return context.Fail(ExitCode::Usage,
                        "db needs series add, serials, void, import or export (see --help)");
  }
  if (sub == "series" && (w.size() < 3 || w[2] != "add")) {
    return context.Fail(ExitCode::Usage,
                        "db series needs add NAME --serial=ADDRESS,BYTES,FIRST[,LAST]");
  }
  if (w.size() != wanted) {
    const char* forms[] = {"db series add NAME --serial=ADDRESS,BYTES,FIRST[,LAST]",
                           "db serials NAME", "db void NAME N", "db import LOG", "db export"};
    // Each subcommand with a nonzero count has a form here, so a wrong count always returns from
    // this loop. A new subcommand needs its form too, or the code below could index w past its
    // end.
    for (const char* form : forms) {
      if (std::string(form).rfind("db " + sub, 0) == 0) {
        return context.Fail(ExitCode::Usage, std::string("usage: r5x ") + form + " --db=TARGET");
      }
    }
  }
  // Checked before the database is opened, so a bad --serial is told without reaching it.
  SeriesSpec spec;
  if (sub == "series") {
    if (request.serial.empty()) {
      return context.Fail(ExitCode::Usage,
                          "db series add needs --serial=ADDRESS,BYTES,FIRST[,LAST]");
    }
    if (std::string error = ParseSeries(w[3], request.serial, spec); !error.empty()) {
      return context.Fail(ExitCode::Usage, error);
    }
  }
  int code = 0;
  std::unique_ptr<ProductionDb> db = OpenDb(request, context, code);
  if (!db) return code;
  if (sub == "series") return SeriesAdd(*db, spec, context);
  if (sub == "serials") return ListSerials(*db, w[2], context);
  if (sub == "void") return VoidNumber(*db, request, context);
  if (sub == "import") return ImportLog(*db, w[2], context);
  return Export(*db, request, context);
}
}  // namespace

bool IsDatabaseCommand(const std::vector<std::string>& args) {
  // Every option whose value may come as the next word: a trace named "db" is not the db
  // command.
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--") return false;
    if (TakesSeparateValue(args[i]) || DatabaseTakesValue(args[i])) {
      ++i;
      continue;
    }
    // A lone - is a word here as in ParseArgs, so it ends the search with false.
    if (args[i].size() > 1 && args[i][0] == '-') continue;
    return args[i] == "db" || args[i] == "report";
  }
  return false;
}

int RunDatabaseCommand(const std::vector<std::string>& args, const JobStreams& streams) {
  const Context context{streams};
  DbRequest request;
  if (std::string error = ParseArgs(args, request); !error.empty()) {
    return context.Fail(ExitCode::Usage, error);
  }
  if (request.words.empty()) return context.Fail(ExitCode::Usage, "no command");
  if (request.words[0] == "report") return Report(request, context);
  // Refused rather than ignored, since db import takes its log as a word and not through --log.
  if (!request.log.empty()) return context.Fail(ExitCode::Usage, "--log goes with report, not db");
  return RunDb(request, context);
}

}  // namespace r5x
