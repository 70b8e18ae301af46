// The database commands through the real binary: series, serials, a hand void, a log
// imported and exported, the report in a real browser, and what is refused: a target
// that cannot be reached, a password on the command line.

#include "production/db_commands.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>

#include "cli/job_fixture.h"
#include "cli/option_table.h"
#include "database/production_db.h"
#include "support/pg_cluster.h"

namespace {

class DbCommands : public JobTest {
 protected:
  std::string Db() const { return "--db=" + File("line.db"); }
  // A --log of a few rounds of the real production loop: two simulated AT89C52 boards,
  // numbered from 5; with `fault`, the chips fail.
  void LogRounds(const std::string& log, const std::string& fault = "") const {
    Put(File("fw.hex"), HexRecord(0, {1, 2, 3, 4, 5, 6, 7, 8}) + ":00000001FF\n");
    const std::string images = "--image=" + File("a.img") + " --image=" + File("b.img");
    const JobRun run = Run("--simulate=at89c52 --instant --delay=0 " + images + " " + fault +
                           " --log=" + log + " --serial=1FFC,4,5 write " + File("fw.hex"));
    ASSERT_EQ(run.code, fault.empty() ? 0 : 1) << run.err;
  }
};

TEST(DatabaseCommandLine, TheFirstWordThatIsNeitherOptionNorItsValueDecides) {
  const struct {
    std::vector<std::string> args;
    bool database;
  } cases[] = {
      {{"db", "serials", "S"}, true},
      {{"--db", "x.db", "report"}, true},
      {{"--since=2024-05-01", "report"}, true},
      {{"--trace", "db", "write", "fw.hex"}, false},  // a trace file named db
      {{"--log", "report", "write", "fw.hex"}, false},
      {{"write", "db"}, false},
      {{"--", "db"}, false},
      {{}, false},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const std::string& arg : c.args) line += arg + " ";
    EXPECT_EQ(IsDatabaseCommand(c.args), c.database) << line;
  }
}

TEST_F(DbCommands, ASeriesIsDefinedListedAndANumberVoidedByHand) {
  JobRun run = Run("db series add S1 --serial=1FFC,4,1000,1009 " + Db());
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "series S1: numbers 1000-1009 in 4 bytes at 1FFC\n");
  run = Run("db series add S1 --serial=1FFC,4,1 " + Db());
  EXPECT_EQ(run.code, 2);
  EXPECT_EQ(run.err, "r5x: there is a series S1 already\n");
  {
    std::string error;
    auto db = ProductionDb::Open({false, File("line.db"), File("line.db")}, error);
    ASSERT_TRUE(db) << error;
    uint64_t number = 0;
    for (int i = 0; i < 3; ++i) ASSERT_EQ(db->Draw("S1", {"bench7", 1, "lpt2"}, number), "");
    ASSERT_EQ(db->Settle("S1", 1000, SerialState::Programmed), "");
    ASSERT_EQ(db->Settle("S1", 1001, SerialState::Programmed), "");
  }
  run = Run("db void S1 1001 " + Db());
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "serial number 1001 of series S1 is void (it was programmed)\n");
  run = Run("db void S1 1003 " + Db());
  EXPECT_EQ(run.code, 2);
  EXPECT_NE(run.err.find("1003 of series S1 was never drawn"), std::string::npos) << run.err;
  run = Run("db serials S1 --db " + File("line.db"));
  ASSERT_EQ(run.code, 0) << run.err;
  const std::string head =
      "series S1: numbers 1000-1009 in 4 bytes at 1FFC, next 1003\n"
      "programmed 1: 1000\n"
      "void 1: 1001\n"
      "reserved 1: 1002\n"
      "returned 0\n";
  EXPECT_EQ(run.out.substr(0, head.size()), head);
  EXPECT_NE(run.out.find("  1001 void: bench7 process 1 lpt2, drawn "), std::string::npos);
  EXPECT_NE(run.out.find("; voided by hand"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("  1002 reserved: bench7 process 1 lpt2"), std::string::npos);
  EXPECT_EQ(Run("db serials S2 " + Db()).code, 2);
}

