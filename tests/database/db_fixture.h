#pragma once
// The production database's tests run each case on both back ends: a SQLite file in a
// scratch folder, and a throwaway PostgreSQL cluster (skipped, with the reason, where the
// server cannot be had).

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "database/production_db.h"
#include "support/pg_cluster.h"

using namespace r5x;

enum class Backend { Sqlite, Postgres };

inline std::string BackendName(const ::testing::TestParamInfo<Backend>& info) {
  return info.param == Backend::Sqlite ? "Sqlite" : "Postgres";
}

class DbTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    dir_ = std::filesystem::temp_directory_path() /
           ("r5x-db-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    if (GetParam() == Backend::Postgres) {
      if (const std::string why = cluster_.Start(); !why.empty()) GTEST_SKIP() << why;
    }
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  DatabaseTarget Target() const {
    if (GetParam() == Backend::Postgres) return {true, cluster_.Uri(), "the test cluster"};
    const std::string file = (dir_ / "production.db").string();
    return {false, file, file};
  }
  std::unique_ptr<ProductionDb> Open() const {
    std::string error;
    auto db = ProductionDb::Open(Target(), error);
    EXPECT_TRUE(db) << error;
    return db;
  }
  // The connection alone, for a database at an older schema.
  std::unique_ptr<SqlConnection> Connect() const {
    std::string error;
    const DatabaseTarget target = Target();
    auto connection = target.postgres ? OpenPostgres(target.location, target.shown, error)
                                      : OpenSqlite(target.location, error);
    EXPECT_TRUE(connection) << error;
    return connection;
  }

  std::filesystem::path dir_;
  PgCluster cluster_;
};
