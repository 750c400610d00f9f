/*
 * Delivers row announcements to those channel members who may read the rows they carry. A local
 * announcement is posted to the database worker, where announced_rows completes its rows with the
 * sender's tenancy, deliver filters the members and the forward callback passes the completed rows
 * on. An announcement from another process enters at from_remote with its rows already completed
 * and goes straight to deliver. Both paths therefore judge the same rows, and the payload itself
 * is sent on as it came.
 */
#include "realtime/announcements.hpp"

#include "realtime/fanout.hpp"
#include "realtime/protocol.hpp"

#include <unordered_map>
#include <utility>

namespace orv::realtime {

using nlohmann::json;

bool is_announcement(const std::string& event) { return lower(event) == "data_mutation"; }

json Announced::to_json() const { return {{"t", table}, {"r", rows}}; }

// Reads the two keys to_json writes. A part that is missing or of the wrong type is left empty
// rather than raising an error.
Announced Announced::from_json(const json& j) {
  Announced a;
  if (!j.is_object()) return a;
  if (auto t = j.find("t"); t != j.end() && t->is_string()) a.table = t->get<std::string>();
  if (auto r = j.find("r"); r != j.end() && r->is_array())
    for (const auto& row : *r) a.rows.push_back(row);
  return a;
}

Announced announced_rows(const json& payload, const Identity& sender, const TableRule* rule) {
  Announced a;
  if (!payload.is_object()) return a;
  if (auto t = payload.find("table"); t != payload.end() && t->is_string()) a.table = t->get<std::string>();
  // An update may carry both rows, and each is judged separately: a row moved from one branch to
  // another needs a reader allowed to see both states.
  for (const char* key : {"new", "old"}) {
    auto it = payload.find(key);
    if (it == payload.end() || it->is_null()) continue;
    // An empty object counts as no row, like null. Completing it would invent a row made only of
    // the sender's own ids.
    if (it->is_object() && it->empty()) continue;
    // Anything but an object in a row's place is judged as a row naming no
    // tenancy, left as it is: it reaches only whoever may read such a row.
    if (!it->is_object()) {
      a.rows.push_back(json::object());
      continue;
    }
    json row = *it;
    // Only an absent key is filled in. An explicit null stays, because the rule treats a null
    // column differently from a missing one.
    if (!row.contains("owner_id") && !sender.owner_id.empty()) row["owner_id"] = sender.owner_id;
    if (sender.role == "branch" && !sender.branch_id.empty() && rule)
      for (const auto& c : rule->branch_columns)
        if (!row.contains(c)) row[c] = sender.branch_id;
    a.rows.push_back(std::move(row));
  }
  return a;
}

void Announcements::from_local(std::string topic, std::string event, json payload, json meta,
                               std::uint64_t sender_peer, Identity sender, Forward forward) {
  // The arguments are moved into the task because it runs after this call has returned. It also
  // captures `this`, so the object has to outlive the tasks it posts.
  db_.post([this, topic = std::move(topic), event = std::move(event), payload = std::move(payload),
            meta = std::move(meta), sender_peer, sender = std::move(sender),
            forward = std::move(forward)](Queries& q) {
    auto tables = q.tables(true);
    const TableRule* rule = nullptr;
    // json::value throws on anything but an object, hence the test before it. Without a registered
    // table `rule` stays null and no branch column is filled in.
    if (auto table = payload.is_object() ? payload.value("table", json()) : json(); table.is_string())
      if (auto c = tables->rules.find(table.get<std::string>()); c != tables->rules.end()) rule = &c->second;
    Announced announced = announced_rows(payload, sender, rule);
    deliver(topic, event, payload, meta, sender_peer, announced, q);
    if (forward) forward(announced.to_json());
  });
}

void Announcements::from_remote(const std::string& topic, const std::string& event, const json& payload,
                                const json& meta, const Announced& announced, Queries& q) {
  // Peer 0 stands for no local socket, so no member here is treated as the sender.
  deliver(topic, event, payload, meta, 0, announced, q);
}

void Announcements::deliver(const std::string& topic, const std::string& event, const json& payload,
                            const json& meta, std::uint64_t sender_peer, const Announced& announced,
                            Queries& q) {
  auto list = registry_.members(topic);
  if (list->empty()) return;

  // One verdict per user over every row the announcement carries, from
  // fresh identities (a manager moved to another branch reads by the new one).
  std::unordered_map<std::string, Identity> users;
  // A user with several sockets is entered once, and members without a user id are left out; they
  // are settled in the last loop.
  for (const auto& m : *list)
    if (!m.sub->identity.user_id.empty()) users.emplace(m.sub->identity.user_id, m.sub->identity);
  std::vector<Identity*> ptrs;
  // The pointers lead into the map's own entries, so resolve refreshes the identities in place.
  // Nothing may be erased from `users` while they are in use.
  for (auto& [_, who] : users) ptrs.push_back(&who);
  q.resolve(ptrs);
  auto tables = q.tables(true);
  const TableRule* rule = nullptr;
  if (auto c = tables->rules.find(announced.table); c != tables->rules.end()) rule = &c->second;

  std::unordered_map<std::string, bool> verdicts;
  // Everyone starts as allowed and a row can only take that away: a user who may read the new row
  // but not the old one ends at false. An announcement without rows leaves every verdict true.
  for (auto& [uid, who] : users) verdicts[uid] = true;
  for (const auto& row : announced.rows) {
    std::vector<std::string> ask;
    for (auto& [uid, who] : users) {
      // A user refused by an earlier row is skipped, which also keeps them out of the database
      // question.
      if (!verdicts[uid]) continue;
      switch (may_read(who, rule, row)) {
        case Verdict::yes: break;
        case Verdict::no: verdicts[uid] = false; break;
        case Verdict::ask_database: ask.push_back(uid); break;
      }
    }
    // Asked once per row for all undecided users together, not once per user.
    if (!ask.empty())
      for (auto& [uid, ok] : q.can_read(announced.table, dump(row), ask))
        if (!ok) verdicts[uid] = false;
  }

  std::vector<Member> allowed;
  for (const auto& m : *list) {
    const Identity& id = m.sub->identity;
    bool self = sender_peer != 0 && m.peer->id() == sender_peer;
    // A member without a user id has no verdict and is served only under the service role. The id
    // is tested first because verdicts[] would otherwise insert an entry for the empty key.
    bool visible = id.user_id.empty() ? id.service() : verdicts[id.user_id];
    if (self || visible) allowed.push_back(m);
  }
  deliver_broadcast(allowed, topic, event, payload, nullptr, meta, sender_peer);
}

}  // namespace orv::realtime