TEST_F(DbCommands, UsageErrorsAreRefusedBeforeTheDatabaseIsMade) {
  struct Case {
    const char* args;
    const char* message;
  } cases[] = {
      {"db series add S1 --db=x.db", "db series add needs --serial"},
      {"db series add S1 --serial=1FFC,4,10,9 --db=x.db", "the last number is below the first"},
      {"db series add S1 --serial=1FFC,1,10,256 --db=x.db", "256 does not fit in 1 bytes"},
      {"db serials --db=x.db", "usage: r5x db serials NAME"},
      {"db frobnicate --db=x.db", "db needs series add, serials, void, import or export"},
      {"db serials S1", "the database commands need --db=TARGET"},
      {"db export --since=yesterday --db=x.db", "--since needs a day"},
      {"report --db=x.db --log=l.jsonl", "report needs either --db=TARGET or --log=FILE"},
      {"db export --port=/dev/parport0 --db=x.db", "does not go with the database commands"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove("x.db");
    const JobRun run = Run(c.args);
    EXPECT_EQ(run.code, 2) << c.args;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.args << ": " << run.err;
    EXPECT_FALSE(std::filesystem::exists("x.db")) << c.args;
  }
  std::filesystem::remove("x.db");
}

TEST_F(DbCommands, TheLogOfARealRunImportsOnceAndExportsAsItWas) {
  const std::string log = File("line.jsonl");
  LogRounds(log);
  LogRounds(log, "--sim-fault=never-programs:0003");
  const std::string logged = Slurp(log);
  // The serial numbers' reserved lines are the log's numbering, not chips: the records
  // come back without them.
  std::string chips;
  size_t lines = 0;
  for (size_t start = 0; start < logged.size(); ++lines) {
    const size_t end = logged.find('\n', start) + 1;
    const std::string line = logged.substr(start, end - start);
    if (line.find("\"record\":\"reserved\"") == std::string::npos) chips += line;
    start = end;
  }
  ASSERT_EQ(lines, 6u) << logged;
  JobRun run = Run("db import " + log + " " + Db());
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, log + ": 4 chip records imported, 0 in the database already\n");
  run = Run("db import " + log + " " + Db());
  EXPECT_EQ(run.out, log + ": 0 chip records imported, 4 in the database already\n");
  run = Run("db export " + Db());
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, chips);
  // A line that is not a record is named; the others are kept.
  Put(File("bad.jsonl"), logged + "{\"time\":\"now\"}\n");
  run = Run("db import " + File("bad.jsonl") + " --db=" + File("other.db"));
  EXPECT_EQ(run.code, 3);
  EXPECT_NE(run.err.find("bad.jsonl line 7: no \"time\""), std::string::npos) << run.err;
  EXPECT_EQ(Run("db export --db=" + File("other.db")).out, chips);
  EXPECT_EQ(Run("db import " + File("missing.jsonl") + " " + Db()).code, 3);
}

// Every option of the db and report commands' line that takes a value takes it after "="
// or as the next word alike, and one at the end of the line is told it needs one.
TEST_F(DbCommands, EachValueOfTheirLineFollowsEqualsOrComesAsTheNextWord) {
  Put(File("empty.jsonl"), "");
  const struct {
    std::string_view name;
    std::string before, value, after;  // the line: before NAME VALUE after
    std::string bad;                   // a value refused, naming the option
    bool sameOutput;                   // false: the report, which names the time it was made
  } cases[] = {
      {"--serial", "db series add S", "1FFC,4,1", "--db=" + File("a.db"), "1FFC,4", true},
      {"--log", "report", File("empty.jsonl"), "", "", false},
      {"--db", "db export", File("b.db"), "", "", true},
      {"--since", "db export", "2024-05-01", "--db=" + File("c.db"), "yesterday", true},
      {"--until", "db export", "2024-05-01T14:00", "--db=" + File("d.db"), "14:00", true},
  };
  const auto fresh = [&] {
    for (const char* db : {"a.db", "b.db", "c.db", "d.db"}) std::filesystem::remove(File(db));
  };
  std::set<std::string_view> covered;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    covered.insert(c.name);
    const std::string name(c.name);
    const auto line = [&](const std::string& option) {
      fresh();
      return Run(c.before + " " + option + " " + c.after);
    };
    const JobRun equals = line(name + "=" + c.value);
    const JobRun separate = line(name + " " + c.value);
    EXPECT_EQ(equals.code, 0) << equals.err;
    EXPECT_EQ(separate.code, 0) << separate.err;
    if (c.sameOutput) {
      EXPECT_EQ(separate.out, equals.out);
    } else {
      EXPECT_NE(separate.out, "");
    }
    if (!c.bad.empty()) {
      const JobRun refused = line(name + "=" + c.bad);
      EXPECT_EQ(refused.code, 2);
      EXPECT_NE(refused.err.find(name), std::string::npos) << refused.err;
      EXPECT_EQ(line(name + " " + c.bad).err, refused.err);
    }
    fresh();
    const JobRun bare = Run(c.before + " " + c.after + " " + name);  // at the end
    EXPECT_EQ(bare.code, 2);
    EXPECT_EQ(bare.err, "r5x: " + NeedsValueText(name) + "\n");
  }
  for (const OptionSpec& row : kOptions) {
    if (DatabaseTakesValue(row.name)) {
      EXPECT_EQ(covered.count(row.name), 1u) << row.name;
    }
  }
}

