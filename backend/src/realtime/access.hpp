#pragma once
// Who may do what on the realtime service: joining channels, sending
// events, claiming presence keys and receiving row changes. Pure decisions
// over an Identity; the database only supplies the identity and, for table
// classes decided in SQL, the row verdict.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orv::realtime {

struct Identity {
  std::string user_id;   // lower-case uuid; empty for the anon key
  std::string jwt_role;  // "authenticated", "anon", "service_role"
  std::string role;      // "sysadmin", "owner", "branch" or empty
  std::string owner_id;  // lower-case uuid or empty
  std::string branch_id;
  // The session the token was issued for, and whether it has been closed
  // (sign-out, a password reset by the owner): a closed session's token is
  // refused although it has not expired.
  std::string session_id;
  bool session_closed = false;
  // The identity cache's generation when this was looked up; a branch
  // change since then may have made it out of date.
  std::uint64_t generation = 0;

  bool signed_in() const { return !user_id.empty() || service(); }
  bool service() const { return jwt_role == "service_role"; }
  bool operator_() const { return role == "sysadmin"; }
  // The role stamped on what this identity sends.
  std::string stamp_role() const { return role.empty() ? jwt_role : role; }
};

struct Decision {
  bool allowed;
  std::string reason;  // why not, as sent to the client
};

// `name` is the channel name without the "realtime:" prefix.
Decision may_join(const Identity& who, std::string_view name);
Decision may_send(const Identity& who, std::string_view name, std::string_view event);
// An empty key stands for the caller's own id.
Decision may_use_presence_key(const Identity& who, std::string_view key);
// The key a presence entry is stored under ("" becomes the user id).
std::string presence_key_for(const Identity& who, std::string_view key);

enum class Verdict { yes, no, ask_database };

// A table's row of orv.table_registry: its class and who may select.
struct TableRule {
  std::string table_class;  // owner_private, tenant_shared, branch_level, per_user, platform
  std::vector<std::string> branch_columns;
  std::string user_column;
  std::string owner_ops, branch_ops, user_ops, operator_ops;
};

// The select rule of the row-level security policies, evaluated for one
// row given as JSON: the operator rule, the owner rule, the branch manager
// rule and the per-user/platform rule, any of which grants. Unregistered
// tables and rows lacking a column the rule reads are left to the
// database's own orv.can_read.
Verdict may_read(const Identity& who, const TableRule* rule, const nlohmann::json& row);

// Lower-case copy (ids are compared case-insensitively).
std::string lower(std::string_view s);

}  // namespace orv::realtime
