#pragma once
// What a websocket session asks of the service: identities, membership,
// fan-out. Implemented by the service; sessions know nothing of the
// database or of other processes.

#include "realtime/database.hpp"
#include "realtime/registry.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>

namespace orv::realtime {

class Hub {
public:
  virtual ~Hub() = default;
  virtual const std::string& jwt_secret() const = 0;
  // Fills role, owner and branch of `who`; `done` may run on any thread.
  using Resolved = std::function<void(Identity, std::shared_ptr<const Caches::Tables>)>;
  virtual void resolve(Identity who, Resolved done) = 0;

  virtual std::shared_ptr<const Subscription> find(std::uint64_t peer,
                                                   const std::string& topic) = 0;
  virtual void joined(const std::shared_ptr<Peer>& peer,
                      std::shared_ptr<const Subscription> sub) = 0;
  virtual void left(std::uint64_t peer, const std::string& topic) = 0;
  virtual void closed(std::uint64_t peer) = 0;

  // `payload` is the user's JSON, or `binary` the raw bytes.
  virtual void broadcast(std::uint64_t sender, const Subscription& sub, const std::string& event,
                         const nlohmann::json& payload, const std::string* binary) = 0;
  virtual void track(std::uint64_t peer, const Subscription& sub, nlohmann::json meta) = 0;
  virtual void untrack(std::uint64_t peer, const std::string& topic) = 0;
  virtual nlohmann::json presence_state(const std::string& topic) = 0;
};

}  // namespace orv::realtime
