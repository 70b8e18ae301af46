/*
 * Sorts the --db text into a PostgreSQL URI or a SQLite path, and refuses a URI that carries a
 * password in its user information or its query. The target is reset first and filled in on
 * success, so a refused URI leaves it at its defaults.
 */
#include "database/target.h"

namespace r5x {

namespace {
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The URI's user information ("user:secret@") holds a password when it has a colon.
bool UserInfoHasPassword(const std::string& uri, size_t authority) {
  const size_t end = uri.find_first_of("/?#", authority);
  const std::string part = uri.substr(authority, end == std::string::npos ? end : end - authority);
  const size_t at = part.rfind('@');
  return at != std::string::npos && part.substr(0, at).find(':') != std::string::npos;
}

bool QueryHasPassword(const std::string& uri) {
  const size_t query = uri.find('?');
  if (query == std::string::npos) return false;
  // `at` stands on the '?' and then on each '&', so a parameter's name starts one after it.
  for (size_t at = query; at != std::string::npos; at = uri.find('&', at + 1)) {
    if (uri.compare(at + 1, 9, "password=") == 0) return true;
  }
  return false;
}
}  // namespace

std::string ParseDatabaseTarget(const std::string& text, DatabaseTarget& target) {
  if (text.empty()) return "--db needs a file (SQLite) or a postgresql:// URI";
  target = {};
  // "postgresql:" alone: the server, user and database from the PG* environment.
  if (text == "postgresql:" || text == "postgres:") {
    target.postgres = true;
    target.location = "postgresql://";
    target.shown = "postgresql: (PGHOST, PGPORT, PGUSER, PGDATABASE)";
    return {};
  }
  for (const char* scheme : {"postgresql://", "postgres://"}) {
    if (!StartsWith(text, scheme)) continue;
    if (UserInfoHasPassword(text, std::string(scheme).size()) || QueryHasPassword(text)) {
      return std::string(
                 "--db: no password on the command line (ps shows it to every "
                 "user); ") +
             kPasswordHint;
    }
    target.postgres = true;
    target.location = text;
    target.shown = text;
    return {};
  }
  target.location = text;
  target.shown = text;
  return {};
}

}  // namespace r5x
