#pragma once
// Several backend processes on one database share realtime: broadcasts and
// presence of this process's sockets are published on the database's
// message channel, and those of the others are delivered here. Processes
// say hello, stay alive every few seconds and say bye; one silent for too
// long is dropped with its presence.

#include "realtime/announcements.hpp"
#include "realtime/database.hpp"
#include "realtime/registry.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

namespace orv::realtime {

class Cluster {
public:
  static constexpr auto kAliveEvery = std::chrono::seconds(5);
  static constexpr auto kNodeGone = std::chrono::seconds(16);

  Cluster(Registry& registry, Database& db, Announcements& announcements);

  const std::string& node() const { return node_; }
  void hello();
  void bye();

  // A broadcast made on this process, for the others (only when there are).
  void publish_broadcast(const std::string& topic, const std::string& event,
                         const nlohmann::json& meta, const nlohmann::json& payload,
                         const std::string* binary);
  // A row announcement made on this process, with its rows as judged here:
  // the others apply the rule to their own members.
  void publish_announcement(const std::string& topic, const std::string& event,
                            const nlohmann::json& meta, const nlohmann::json& payload,
                            const nlohmann::json& announced);
  // A presence change of this process's sockets, for the others.
  void publish_presence(const PresenceDiff& diff);

  // A message of another process (any of ours is ignored).
  void on_message(const nlohmann::json& m, Queries& q);
  // Once a second, on the database's thread.
  void on_tick();

private:
  using clock = std::chrono::steady_clock;
  bool has_others();
  void drop(const std::string& node);

  Registry& registry_;
  Database& db_;
  Announcements& announcements_;
  std::string node_;
  std::mutex mu_;
  std::unordered_map<std::string, clock::time_point> nodes_;  // the others, last heard
  clock::time_point last_alive_ = clock::now();
};

}  // namespace orv::realtime
