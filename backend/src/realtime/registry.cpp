/*
 * Keeps two things for each topic: the sockets joined to it and the presence entries tracked on
 * it, by this process or by others. One mutex guards all of it; public methods take it themselves,
 * while untrack_locked expects it held. Presence changes are not sent from here: they come back as
 * diffs for the caller to pass on. Member lists are cached snapshots, dropped when membership
 * changes and rebuilt by the next reader.
 */
#include "realtime/registry.hpp"

namespace orv::realtime {

using nlohmann::json;

namespace {
// Indexing creates the key and its "metas" array when absent, so several entries under one key end
// up in the same list.
void add_meta(json& side, const std::string& key, const json& meta) {
  side[key]["metas"].push_back(meta);
}
}  // namespace

// Joining a topic again overwrites the membership but leaves tracked presence alone. Both cached
// lists go, because the new subscription may differ in its row-change settings.
void Registry::join(const std::shared_ptr<Peer>& peer, std::shared_ptr<const Subscription> sub) {
  std::lock_guard lock(mu_);
  // A copy, since `sub` is moved from below while the name is still needed for by_peer_.
  auto topic = sub->topic;
  auto& t = topics_[topic];
  t.members[peer->id()] = Member{peer, std::move(sub)};
  t.list.reset();
  change_list_.reset();
  by_peer_[peer->id()][topic] = true;
}

std::vector<PresenceDiff> Registry::leave(std::uint64_t peer, const std::string& topic) {
  std::lock_guard lock(mu_);
  std::vector<PresenceDiff> out;
  // Presence goes first, so that the check for an empty topic below sees what is really left.
  auto diff = untrack_locked(peer, topic);
  if (!diff.empty()) out.push_back(std::move(diff));
  if (auto t = topics_.find(topic); t != topics_.end()) {
    // When the peer was no member, the snapshots are still right and stay.
    if (t->second.members.erase(peer)) {
      t->second.list.reset();
      change_list_.reset();
    }
    // A topic without local members is kept while other processes still have presence on it.
    if (t->second.members.empty() && t->second.presence.empty()) topics_.erase(t);
  }
  if (auto p = by_peer_.find(peer); p != by_peer_.end()) {
    p->second.erase(topic);
    if (p->second.empty()) by_peer_.erase(p);
  }
  return out;
}

// The names are copied out first because leave() takes the same non-recursive mutex and erases
// from the map being read. The lock is free between topics, so other calls may run in the middle.
std::vector<PresenceDiff> Registry::leave_all(std::uint64_t peer) {
  std::vector<std::string> topics;
  {
    std::lock_guard lock(mu_);
    if (auto p = by_peer_.find(peer); p != by_peer_.end())
      for (auto& [t, _] : p->second) topics.push_back(t);
  }
  std::vector<PresenceDiff> out;
  for (auto& t : topics)
    for (auto& d : leave(peer, t)) out.push_back(std::move(d));
  return out;
}

std::shared_ptr<const Subscription> Registry::find(std::uint64_t peer,
                                                   const std::string& topic) const {
  std::lock_guard lock(mu_);
  auto t = topics_.find(topic);
  if (t == topics_.end()) return nullptr;
  auto m = t->second.members.find(peer);
  return m == t->second.members.end() ? nullptr : m->second.sub;
}

// Resetting the cache only drops the registry's own reference: a fan-out still holding an older
// list reads on undisturbed. An unknown topic gets a shared empty list, never null.
MemberList Registry::members(const std::string& topic) const {
  static const MemberList kNone = std::make_shared<const std::vector<Member>>();
  std::lock_guard lock(mu_);
  auto t = topics_.find(topic);
  if (t == topics_.end()) return kNone;
  if (!t->second.list) {
    std::vector<Member> out;
    out.reserve(t->second.members.size());
    for (auto& [_, m] : t->second.members) out.push_back(m);
    t->second.list = std::make_shared<const std::vector<Member>>(std::move(out));
  }
  return t->second.list;
}

// A socket appears once for each topic where it has row-change subscriptions, so it can be listed
// several times.
MemberList Registry::change_members() const {
  std::lock_guard lock(mu_);
  if (!change_list_) {
    std::vector<Member> out;
    for (auto& [_, t] : topics_)
      for (auto& [__, m] : t.members)
        if (!m.sub->config.changes.empty()) out.push_back(m);
    change_list_ = std::make_shared<const std::vector<Member>>(std::move(out));
  }
  return change_list_;
}

std::vector<Member> Registry::all_members() const {
  std::lock_guard lock(mu_);
  std::vector<Member> out;
  for (auto& [_, t] : topics_)
    for (auto& [__, m] : t.members) out.push_back(m);
  return out;
}

// Goes through memberships and keeps one pointer per id, so a socket joined to three topics is
// returned once.
std::vector<std::shared_ptr<Peer>> Registry::peers() const {
  std::lock_guard lock(mu_);
  std::unordered_map<std::uint64_t, std::shared_ptr<Peer>> seen;
  for (auto& [_, t] : topics_)
    for (auto& [id, m] : t.members) seen.emplace(id, m.peer);
  std::vector<std::shared_ptr<Peer>> out;
  for (auto& [_, p] : seen) out.push_back(p);
  return out;
}

// Counts memberships, not sockets: one socket in three topics adds three.
std::size_t Registry::size() const {
  std::lock_guard lock(mu_);
  std::size_t n = 0;
  for (auto& [_, t] : topics_) n += t.members.size();
  return n;
}

// Tracking again replaces the peer's earlier entry on the topic. Both halves land in one diff, the
// old meta under leaves and the new one under joins.
PresenceDiff Registry::track(const std::string& node, std::uint64_t peer, const Subscription& sub,
                             json meta, const std::string& ref) {
  std::lock_guard lock(mu_);
  PresenceDiff diff = untrack_locked(peer, sub.topic);
  // Overwrites any phx_ref the caller's meta carried; apply_remote matches entries by this value.
  meta["phx_ref"] = ref;
  auto& entries = topics_[sub.topic].presence[sub.presence_key];
  entries.push_back(Entry{node, peer, meta});
  add_meta(diff.joins, sub.presence_key, meta);
  diff.topic = sub.topic;
  return diff;
}

PresenceDiff Registry::untrack(std::uint64_t peer, const std::string& topic) {
  std::lock_guard lock(mu_);
  return untrack_locked(peer, topic);
}

PresenceDiff Registry::untrack_locked(std::uint64_t peer, const std::string& topic) {
  PresenceDiff diff;
  diff.topic = topic;
  auto t = topics_.find(topic);
  if (t == topics_.end()) return diff;
  auto& presence = t->second.presence;
  for (auto it = presence.begin(); it != presence.end();) {
    auto& entries = it->second;
    for (auto e = entries.begin(); e != entries.end();) {
      // Entries of other processes are stored with peer 0, so a call with 0 must match nothing or
      // it would remove them all.
      if (e->peer == peer && peer != 0) {
        add_meta(diff.leaves, it->first, e->meta);
        e = entries.erase(e);
      } else {
        ++e;
      }
    }
    // Keys without entries are removed, which lets leave() see the presence map as empty.
    it = entries.empty() ? presence.erase(it) : std::next(it);
  }
  return diff;
}

// Applies leaves before joins, so an update that swaps ref "a" for "b" under one key removes the
// first and then adds the second. The returned diff holds only what really changed here: a
// repeated report gives an empty one.
PresenceDiff Registry::apply_remote(const std::string& node, const std::string& topic,
                                    const json& joins, const json& leaves) {
  std::lock_guard lock(mu_);
  PresenceDiff diff;
  diff.topic = topic;
  auto& presence = topics_[topic].presence;
  if (leaves.is_object()) {
    for (auto& [key, value] : leaves.items()) {
      auto p = presence.find(key);
      if (p == presence.end() || !value.contains("metas")) continue;
      for (auto& meta : value["metas"]) {
        auto ref = meta.value("phx_ref", std::string());
        auto& entries = p->second;
        for (auto e = entries.begin(); e != entries.end(); ++e) {
          if (e->node == node && e->meta.value("phx_ref", std::string()) == ref) {
            // The stored meta is reported, not the one received.
            add_meta(diff.leaves, key, e->meta);
            entries.erase(e);
            // erase() invalidated the iterator, so the loop has to end here.
            break;
          }
        }
      }
      if (p->second.empty()) presence.erase(p);
    }
  }
  if (joins.is_object()) {
    for (auto& [key, value] : joins.items()) {
      if (!value.contains("metas") || !value["metas"].is_array()) continue;
      for (auto& meta : value["metas"]) {
        if (!meta.is_object()) continue;
        auto ref = meta.value("phx_ref", std::string());
        auto& entries = presence[key];
        bool known = false;
        for (auto& e : entries) known = known || (e.node == node && e.meta.value("phx_ref", std::string()) == ref);
        // The same node and ref may arrive twice, for instance in an update and again in a full
        // state; the second is ignored.
        if (known) continue;
        entries.push_back(Entry{node, 0, meta});
        add_meta(diff.joins, key, meta);
      }
    }
  }
  return diff;
}

// Returns one diff for each topic that lost entries; memberships are untouched.
std::vector<PresenceDiff> Registry::drop_node(const std::string& node) {
  std::lock_guard lock(mu_);
  std::vector<PresenceDiff> out;
  for (auto& [name, t] : topics_) {
    PresenceDiff diff;
    diff.topic = name;
    for (auto it = t.presence.begin(); it != t.presence.end();) {
      auto& entries = it->second;
      for (auto e = entries.begin(); e != entries.end();) {
        if (e->node == node) {
          add_meta(diff.leaves, it->first, e->meta);
          e = entries.erase(e);
        } else {
          ++e;
        }
      }
      it = entries.empty() ? t.presence.erase(it) : std::next(it);
    }
    if (!diff.empty()) out.push_back(std::move(diff));
  }
  return out;
}

// Merges the entries of all nodes; an unknown topic gives an empty object.
json Registry::presence_state(const std::string& topic) const {
  std::lock_guard lock(mu_);
  json state = json::object();
  auto t = topics_.find(topic);
  if (t == topics_.end()) return state;
  for (auto& [key, entries] : t->second.presence)
    for (auto& e : entries) add_meta(state, key, e.meta);
  return state;
}

// Fills only the joins side, in the shape apply_remote reads.
std::vector<PresenceDiff> Registry::local_presence(const std::string& node) const {
  std::lock_guard lock(mu_);
  std::vector<PresenceDiff> out;
  for (auto& [name, t] : topics_) {
    PresenceDiff diff;
    diff.topic = name;
    for (auto& [key, entries] : t.presence)
      for (auto& e : entries)
        if (e.node == node) add_meta(diff.joins, key, e.meta);
    if (!diff.empty()) out.push_back(std::move(diff));
  }
  return out;
}

}  // namespace orv::realtime
