/*
 * Turns one broadcast or presence change into wire frames and hands each receiving member's peer a
 * shared pointer to the same buffer. Text frames are built lazily per protocol version, so a
 * channel whose members speak one version costs one serialisation. Binary broadcasts are encoded
 * once up front.
 */
#include "realtime/fanout.hpp"

#include <optional>

namespace orv::realtime {

using nlohmann::json;

// The slots are filled without a lock, so a SharedFrame has to stay with the one thread that
// delivers it.
std::shared_ptr<const std::string> SharedFrame::get(Vsn v) {
  auto& slot = v == Vsn::v2 ? v2_ : v1_;
  if (!slot)
    slot = std::make_shared<const std::string>(
        encode_text_raw(v, nullptr, nullptr, topic_, event_, payload_));
  return slot;
}

void deliver_broadcast(const std::vector<Member>& members, const std::string& topic,
                       const std::string& event, const json& payload, const std::string* binary,
                       const json& meta, std::uint64_t sender) {
  if (members.empty()) return;
  std::optional<SharedFrame> text;
  std::shared_ptr<const std::string> bin;
  if (binary) {
    auto frame = encode_binary_broadcast(topic, event, dump(meta), false, *binary);
    // No frame comes back when topic, event or stamp is over 255 bytes; then nobody receives the
    // broadcast.
    if (!frame) return;
    bin = std::make_shared<const std::string>(std::move(*frame));
  } else {
    json envelope = {{"type", "broadcast"}, {"event", event}, {"payload", payload}, {"meta", meta}};
    text.emplace(topic, "broadcast", dump(envelope));
  }
  for (auto& m : members) {
    if (m.peer->id() == sender && !m.sub->config.broadcast_self) continue;
    if (bin) {
      if (m.peer->vsn() == Vsn::v2) m.peer->deliver(bin, true);
    } else {
      m.peer->deliver(text->get(m.peer->vsn()), false);
    }
  }
}

void deliver_presence(const std::vector<Member>& members, const PresenceDiff& diff) {
  if (diff.empty() || members.empty()) return;
  SharedFrame frame(diff.topic, "presence_diff",
                    dump(json{{"joins", diff.joins}, {"leaves", diff.leaves}}));
  for (auto& m : members) m.peer->deliver(frame.get(m.peer->vsn()), false);
}

}  // namespace orv::realtime
