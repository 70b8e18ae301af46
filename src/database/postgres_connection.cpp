/*
 * Runs SQL on a PostgreSQL server through libpq, behind the SqlConnection interface. OpenPostgres
 * connects and hands the open connection to the object that will close it. Each Run looks up or
 * prepares its statement, sends the values as text, and has the result turned into rows and a
 * count of changed rows. Failures come back as one-line texts, with "" for success.
 */
#include <libpq-fe.h>

#include <map>

#include "database/sql_connection.h"

namespace r5x {

namespace {
// libpq's message on one line: it breaks a reason over several ("server closed the
// connection unexpectedly\n\tThis probably means..."), and a job's message goes on after it.
std::string OneLine(std::string message) {
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
    message.pop_back();
  }
  std::string line;
  for (const char c : message) {
    // A run of breaks becomes one space: in "unexpectedly\n\tThis" the newline adds it and the tab
    // finds it there already.
    if (c == '\n' || c == '\t') {
      if (!line.empty() && line.back() != ' ') line += ' ';
    } else {
      line += c;
    }
  }
  return line;
}

// Owns the PGconn and closes it, hence no copies: two owners would finish it twice. Error texts
// name the database by `shown_`.
class PostgresConnection final : public SqlConnection {
 public:
  PostgresConnection(PGconn* pg, std::string shown) : pg_(pg), shown_(std::move(shown)) {}
  ~PostgresConnection() override { PQfinish(pg_); }
  PostgresConnection(const PostgresConnection&) = delete;
  PostgresConnection& operator=(const PostgresConnection&) = delete;

  SqlDialect dialect() const override { return SqlDialect::Postgres; }
  int64_t Changed() const override { return changed_; }
  std::string Begin() override { return Run("BEGIN", {}, nullptr); }

  // Rows are appended to `rows`; with nullptr they are dropped, but the changed count is still
  // taken.
  std::string Run(const std::string& sql, const std::vector<SqlValue>& values,
                  SqlRows* rows) override {
    std::string error;
    const std::string* name = Prepared(sql, values.size(), error);
    if (!name) return error;
    // Holds the characters that `pointers` refers to until the call is done. It gets its full size
    // first, because growing it would move the strings and leave the pointers dangling.
    std::vector<std::string> texts(values.size());
    std::vector<const char*> pointers(values.size(), nullptr);
    for (size_t i = 0; i < values.size(); ++i) {
      if (const auto* number = std::get_if<int64_t>(&values[i])) {
        texts[i] = std::to_string(*number);
      } else if (const auto* text = std::get_if<std::string>(&values[i])) {
        texts[i] = *text;
      } else {
        // A null pointer is how libpq takes an SQL NULL; an empty string is sent as "".
        continue;  // NULL
      }
      pointers[i] = texts[i].c_str();
    }
    // No lengths and no formats means every value goes as zero-terminated text, and the final 0
    // asks for text results.
    PGresult* result = PQexecPrepared(pg_, name->c_str(), static_cast<int>(values.size()),
                                      pointers.data(), nullptr, nullptr, 0);
    error = Take(result, rows);
    // Prepared statements live in the server's session and end with it, so their names are
    // forgotten when the connection is lost.
    if (!error.empty() && PQstatus(pg_) == CONNECTION_BAD) statements_.clear();
    return error;
  }

 private:
  // Without a result, or with one that has no message, the reason is on the connection instead.
  std::string Error(const PGresult* result) const {
    std::string message = result ? PQresultErrorMessage(result) : PQerrorMessage(pg_);
    if (message.empty()) message = PQerrorMessage(pg_);
    return shown_ + ": " + OneLine(message);
  }

  // The returned pointer stays good while other statements are added, since map entries do not
  // move, but not past the clear() in Run. Names cannot clash: entries are only added or all
  // cleared together, and a failed prepare adds none.
  const std::string* Prepared(const std::string& sql, size_t count, std::string& error) {
    if (auto found = statements_.find(sql); found != statements_.end()) return &found->second;
    const std::string name = "r5x_" + std::to_string(statements_.size() + 1);
    // No parameter types are given, so the server infers them from the SQL; where it cannot, the
    // statement needs a CAST.
    PGresult* result = PQprepare(pg_, name.c_str(), sql.c_str(), static_cast<int>(count), nullptr);
    const bool ok = result && PQresultStatus(result) == PGRES_COMMAND_OK;
    // The message belongs to the result and has to be copied before PQclear.
    if (!ok) error = Error(result);
    PQclear(result);
    if (!ok) return nullptr;
    return &statements_.emplace(sql, name).first->second;
  }

  // Takes over the result and clears it on both paths. After a failure `changed_` keeps its former
  // value.
  std::string Take(PGresult* result, SqlRows* rows) {
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    std::string error;
    if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) {
      const char* changed = PQcmdTuples(result);
      // PQcmdTuples gives "" for commands such as BEGIN, on which stoll would throw.
      changed_ = changed && *changed ? std::stoll(changed) : 0;
      for (int r = 0; rows && r < PQntuples(result); ++r) {
        SqlRow row;
        for (int c = 0; c < PQnfields(result); ++c) {
          // PQgetvalue gives "" for a NULL as well, so only this test keeps the two apart.
          if (PQgetisnull(result, r, c)) {
            row.emplace_back(std::nullopt);
          } else {
            row.emplace_back(std::string(PQgetvalue(result, r, c),
                                         static_cast<size_t>(PQgetlength(result, r, c))));
          }
        }
        rows->push_back(std::move(row));
      }
    } else {
      error = Error(result);
    }
    PQclear(result);
    return error;
  }

  PGconn* pg_;
  std::string shown_;
  std::map<std::string, std::string> statements_;  // SQL text to its prepared name
  int64_t changed_ = 0;
};

// Notices (a table that exists already) go nowhere: a job's messages are its own.
void IgnoreNotice(void*, const char*) {}
}  // namespace

std::unique_ptr<SqlConnection> OpenPostgres(const std::string& uri, const std::string& shown,
                                            std::string& error) {
  PGconn* pg = PQconnectdb(uri.c_str());
  // A failed attempt still returns a PGconn, which holds the reason and must be finished; null
  // means there was no memory for one.
  if (!pg || PQstatus(pg) != CONNECTION_OK) {
    const std::string reason = pg ? OneLine(PQerrorMessage(pg)) : "out of memory";
    error = "cannot connect to the database " + shown + ": " + reason;
    if (pg && PQconnectionNeedsPassword(pg)) {
      error += " (give the password in PGPASSWORD, ~/.pgpass or the file PGPASSFILE names)";
    }
    PQfinish(pg);
    return nullptr;
  }
  // By default libpq prints notices to stderr.
  PQsetNoticeProcessor(pg, IgnoreNotice, nullptr);
  return std::make_unique<PostgresConnection>(pg, shown);
}

}  // namespace r5x
