#pragma once
// Row changes from the database's change feed to the sockets that may see
// them. A change reaches a subscription whose filters match it, and only
// when the subscriber may read the row under the same rule as REST (decided
// from cached identities and the table registry, or by the database for
// rules that live only in SQL).

#include "realtime/database.hpp"
#include "realtime/registry.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <string>

namespace orv::realtime {

// One notice of the change feed, as the trigger wrote it.
struct RowChange {
  std::string schema, table, op;  // op: INSERT, UPDATE or DELETE
  nlohmann::json record = nlohmann::json::object();      // the new row, {} when none
  nlohmann::json old_record = nlohmann::json::object();  // the old row or its keys, {} when none
  nlohmann::json commit_timestamp;

  static RowChange from_notice(const nlohmann::json& doc);
  // The row the rules are checked against: the old one for deletions.
  const nlohmann::json& row() const;
  // The `data` of a postgres_changes message.
  nlohmann::json wire_data() const;
};

class ChangeFeed {
public:
  ChangeFeed(Registry& registry, Database& db) : registry_(registry), db_(db) {}
  // Runs on the database's listening thread, one change at a time.
  void on_change(const RowChange& change, Queries& q);

private:
  void recheck_channels(Queries& q);
  void refresh_later(std::vector<std::string> stale, bool tables_stale);

  Registry& registry_;
  Database& db_;
  std::atomic<bool> refresh_posted_{false};
};

}  // namespace orv::realtime
