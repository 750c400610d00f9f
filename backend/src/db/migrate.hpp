#pragma once
#include "db/pool.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace orv::db {

// Applies backend/sql/NNNN_*.sql in name order, each once and each in its
// own transaction, recorded in orv.schema_migrations. Several services on
// one database serialise on an advisory lock. Returns the files applied.
std::vector<std::string> migrate(Connection& conn, const std::filesystem::path& sql_dir);

}  // namespace orv::db
