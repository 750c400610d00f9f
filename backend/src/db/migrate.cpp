/*
 * Brings the database schema up to date from a folder of numbered SQL files. The sorted list is
 * compared, under a lock, with the versions already recorded, and the missing ones run in order.
 * The first failure ends the run, while files committed before it stay applied.
 */
#include "db/migrate.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace orv::db {

std::vector<std::string> migrate(Connection& conn, const fs::path& sql_dir) {
  if (!fs::is_directory(sql_dir)) throw std::runtime_error("no migrations folder at " + sql_dir.string());
  std::vector<fs::path> files;
  static const std::regex name(R"(^\d{4}_[A-Za-z0-9_\-]+\.sql$)");
  for (auto& e : fs::directory_iterator(sql_dir))
    if (e.is_regular_file() && std::regex_match(e.path().filename().string(), name))
      files.push_back(e.path());
  // The four-digit prefix has a fixed width, so path order is numeric order: 0002_b.sql sorts
  // before 0010_a.sql.
  std::sort(files.begin(), files.end());

  // Session-level, so it outlasts each commit and rollback below and needs its own unlock;
  // recorded versions are read only while holding it.
  conn.exec("select pg_advisory_lock(727274)");
  std::vector<std::string> applied;
  try {
    conn.exec(
        "create schema if not exists orv;"
        "create table if not exists orv.schema_migrations ("
        "  version text primary key, applied_at timestamptz not null default now())");
    std::set<std::string> done;
    auto r = conn.exec("select version from orv.schema_migrations");
    for (int i = 0; i < PQntuples(r.get()); ++i) done.insert(PQgetvalue(r.get(), i, 0));
    for (auto& f : files) {
      auto version = f.filename().string();
      if (done.count(version)) continue;
      std::ifstream in(f);
      std::stringstream ss;
      ss << in.rdbuf();
      conn.exec("begin");
      try {
        conn.exec(ss.str());
        // Shares the file's transaction, so a rollback removes both.
        conn.exec("insert into orv.schema_migrations (version) values ($1)", {version});
        conn.exec("commit");
      } catch (const DbError& e) {
        conn.exec("rollback");
        throw std::runtime_error("migration " + version + " failed: " + e.what() +
                                 (e.detail.empty() ? "" : " (" + e.detail + ")"));
      }
      spdlog::info("applied migration {}", version);
      applied.push_back(version);
    }
  } catch (...) {
    // A failing unlock is swallowed so that the original error is rethrown.
    try { conn.exec("select pg_advisory_unlock(727274)"); } catch (...) {}
    throw;
  }
  conn.exec("select pg_advisory_unlock(727274)");
  if (!applied.empty()) conn.exec("notify pgrst, 'reload schema'");
  return applied;
}

}  // namespace orv::db
