/*
 * Brings a database up to date from a folder of SQL files over a single connection. migrate() runs
 * the numbered files whose names are not yet recorded, then calls apply_objects(), which takes its
 * load order from object_files(). Both stages run under one advisory lock. A file that fails is
 * rolled back and reported by name as a std::runtime_error.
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
  // Four fixed digits make text order equal number order: 0002_ sorts before 0010_.
  std::sort(files.begin(), files.end());

  // Taken before the applied versions are read, so a second service waits here and then sees the
  // first one's rows. The lock belongs to the session and so outlasts each file's commit.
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
      // The whole file name is the key: a renamed file runs again, an edited one does not.
      if (done.count(version)) continue;
      std::ifstream in(f);
      std::stringstream ss;
      ss << in.rdbuf();
      conn.exec("begin");
      try {
        conn.exec(ss.str());
        // In the file's own transaction, so a failed file leaves no row and is tried again at the
        // next start.
        conn.exec("insert into orv.schema_migrations (version) values ($1)", {version});
        conn.exec("commit");
      } catch (const DbError& e) {
        // Must come before the unlock below, which an aborted transaction would refuse.
        conn.exec("rollback");
        throw std::runtime_error("migration " + version + " failed: " + e.what() +
                                 (e.detail.empty() ? "" : " (" + e.detail + ")"));
      }
      spdlog::info("applied migration {}", version);
      applied.push_back(version);
    }
  } catch (...) {
    // An error here is swallowed so that the original one reaches the caller.
    try { conn.exec("select pg_advisory_unlock(727274)"); } catch (...) {}
    throw;
  }
  try {
    apply_objects(conn, sql_dir / "objects");
  } catch (...) {
    try { conn.exec("select pg_advisory_unlock(727274)"); } catch (...) {}
    throw;
  }
  conn.exec("select pg_advisory_unlock(727274)");
  conn.exec("notify pgrst, 'reload schema'");
  return applied;
}

std::vector<std::string> object_files(const fs::path& dir) {
  std::vector<std::string> names;
  if (!fs::is_directory(dir)) return names;
  std::ifstream list(dir / "order.txt");
  if (!list) throw std::runtime_error("no order.txt in " + dir.string());
  std::set<std::string> listed;
  for (std::string line; std::getline(list, line);) {
    auto hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    // On a blank line the search gives npos, so this erases everything and the next erase starts
    // at 0.
    line.erase(0, line.find_first_not_of(" \t\r"));
    line.erase(line.find_last_not_of(" \t\r") + 1);
    if (line.empty()) continue;
    if (!fs::is_regular_file(dir / line)) throw std::runtime_error("order.txt names " + line + ", which is not in " + dir.string());
    if (!listed.insert(line).second) throw std::runtime_error("order.txt names " + line + " twice");
    names.push_back(line);
  }
  // A file nobody listed would silently never load.
  for (auto& e : fs::directory_iterator(dir)) {
    auto name = e.path().filename().string();
    if (e.is_regular_file() && e.path().extension() == ".sql" && !listed.count(name))
      throw std::runtime_error(name + " is in " + dir.string() + " but not in its order.txt");
  }
  return names;
}

void apply_objects(Connection& conn, const fs::path& dir) {
  // Checked before the transaction opens, so a bad order.txt runs no object SQL.
  auto names = object_files(dir);
  if (names.empty()) return;
  conn.exec("begin");
  for (auto& name : names) {
    std::ifstream in(dir / name);
    std::stringstream ss;
    ss << in.rdbuf();
    try {
      conn.exec(ss.str());
    } catch (const DbError& e) {
      conn.exec("rollback");
      throw std::runtime_error("objects/" + name + " failed: " + e.what() +
                               (e.detail.empty() ? "" : " (" + e.detail + ")"));
    }
  }
  conn.exec("commit");
  spdlog::info("applied {} object files", names.size());
}

}  // namespace orv::db