// "--" ends the options on the db and report commands' line too: a word after it is a
// name or a file, one that starts with "-" as well.
TEST_F(DbCommands, AfterTwoDashesEveryWordIsTheCommands) {
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(File(""));  // the files' names must start with "-"
  Put("--x.jsonl", "");
  const JobRun imported = Run("db import --db=line.db -- --x.jsonl");
  const JobRun reported = Run("report --log=--x.jsonl -- --page.html");
  const bool page = std::filesystem::exists("--page.html");
  const JobRun exported = Run("db export -- --db=line.db");
  std::filesystem::current_path(before);
  EXPECT_EQ(imported.code, 0) << imported.err;
  EXPECT_EQ(imported.out, "--x.jsonl: 0 chip records imported, 0 in the database already\n");
  EXPECT_EQ(reported.code, 0) << reported.err;
  EXPECT_EQ(reported.out, "");
  EXPECT_TRUE(page);
  // --db after "--" is a word of the command, not its database.
  EXPECT_EQ(exported.code, 2);
  EXPECT_EQ(exported.err, "r5x: usage: r5x db export --db=TARGET\n");
}

TEST_F(DbCommands, ADatabaseThatCannotBeReachedIsExitCodeFour) {
  const std::string folder = File("no-such-folder") + "/line.db";
  JobRun run = Run("db serials S1 --db=" + folder);
  EXPECT_EQ(run.code, 4);
  EXPECT_NE(run.err.find("cannot open the database " + folder), std::string::npos) << run.err;
  // A server that is not there: the target named, with the reason.
  const std::string uri = "postgresql://bench@" + File("nowhere") + ":5999/line";
  run = Run("db serials S1 '--db=postgresql://bench@%2Fnonexistent:5999/line'");
  EXPECT_EQ(run.code, 4);
  EXPECT_NE(run.err.find("cannot connect to the database postgresql://bench@%2Fnonexistent"),
            std::string::npos)
      << run.err;
}

