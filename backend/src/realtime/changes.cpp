#include "realtime/changes.hpp"

#include "realtime/fanout.hpp"
#include "realtime/protocol.hpp"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

namespace orv::realtime {

using nlohmann::json;

RowChange RowChange::from_notice(const json& doc) {
  RowChange c;
  c.schema = doc.value("s", std::string());
  c.table = doc.value("t", std::string());
  c.op = doc.value("op", std::string());
  c.record = doc.value("rec", json::object());
  c.old_record = doc.value("old", json::object());
  c.commit_timestamp = doc.value("ts", json());
  return c;
}

const json& RowChange::row() const { return op == "DELETE" ? old_record : record; }

json RowChange::wire_data() const {
  json data = {{"schema", schema},   {"table", table},
               {"commit_timestamp", commit_timestamp},
               {"type", op},         {"columns", json::array()},
               {"errors", nullptr}};
  if (op == "INSERT" || op == "UPDATE") data["record"] = record;
  if (op == "UPDATE" || op == "DELETE") data["old_record"] = old_record;
  return data;
}

// Who manages which branch just changed: every cached identity is out of
// date, and those of users with a joined channel are read again now, before
// this change and the ones after it are decided. Only they are read here:
// the cache also holds everyone seen earlier, and reading them all on this
// thread would only hold up the feed; the others are read again when next
// looked up. Channels joined under rights that are gone now are closed.
void ChangeFeed::recheck_channels(Queries& q) {
  db_.caches().expire_identities();
  auto members = registry_.all_members();
  std::unordered_map<std::string, Identity> fresh;
  for (auto& m : members)
    if (!m.sub->identity.user_id.empty()) fresh[m.sub->identity.user_id].user_id = m.sub->identity.user_id;
  std::vector<Identity*> ptrs;
  for (auto& [_, f] : fresh) ptrs.push_back(&f);
  q.resolve(ptrs);
  for (auto& m : members) {
    auto it = fresh.find(m.sub->identity.user_id);
    if (it == fresh.end()) continue;
    Decision d = may_join(it->second, m.sub->name);
    if (!d.allowed) m.peer->revoke(m.sub->topic, d.reason);
  }
}

// Cached identities and registry serve the change at once; what is past its
// time is reloaded by the worker, off the feed's path, one reload at a time.
void ChangeFeed::refresh_later(std::vector<std::string> stale, bool tables_stale) {
  if ((stale.empty() && !tables_stale) || refresh_posted_.exchange(true)) return;
  db_.post([this, stale = std::move(stale)](Queries& w) {
    refresh_posted_ = false;
    w.tables();
    std::vector<Identity> ids(stale.size());
    std::vector<Identity*> ptrs;
    for (std::size_t i = 0; i < stale.size(); ++i) {
      ids[i].user_id = stale[i];
      ptrs.push_back(&ids[i]);
    }
    w.resolve(ptrs);
  });
}

void ChangeFeed::on_change(const RowChange& change, Queries& q) {
  const json& row = change.row();
  if (change.schema == "public" && change.table == "branches") recheck_channels(q);

  // The membership list is shared and unchanged while it is read here.
  auto members = registry_.change_members();
  struct Target {
    const Member* m;
    std::vector<std::uint64_t> ids;
  };
  std::vector<Target> targets;
  std::vector<std::uint64_t> ids;
  for (const auto& m : *members) {
    ids.clear();
    for (const auto& b : m.sub->config.changes)
      if (b.matches(change.schema, change.table, change.op, row)) ids.push_back(b.id);
    if (ids.empty()) continue;
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    targets.push_back({&m, ids});
  }
  if (targets.empty()) return;

  // One decision per user, from cached identities; the database is asked
  // only for classes whose rule lives in SQL.
  std::unordered_map<std::string, Identity> users;
  for (auto& t : targets)
    if (!t.m->sub->identity.user_id.empty()) users.emplace(t.m->sub->identity.user_id, t.m->sub->identity);
  std::vector<Identity*> ptrs;
  for (auto& [_, who] : users) ptrs.push_back(&who);
  std::vector<std::string> stale;
  q.resolve(ptrs, &stale);
  auto tables = q.tables(true);
  refresh_later(std::move(stale), !db_.caches().tables(true));
  const TableRule* rule = nullptr;
  if (change.schema == "public")
    if (auto c = tables->rules.find(change.table); c != tables->rules.end()) rule = &c->second;

  std::unordered_map<std::string, bool> verdicts;
  std::vector<std::string> ask;
  for (auto& [uid, who] : users) {
    switch (may_read(who, rule, row)) {
      case Verdict::yes: verdicts[uid] = true; break;
      case Verdict::no: verdicts[uid] = false; break;
      case Verdict::ask_database: ask.push_back(uid); break;
    }
  }
  if (!ask.empty())
    for (auto& [uid, ok] : q.can_read(change.table, dump(row), ask)) verdicts[uid] = ok;

  // One frame per topic and set of subscription ids, shared by its sockets.
  // Sockets of one channel mostly subscribe alike and follow each other in
  // the list, so the last frame used is tried before the map.
  std::string data_json = dump(change.wire_data());
  std::map<std::pair<std::string, std::vector<std::uint64_t>>, SharedFrame> frames;
  const Subscription* last_sub = nullptr;
  const std::vector<std::uint64_t>* last_ids = nullptr;
  SharedFrame* last_frame = nullptr;
  for (auto& t : targets) {
    const Subscription& sub = *t.m->sub;
    const Identity& sub_id = sub.identity;
    bool visible = sub_id.user_id.empty() ? sub_id.service() : verdicts[sub_id.user_id];
    if (!visible) continue;
    SharedFrame* frame = last_frame;
    if (!frame || last_sub->topic != sub.topic || *last_ids != t.ids) {
      auto key = std::make_pair(sub.topic, t.ids);
      auto it = frames.find(key);
      if (it == frames.end()) {
        std::string payload = "{\"ids\":" + json(t.ids).dump() + ",\"data\":" + data_json + "}";
        it = frames.emplace(std::move(key), SharedFrame(sub.topic, "postgres_changes", std::move(payload))).first;
      }
      frame = &it->second;
    }
    last_sub = &sub;
    last_ids = &t.ids;
    last_frame = frame;
    t.m->peer->deliver(frame->get(t.m->peer->vsn()), false);
  }
}

}  // namespace orv::realtime
