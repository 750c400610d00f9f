#pragma once
#include "db/pool.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace orv::db {

// Applies backend/sql/NNNN_*.sql in name order, each once and each in its
// own transaction, recorded in orv.schema_migrations. Several services on
// one database serialise on an advisory lock. Returns the files applied.
//
// Then every file of backend/sql/objects/, in the order its order.txt
// lists them, all in one transaction, at every start: functions, triggers,
// views and policies live there, each written once with `create or
// replace`, so the file a reader opens is the code that runs. Migrations
// hold tables and data changes only and never call an object of that
// folder (on a new database the migrations run before the objects exist);
// the one exception is what their own statements need while they run
// (auth.uid(), named by column defaults, stays in 0001_platform.sql).
std::vector<std::string> migrate(Connection& conn, const std::filesystem::path& sql_dir);

// The object files in load order; throws when order.txt and the folder disagree.
std::vector<std::string> object_files(const std::filesystem::path& dir);
void apply_objects(Connection& conn, const std::filesystem::path& dir);

}  // namespace orv::db
