#pragma once
// Channel membership and presence, shared by every session of this process.
// Sessions register what they joined; fan-out takes a snapshot under the
// lock and sends outside it.

#include "realtime/access.hpp"
#include "realtime/channel_config.hpp"
#include "realtime/protocol.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace orv::realtime {

// What the registry needs from a websocket session: an id and a queue.
class Peer {
public:
  virtual ~Peer() = default;
  virtual std::uint64_t id() const = 0;
  virtual Vsn vsn() const = 0;
  // Thread-safe; the buffer is shared with every other receiver.
  virtual void deliver(std::shared_ptr<const std::string> data, bool binary) = 0;
  // Thread-safe; closes the socket's channel when its rights are gone.
  virtual void revoke(const std::string& topic, const std::string& reason) = 0;
};

// One channel joined by one socket. Replaced, never changed, when the
// socket refreshes its token.
struct Subscription {
  std::string topic;  // as on the wire, "realtime:<name>"
  std::string name;   // without the prefix
  nlohmann::json join_ref;
  JoinConfig config;
  Identity identity;
  std::string presence_key;
  long long expires_at = 0;  // the token's exp (seconds), 0 when none
};

struct Member {
  std::shared_ptr<Peer> peer;
  std::shared_ptr<const Subscription> sub;
};

// A presence change of one topic in the wire shape {joins, leaves}.
struct PresenceDiff {
  std::string topic;
  nlohmann::json joins = nlohmann::json::object();
  nlohmann::json leaves = nlohmann::json::object();
  bool empty() const { return joins.empty() && leaves.empty(); }
};

// The members of a topic (or every membership with row-change
// subscriptions) as they were when asked: shared, never changed, so a
// fan-out reads it outside the lock and without copying it.
using MemberList = std::shared_ptr<const std::vector<Member>>;

class Registry {
public:
  // Adds or replaces the socket's membership of the subscription's topic.
  void join(const std::shared_ptr<Peer>& peer, std::shared_ptr<const Subscription> sub);
  // Removes it; the presence it tracked there leaves.
  std::vector<PresenceDiff> leave(std::uint64_t peer, const std::string& topic);
  std::vector<PresenceDiff> leave_all(std::uint64_t peer);
  std::shared_ptr<const Subscription> find(std::uint64_t peer, const std::string& topic) const;

  MemberList members(const std::string& topic) const;
  // Every membership with row-change subscriptions.
  MemberList change_members() const;
  std::vector<Member> all_members() const;
  std::vector<std::shared_ptr<Peer>> peers() const;
  std::size_t size() const;

  // Presence tracked by a local socket (node = this process).
  PresenceDiff track(const std::string& node, std::uint64_t peer, const Subscription& sub,
                     nlohmann::json meta, const std::string& ref);
  PresenceDiff untrack(std::uint64_t peer, const std::string& topic);
  // Presence reported by another process.
  PresenceDiff apply_remote(const std::string& node, const std::string& topic,
                            const nlohmann::json& joins, const nlohmann::json& leaves);
  // Everything another process had tracked, when it is gone.
  std::vector<PresenceDiff> drop_node(const std::string& node);
  // The wire state {key: {metas: [...]}} of a topic.
  nlohmann::json presence_state(const std::string& topic) const;
  // The presence this process tracks, per topic, for a process that asks.
  std::vector<PresenceDiff> local_presence(const std::string& node) const;

private:
  struct Entry {
    std::string node;
    std::uint64_t peer = 0;  // 0 for entries of other processes
    nlohmann::json meta;     // includes phx_ref
  };
  struct Topic {
    std::unordered_map<std::uint64_t, Member> members;
    std::map<std::string, std::vector<Entry>> presence;  // key -> entries
    // Built on first use after a change of members; a fan-out to a
    // thousand sockets takes it as it is instead of copying it each time.
    mutable MemberList list;
  };
  PresenceDiff untrack_locked(std::uint64_t peer, const std::string& topic);

  mutable std::mutex mu_;
  std::unordered_map<std::string, Topic> topics_;
  std::unordered_map<std::uint64_t, std::map<std::string, bool>> by_peer_;
  mutable MemberList change_list_;
};

}  // namespace orv::realtime
