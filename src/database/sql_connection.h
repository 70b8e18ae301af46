#pragma once
// One connection to the production database, SQLite or PostgreSQL behind one small
// interface: every statement is prepared once and run with its values bound ($1, $2, ...
// in the text for both), never with a value pasted into the SQL.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace r5x {

enum class SqlDialect { Sqlite, Postgres };

// A value bound to $N: NULL, a whole number or a text.
using SqlValue = std::variant<std::monostate, int64_t, std::string>;
// A row of a result, each column as text (nullopt for NULL).
using SqlRow = std::vector<std::optional<std::string>>;
using SqlRows = std::vector<SqlRow>;

class SqlConnection {
 public:
  virtual ~SqlConnection() = default;
  virtual SqlDialect dialect() const = 0;
  // Runs one statement with `values` bound to $1, $2, ...; its rows go to `rows` when not
  // nullptr. Returns "" or what went wrong.
  virtual std::string Run(const std::string& sql, const std::vector<SqlValue>& values,
                          SqlRows* rows = nullptr) = 0;
  // The rows a statement changed last (an UPDATE that found its row or not).
  virtual int64_t Changed() const = 0;
  // A transaction that takes the write lock at once, so that two writers wait for each
  // other instead of failing later.
  virtual std::string Begin() = 0;
  std::string Commit() { return Run("COMMIT", {}); }
  void Rollback() { static_cast<void>(Run("ROLLBACK", {})); }
};

// Opens a SQLite file (made when missing). Returns nullptr and `error` when it cannot.
std::unique_ptr<SqlConnection> OpenSqlite(const std::string& path, std::string& error);
// Connects to PostgreSQL with a libpq connection URI; the password, if any, comes from
// PGPASSWORD, ~/.pgpass or PGPASSFILE. `shown` names the server in messages.
std::unique_ptr<SqlConnection> OpenPostgres(const std::string& uri, const std::string& shown,
                                            std::string& error);

}  // namespace r5x
