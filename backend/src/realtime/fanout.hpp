#pragma once
// Delivery to the members of a channel: a frame is serialised once per
// wire format and the same buffer goes to every receiver's queue.

#include "realtime/protocol.hpp"
#include "realtime/registry.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orv::realtime {

// One frame without refs, built on first use in each serialisation.
class SharedFrame {
public:
  SharedFrame(std::string topic, std::string event, std::string payload_json)
      : topic_(std::move(topic)), event_(std::move(event)), payload_(std::move(payload_json)) {}
  std::shared_ptr<const std::string> get(Vsn v);

private:
  std::string topic_, event_, payload_;
  std::shared_ptr<const std::string> v1_, v2_;
};

// A broadcast with its sender stamp (`meta`). `payload` is the user's JSON,
// or `binary` the raw bytes (sent only to sockets that read binary frames).
// The sending socket (`sender`, 0 for none) hears it only when it asked to.
void deliver_broadcast(const std::vector<Member>& members, const std::string& topic,
                       const std::string& event, const nlohmann::json& payload,
                       const std::string* binary, const nlohmann::json& meta, std::uint64_t sender);

// A presence change, as presence_diff to every member of its topic.
void deliver_presence(const std::vector<Member>& members, const PresenceDiff& diff);

}  // namespace orv::realtime
