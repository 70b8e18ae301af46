#pragma once
// Where the production database is: `--db=TARGET` names a SQLite file (made on first use)
// or a PostgreSQL server by a connection URI. A password never goes on the command line,
// where `ps` shows it to every user: it comes from PGPASSWORD, ~/.pgpass or PGPASSFILE.

#include <string>

namespace r5x {

struct DatabaseTarget {
  bool postgres = false;
  std::string location;  // the file, or the URI libpq is given
  std::string shown;     // as messages name it
};

// Reads TARGET. Returns "" or what is wrong (a URI with a password in it, an empty name).
std::string ParseDatabaseTarget(const std::string& text, DatabaseTarget& target);

// How to give a PostgreSQL password, for the messages that refuse one on the command line.
inline constexpr const char* kPasswordHint =
    "give the password in PGPASSWORD, in ~/.pgpass or in the file PGPASSFILE names";

}  // namespace r5x
