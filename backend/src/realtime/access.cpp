/*
 * Turns an Identity plus a channel name, event, presence key or table row into a yes or a refusal
 * with its reason, using nothing but its arguments. Ids, channel names and event names go through
 * lower() before they are compared, so letter case never changes an outcome. may_read has a third
 * answer, ask_database, which hands the row back to the caller when the rule or a column it needs
 * is absent. Service identities pass every gate here, except that may_join first refuses a closed
 * session.
 */
#include "realtime/access.hpp"

#include <algorithm>
#include <cctype>

namespace orv::realtime {

namespace {

constexpr std::string_view kTenant = "orv-tenant-";
constexpr std::string_view kHandshake = "orv-handshake-";
constexpr std::string_view kGlobal = "orv-global";
constexpr std::string_view kSysadmin = "orv-sysadmin";

// substr clamps to the length of `s`, so a name shorter than the prefix compares unequal instead
// of throwing.
bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// An empty id matches nothing, not even another empty one; otherwise a user without an owner_id
// would match a row whose owner_id is null. Checking `a` is enough, since a non-empty `a` cannot
// equal an empty `b`.
bool same_id(std::string_view a, std::string_view b) { return !a.empty() && lower(a) == lower(b); }

Decision yes() { return {true, {}}; }
Decision no(std::string reason) { return {false, std::move(reason)}; }

// The row's value of `column` as text, empty when absent or null.
std::string text_of(const nlohmann::json& row, const char* column) {
  auto it = row.find(column);
  if (it == row.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

}  // namespace

std::string lower(std::string_view s) {
  std::string out(s);
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which a
  // plain char holding a non-ASCII byte may be.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

Decision may_join(const Identity& who, std::string_view channel) {
  if (!who.signed_in()) return no("Unauthorized: sign in to join channels");
  // Tested before the service and operator grant, so a closed session loses those rights too.
  if (who.session_closed) return no("JWT session has ended");
  // Names are judged in lower case: "ORV-SYSADMIN" is refused like
  // "orv-sysadmin" rather than slipping past the rules as a stranger.
  const std::string folded = lower(channel);
  // A view into `folded`, which must outlive it; a view of lower(channel) directly would dangle.
  const std::string_view name = folded;
  if (who.service() || who.operator_()) {
    return yes();
  }
  if (name == kGlobal) return yes();
  if (name == kSysadmin) return no("Unauthorized: operators only");
  if (starts_with(name, kTenant)) {
    // "orv-tenant-AB12" arrives folded and leaves "ab12" to compare with the caller's owner_id. A
    // bare "orv-tenant-" leaves an empty id, which same_id never matches.
    auto owner = name.substr(kTenant.size());
    if ((who.role == "owner" || who.role == "branch") && same_id(who.owner_id, owner)) return yes();
    return no("Unauthorized: not a member of this business");
  }
  if (starts_with(name, kHandshake)) {
    auto owner = name.substr(kHandshake.size());
    if (who.role == "owner" && same_id(who.owner_id, owner)) return yes();
    return no("Unauthorized: only the business owner and operators");
  }
  // The "orv-" prefix is reserved: a name such as "orv-sysadmin-2" matches no rule above and is
  // refused here, while names outside the prefix are open to any signed-in caller.
  if (starts_with(name, "orv-")) return no("Unauthorized: unknown channel");
  return yes();
}

Decision may_send(const Identity& who, std::string_view name, std::string_view event) {
  // The client library lower-cases event names before it matches its
  // listeners, so "SYS_TOAST_BROADCAST" reaches every "sys_toast_broadcast"
  // listener: the rule compares without case. (No character outside ASCII
  // lower-cases to 's', 'y' or '_', so folding ASCII is enough here.)
  if (lower(name) == kGlobal && starts_with(lower(event), "sys_") && !(who.operator_() || who.service()))
    return no("Unauthorized: only operators send system events");
  return yes();
}

std::string presence_key_for(const Identity& who, std::string_view key) {
  if (!key.empty()) return std::string(key);
  return who.user_id;
}

Decision may_use_presence_key(const Identity& who, std::string_view key) {
  if (key.empty() || who.service() || who.operator_()) return yes();
  // Only the key and the owner and branch ids are folded; user_id is compared as it stands and so
  // has to be lower case already.
  std::string k = lower(key);
  if (k == who.user_id) return yes();
  if (who.role == "owner" && k == lower(who.owner_id)) return yes();
  if (who.role == "branch" && k == lower(who.branch_id)) return yes();
  // The page's fallback key when a role has no profile yet names nobody.
  if (!who.role.empty() && k == "user_" + who.role) return yes();
  return no("Unauthorized: presence key does not belong to this user");
}

Verdict may_read(const Identity& who, const TableRule* rule, const nlohmann::json& row) {
  if (who.service()) return Verdict::yes;
  // Comes before the object test, so a row of any shape from an unregistered table goes to the
  // database.
  if (!rule) return Verdict::ask_database;
  if (!row.is_object()) return Verdict::no;
  auto can = [](const std::string& ops) { return ops.find('s') != std::string::npos; };
  auto has = [&](const std::string& c) { return row.contains(c); };
  auto is_null = [&](const std::string& c) { return row.at(c).is_null(); };

  // An operator whose operator_ops lack 's' is not refused yet: the platform and per_user rules
  // below can still grant through user_ops.
  if (who.operator_() && can(rule->operator_ops)) return Verdict::yes;
  const std::string& cls = rule->table_class;

  if (cls == "platform") return can(rule->user_ops) && !who.user_id.empty() ? Verdict::yes : Verdict::no;
  if (cls == "per_user") {
    if (!can(rule->user_ops) || who.user_id.empty()) return Verdict::no;
    // A missing column means the row cannot be judged here. A column that is present but null is
    // different: text_of gives an empty string, which matches nobody, and the answer is no.
    if (rule->user_column.empty() || !has(rule->user_column)) return Verdict::ask_database;
    std::string v = text_of(row, rule->user_column.c_str());
    if (same_id(who.user_id, v)) return Verdict::yes;
    return who.role == "branch" && same_id(who.branch_id, v) ? Verdict::yes : Verdict::no;
  }
  if (cls != "owner_private" && cls != "tenant_shared" && cls != "branch_level")
    return Verdict::ask_database;

  if (who.role == "owner" && can(rule->owner_ops)) {
    if (!has("owner_id")) return Verdict::ask_database;
    return same_id(who.owner_id, text_of(row, "owner_id")) ? Verdict::yes : Verdict::no;
  }
  // Managers never read owner_private rows; for that class they fall through to the final no.
  if (who.role == "branch" && cls != "owner_private" && can(rule->branch_ops)) {
    if (!has("owner_id")) return Verdict::ask_database;
    if (!same_id(who.owner_id, text_of(row, "owner_id"))) return Verdict::no;
    // With two branch columns holding null and B2, the manager of B2 gets any = true and reads the
    // row, while the manager of B1 gets neither flag and is refused. With both null, tenant_shared
    // grants to every manager of the business and branch_level to none.
    bool any = false, all_null = true;
    for (const auto& c : rule->branch_columns) {
      // Must precede is_null, whose row.at throws on an absent key. One absent column sends the
      // row to the database even if an earlier column matched.
      if (!has(c)) return Verdict::ask_database;
      any = any || same_id(who.branch_id, text_of(row, c.c_str()));
      all_null = all_null && is_null(c);
    }
    if (cls == "branch_level") return any ? Verdict::yes : Verdict::no;
    return rule->branch_columns.empty() || all_null || any ? Verdict::yes : Verdict::no;
  }
  return Verdict::no;
}

}  // namespace orv::realtime
