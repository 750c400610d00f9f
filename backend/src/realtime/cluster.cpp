/*
 * Relays broadcasts, row announcements and presence between processes through the database's
 * message channel. Outgoing messages are JSON with a kind in "k" and the sender's id in "n";
 * on_message routes incoming ones by kind to the local members of their topic. The table of other
 * processes is shared by publishing, receiving and the tick, so it is touched only under the
 * mutex, which is released before anything is delivered.
 */
#include "realtime/cluster.hpp"

#include "realtime/fanout.hpp"
#include "realtime/protocol.hpp"
#include "util/crypto.hpp"

#include <vector>

namespace orv::realtime {

using nlohmann::json;

Cluster::Cluster(Registry& registry, Database& db, Announcements& announcements)
    : registry_(registry), db_(db), announcements_(announcements), node_(orv::util::random_hex(8)) {}

void Cluster::hello() { db_.publish(json{{"k", "hello"}, {"n", node_}}.dump()); }

void Cluster::bye() { db_.publish(json{{"k", "bye"}, {"n", node_}}.dump()); }

bool Cluster::has_others() {
  std::lock_guard lock(mu_);
  return !nodes_.empty();
}

void Cluster::publish_broadcast(const std::string& topic, const std::string& event,
                                const json& meta, const json& payload, const std::string* binary) {
  if (!has_others()) return;
  json m = {{"k", "b"}, {"n", node_}, {"t", topic}, {"e", event}, {"m", meta}};
  // Raw bytes travel as base64 because JSON text cannot carry them; the receiver tells the two
  // forms apart by the presence of "x".
  if (binary) m["x"] = base64_encode(*binary);
  else m["p"] = payload;
  db_.publish(dump(m));
}

void Cluster::publish_announcement(const std::string& topic, const std::string& event,
                                   const json& meta, const json& payload, const json& announced) {
  if (!has_others()) return;
  db_.publish(dump(json{{"k", "b"}, {"n", node_}, {"t", topic}, {"e", event}, {"m", meta}, {"p", payload},
                        {"g", announced}}));
}

void Cluster::publish_presence(const PresenceDiff& diff) {
  // Presence skipped while alone is not lost: a process that appears later is sent the local
  // presence by on_message.
  if (diff.empty() || !has_others()) return;
  db_.publish(dump(json{{"k", "p"}, {"n", node_}, {"t", diff.topic}, {"j", diff.joins}, {"l", diff.leaves}}));
}

void Cluster::drop(const std::string& node) {
  for (auto& d : registry_.drop_node(node)) deliver_presence(*registry_.members(d.topic), d);
}

void Cluster::on_tick() {
  auto now = clock::now();
  if (now - last_alive_ >= kAliveEvery) {
    last_alive_ = now;
    db_.publish(json{{"k", "alive"}, {"n", node_}}.dump());
  }
  std::vector<std::string> gone;
  {
    std::lock_guard lock(mu_);
    for (auto it = nodes_.begin(); it != nodes_.end();) {
      // A node last heard at 0 s is due to be heard at 5, 10 and 15 s, so it goes only after about
      // three missed signs of life.
      if (now - it->second > kNodeGone) {
        gone.push_back(it->first);
        it = nodes_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& n : gone) drop(n);
}

void Cluster::on_message(const json& m, Queries& q) {
  std::string kind = m.value("k", std::string());
  std::string node = m.value("n", std::string());
  // Our own messages are skipped here, otherwise local members would get them twice.
  if (node.empty() || node == node_) return;
  bool is_new = false;
  {
    std::lock_guard lock(mu_);
    if (kind == "bye") {
      nodes_.erase(node);
    } else {
      // Must be read before the next line, which inserts the node; any message but a bye counts as
      // a sign of life.
      is_new = nodes_.find(node) == nodes_.end();
      nodes_[node] = clock::now();
    }
  }
  if (kind == "bye") return drop(node);
  if (kind == "hello" || is_new) {
    // A process that has just appeared (or come back after we gave it up)
    // learns who is here already; one we did not know is asked to say
    // who is there, since it may have dropped our presence meanwhile.
    for (auto& d : registry_.local_presence(node_))
      db_.publish(dump(json{{"k", "p"}, {"n", node_}, {"t", d.topic}, {"j", d.joins}, {"l", json::object()}}));
    // The exchange ends by itself: A's hello brings B's presence and alive, A finds B new and
    // sends its presence and a hello, B answers once more, and A, now knowing B, stays quiet.
    db_.publish(json{{"k", kind == "hello" ? "alive" : "hello"}, {"n", node_}}.dump());
  }
  if (kind == "b") {
    std::string topic = m.value("t", std::string()), event = m.value("e", std::string());
    json meta = m.value("m", json::object());
    // A row announcement is delivered under the rule; one that comes
    // without the rows to judge (or as raw bytes) reaches nobody.
    if (is_announcement(event)) {
      auto g = m.find("g");
      if (g != m.end() && g->is_object() && m.find("x") == m.end())
        announcements_.from_remote(topic, event, m.value("p", json::object()), meta, Announced::from_json(*g), q);
      return;
    }
    auto list = registry_.members(topic);
    const auto& members = *list;
    if (auto x = m.find("x"); x != m.end() && x->is_string()) {
      // Bytes that fail to decode are dropped; sender 0 means no local socket is treated as the
      // sender.
      if (auto bytes = base64_decode(x->get<std::string>()))
        deliver_broadcast(members, topic, event, json(), &*bytes, meta, 0);
    } else {
      deliver_broadcast(members, topic, event, m.value("p", json::object()), nullptr, meta, 0);
    }
  } else if (kind == "p") {
    auto diff = registry_.apply_remote(node, m.value("t", std::string()), m.value("j", json::object()),
                                       m.value("l", json::object()));
    deliver_presence(*registry_.members(diff.topic), diff);
  }
}

}  // namespace orv::realtime