TEST_F(DbCommands, APasswordOnTheCommandLineIsRefusedAndNeverShown) {
  for (const char* target :
       {"postgresql://bench:S3cretPw@db.example/line", "postgres://bench:S3cretPw@%2Ftmp/line",
        "postgresql://db.example/line?user=bench&password=S3cretPw"}) {
    const JobRun run = Run(std::string("db serials S1 '--db=") + target + "'");
    EXPECT_EQ(run.code, 2) << target;
    EXPECT_EQ(run.err.find("S3cretPw"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("PGPASSWORD, in ~/.pgpass or in the file PGPASSFILE names"),
              std::string::npos)
        << run.err;
  }
}

// A role that needs its password: refused without it, with how to give it; let in with
// PGPASSWORD or a PGPASSFILE; the password is in no message.
TEST_F(DbCommands, APostgresPasswordComesFromTheEnvironmentOrThePasswordFile) {
  PgCluster cluster;
  if (const std::string why = cluster.Start(); !why.empty()) GTEST_SKIP() << why;
  ASSERT_TRUE(cluster.Sql("CREATE ROLE bench LOGIN PASSWORD 'S3cretPw'"));
  const std::string target = "'--db=" + cluster.UriAs("bench") + "'";
  ::unsetenv("PGPASSWORD");
  ::setenv("PGPASSFILE", File("none").c_str(), 1);
  JobRun run = Run("db series add S1 --serial=1FFC,4,1 " + target);
  EXPECT_EQ(run.code, 4);
  EXPECT_NE(run.err.find("PGPASSWORD, ~/.pgpass or the file PGPASSFILE names"), std::string::npos)
      << run.err;
  ASSERT_TRUE(cluster.Sql("GRANT ALL ON SCHEMA public TO bench"));
  ::setenv("PGPASSWORD", "S3cretPw", 1);
  run = Run("db series add S1 --serial=1FFC,4,1 " + target);
  EXPECT_EQ(run.code, 0) << run.err;
  ::unsetenv("PGPASSWORD");
  Put(File("pgpass"), "*:*:*:bench:S3cretPw\n");
  std::filesystem::permissions(
      File("pgpass"), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  ::setenv("PGPASSFILE", File("pgpass").c_str(), 1);
  run = Run("db serials S1 " + target);
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out.find("S3cretPw") + run.err.find("S3cretPw"), 2 * std::string::npos);
  ::unsetenv("PGPASSFILE");
}

// The value of the element with `id` in the page as the browser built it.
std::string ElementText(const std::string& dom, const std::string& id) {
  std::smatch match;
  const std::regex element("id=\"" + id + "\">([^<]*)<");
  return std::regex_search(dom, match, element) ? match[1].str() : "";
}

// The report as a supervisor opens it: rendered by headless Chromium, its counts equal
// those of the database, and a screenshot kept in the build folder.
TEST_F(DbCommands, TheReportRendersInABrowserWithTheDatabasesCounts) {
  const std::string chromium = "chromium";
  if (std::system("command -v chromium >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "chromium is not installed (Debian package chromium)";
  }
  const std::string log = File("line.jsonl");
  LogRounds(log);
  LogRounds(log);
  LogRounds(log, "--sim-fault=never-programs:0003");
  ASSERT_EQ(Run("db import " + log + " " + Db()).code, 0);
  const std::string page = File("report.html");
  JobRun run = Run("report " + page + " " + Db());
  ASSERT_EQ(run.code, 0) << run.err;
  const std::string html = Slurp(page);
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_EQ(html.find("http://www.w3.org/2000/svg\" role"), html.find("http://www.w3.org/2000/svg"))
      << "no link but the SVG namespace";

  const std::string artefacts =
      std::filesystem::path(R5X_BINARY).parent_path().string() + "/test-artefacts";
  std::filesystem::create_directories(artefacts);
  const std::string screenshot = artefacts + "/yield-report.png";
  std::filesystem::remove(screenshot);
  std::string browser = chromium +
                        " --headless --disable-gpu --disable-quic --no-first-run "
                        "--disable-background-networking --disable-component-update "
                        "--disable-sync --user-data-dir=" +
                        File("chromium-profile");
  if (::geteuid() == 0) browser += " --no-sandbox";  // Chromium's sandbox refuses root
  const JobRun dom = [&] {
    JobRun shown;
    FILE* pipe =
        popen((browser + " --dump-dom file://" + page + " 2>" + File("chromium.err")).c_str(), "r");
    char buffer[4096];
    for (size_t n; pipe && (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
      shown.out.append(buffer, n);
    }
    shown.code = pipe ? pclose(pipe) : -1;
    return shown;
  }();
  ASSERT_EQ(dom.code, 0) << Slurp(File("chromium.err"));
  ASSERT_EQ(std::system((browser + " --window-size=1280,2600 --screenshot=" + screenshot +
                         " file://" + page + " >/dev/null 2>&1")
                            .c_str()),
            0);
  EXPECT_GT(std::filesystem::file_size(screenshot), 10000u) << "an empty page?";

  std::string error;
  auto db = ProductionDb::Open({false, File("line.db"), File("line.db")}, error);
  ASSERT_TRUE(db) << error;
  SqlRows counts;
  ASSERT_EQ(db->connection().Run("SELECT COUNT(*), SUM(CASE WHEN result = 'ok' THEN 1 ELSE 0 END) "
                                 "FROM chips",
                                 {}, &counts),
            "");
  const int chips = std::stoi(*counts[0][0]);
  const int good = std::stoi(*counts[0][1]);
  EXPECT_EQ(chips, 6);
  EXPECT_EQ(ElementText(dom.out, "chips"), std::to_string(chips));
  EXPECT_EQ(ElementText(dom.out, "good"), std::to_string(good));
  EXPECT_EQ(ElementText(dom.out, "failed"), std::to_string(chips - good));
  EXPECT_NE(dom.out.find("<svg"), std::string::npos);
  // The serial numbers in good chips, as rendered, are the database's.
  SqlRows numbered;
  ASSERT_EQ(db->connection().Run("SELECT COUNT(DISTINCT serial) FROM chips "
                                 "WHERE result = 'ok' AND serial IS NOT NULL",
                                 {}, &numbered),
            "");
  std::smatch serials;
  ASSERT_TRUE(
      std::regex_search(dom.out, serials, std::regex("<td>in good chips</td><td>(\\d+)</td>")))
      << "the serial numbers' table rendered";
  EXPECT_EQ(serials[1].str(), *numbered[0][0]);
  // The report from the log says the same.
  run = Run("report --log=" + log);
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(ElementText(run.out, "chips"), std::to_string(chips));
  EXPECT_EQ(ElementText(run.out, "good"), std::to_string(good));
}

}  // namespace
