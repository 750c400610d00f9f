#pragma once
// Broadcasts that report a row. A device announces its writes as
// "data_mutation" ({table, eventType, new, old, ...}) on its business's
// channel, and the owner's device writes rows no branch manager may read
// (capital accounts, other branches' staff and expenses). Such an
// announcement reaches a member only when the visibility rule that row
// changes obey lets that member read each row it carries; the sender hears
// its own words. Rows the sender sent without their tenancy columns (a
// deletion reported as {id}) are judged as the sender's own: a missing
// owner_id is the sender's business, a missing branch column a manager's
// branch; an owner's row without its branch columns reaches no manager.

#include "realtime/access.hpp"
#include "realtime/database.hpp"
#include "realtime/registry.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orv::realtime {

// Whether `event` is a row announcement (compared without case, as the
// client library matches its listeners).
bool is_announcement(const std::string& event);

// What an announcement asks the rule about: its table and the rows as the
// rule reads them.
struct Announced {
  std::string table;
  std::vector<nlohmann::json> rows;
  nlohmann::json to_json() const;
  static Announced from_json(const nlohmann::json& j);
};

// The rows `payload` carries, completed with the sender's tenancy.
Announced announced_rows(const nlohmann::json& payload, const Identity& sender, const TableRule* rule);

class Announcements {
public:
  Announcements(Registry& registry, Database& db) : registry_(registry), db_(db) {}

  // An announcement sent on this process (socket `sender_peer`, 0 for the
  // HTTP endpoint). Decided on the database worker, in order; `forward`
  // then hands it to the other processes with the rows as judged here.
  using Forward = std::function<void(const nlohmann::json& announced)>;
  void from_local(std::string topic, std::string event, nlohmann::json payload, nlohmann::json meta,
                  std::uint64_t sender_peer, Identity sender, Forward forward);
  // One forwarded by another process.
  void from_remote(const std::string& topic, const std::string& event, const nlohmann::json& payload,
                   const nlohmann::json& meta, const Announced& announced, Queries& q);

private:
  void deliver(const std::string& topic, const std::string& event, const nlohmann::json& payload,
               const nlohmann::json& meta, std::uint64_t sender_peer, const Announced& announced,
               Queries& q);
  Registry& registry_;
  Database& db_;
};

}  // namespace orv::realtime
