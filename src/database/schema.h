#pragma once
// The production database's schema, one version number for it and the steps that bring
// an older database up to date: a step is never changed once released, a new one is
// added at the end.

#include <string>

#include "database/sql_connection.h"

namespace r5x {

// The version this r5x writes.
int CurrentSchemaVersion();

// Brings the database to `version` (CurrentSchemaVersion() but in tests), step by step, each
// in a transaction of its own, so that two benches starting at once migrate it once.
// A database newer than this r5x knows is refused. Returns "" or what went wrong.
std::string MigrateSchema(SqlConnection& db, int version);
std::string MigrateSchema(SqlConnection& db);

// The version the database holds now; 0 for a new one.
std::string SchemaVersion(SqlConnection& db, int& version);

}  // namespace r5x
