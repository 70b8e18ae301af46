/*
 * Implements the SQL connection interface on a SQLite file. Run finds or compiles the statement
 * for its text, binds the values, steps through the rows and resets the statement, so that the
 * next call with the same text can use it again. The handle, the statement cache and the change
 * count are shared by the methods without a lock, so one thread at a time may use a connection.
 */
#include <sqlite3.h>

#include <map>

#include "database/sql_connection.h"

namespace r5x {

namespace {
// How long a writer waits for another bench's transaction on the same file.
constexpr int kBusyTimeoutMs = 30000;

class SqliteConnection final : public SqlConnection {
 public:
  SqliteConnection(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
  // Statements go first: sqlite3_close refuses with SQLITE_BUSY and leaves the handle open while a
  // prepared statement remains.
  ~SqliteConnection() override {
    for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
    sqlite3_close(db_);
  }
  // A copy would finalize the same statements and close the same handle a second time.
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;

  SqlDialect dialect() const override { return SqlDialect::Sqlite; }
  int64_t Changed() const override { return changed_; }
  std::string Begin() override { return Run("BEGIN IMMEDIATE", {}, nullptr); }

  std::string Run(const std::string& sql, const std::vector<SqlValue>& values,
                  SqlRows* rows) override {
    sqlite3_stmt* statement = Prepared(sql);
    if (!statement) return Error();
    std::string error = Bind(statement, values);
    if (error.empty()) error = Step(statement, rows);
    // Done after a failure too: a statement left unreset refuses new bindings and can keep its
    // lock on the file. The error text is already copied by now.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    return error;
  }

 private:
  std::string Error() const { return path_ + ": " + sqlite3_errmsg(db_); }

  sqlite3_stmt* Prepared(const std::string& sql) {
    // The exact SQL text is the key and entries stay until the connection closes, so a text that
    // varied from call to call would grow the map.
    if (auto found = statements_.find(sql); found != statements_.end()) return found->second;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &statement, nullptr) !=
        SQLITE_OK) {
      return nullptr;
    }
    statements_.emplace(sql, statement);
    return statement;
  }

  // $N is a named parameter to SQLite: each is looked up by its name, so the order in
  // which they appear in the text does not matter.
  std::string Bind(sqlite3_stmt* statement, const std::vector<SqlValue>& values) {
    for (size_t i = 0; i < values.size(); ++i) {
      std::string name = "$";
      name += std::to_string(i + 1);
      const int index = sqlite3_bind_parameter_index(statement, name.c_str());
      // A value whose $N is not in the text is skipped, not an error.
      if (index == 0) continue;
      int result = SQLITE_OK;
      if (const auto* number = std::get_if<int64_t>(&values[i])) {
        result = sqlite3_bind_int64(statement, index, *number);
      } else if (const auto* text = std::get_if<std::string>(&values[i])) {
        result = sqlite3_bind_text(statement, index, text->data(), static_cast<int>(text->size()),
                                   SQLITE_TRANSIENT);
      } else {
        result = sqlite3_bind_null(statement, index);
      }
      if (result != SQLITE_OK) return Error();
    }
    return {};
  }

  std::string Step(sqlite3_stmt* statement, SqlRows* rows) {
    for (;;) {
      const int result = sqlite3_step(statement);
      if (result == SQLITE_DONE) break;
      if (result != SQLITE_ROW) return Error();
      if (!rows) continue;
      SqlRow row;
      for (int column = 0; column < sqlite3_column_count(statement); ++column) {
        // The text is fetched before its length, because sqlite3_column_bytes then tells the size
        // of that UTF-8 text. A null pointer here stands for SQL NULL.
        const auto* text = sqlite3_column_text(statement, column);
        if (text) {
          row.emplace_back(
              std::string(reinterpret_cast<const char*>(text),
                          static_cast<size_t>(sqlite3_column_bytes(statement, column))));
        } else {
          row.emplace_back(std::nullopt);
        }
      }
      rows->push_back(std::move(row));
    }
    // SQLite counts INSERT, UPDATE and DELETE here; after a SELECT or COMMIT the number is still
    // that of the last such statement.
    changed_ = sqlite3_changes(db_);
    return {};
  }

  sqlite3* db_;
  std::string path_;
  std::map<std::string, sqlite3_stmt*> statements_;
  int64_t changed_ = 0;
};
}  // namespace

std::unique_ptr<SqlConnection> OpenSqlite(const std::string& path, std::string& error) {
  sqlite3* db = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    error = "cannot open the database " + path + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
    // A failed open usually still hands back a handle, which must be closed; closing nullptr does
    // nothing.
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  sqlite3_extended_result_codes(db, 1);
  auto connection = std::make_unique<SqliteConnection>(db, path);
  // WAL lets the report read while benches write; FULL makes each commit reach the disk
  // before the chip is programmed with the number it holds.
  for (const char* pragma :
       {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL", "PRAGMA foreign_keys=ON"}) {
    SqlRows ignored;
    if (std::string failed = connection->Run(pragma, {}, &ignored); !failed.empty()) {
      error = "cannot open the database " + failed;
      return nullptr;
    }
  }
  return connection;
}

}  // namespace r5x
