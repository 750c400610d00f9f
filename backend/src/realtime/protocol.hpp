#pragma once
// Wire frames of the channel protocol. Two serialisations exist: "1.0.0"
// sends every message as a JSON object, "2.0.0" as a JSON array
// [join_ref, ref, topic, event, payload] plus binary frames for user
// broadcasts (kind 3 from the client, kind 4 to the client).

#include "util/crypto.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace orv::realtime {

enum class Vsn { v1, v2 };

// "1.0.0" selects objects; anything else (the client's default "2.0.0") arrays.
Vsn parse_vsn(std::string_view value);

struct Frame {
  nlohmann::json join_ref;  // string or null, echoed as received
  nlohmann::json ref;
  std::string topic;
  std::string event;
  nlohmann::json payload;
  // A user broadcast whose payload the client sent as raw bytes (binary
  // frame, binary encoding): payload then holds {type, event} only.
  std::optional<std::string> binary_payload;
};

// Decodes a text frame in either serialisation; nothing when malformed.
std::optional<Frame> decode_text(std::string_view text);
// Decodes a binary user-broadcast push (kind 3); nothing when malformed.
std::optional<Frame> decode_binary(std::string_view bytes);

// Encodes a text frame in the given serialisation.
std::string encode_text(Vsn vsn, const nlohmann::json& join_ref, const nlohmann::json& ref,
                        std::string_view topic, std::string_view event,
                        const nlohmann::json& payload);
// The same, with the payload already serialised as JSON text.
std::string encode_text_raw(Vsn vsn, const nlohmann::json& join_ref, const nlohmann::json& ref,
                            std::string_view topic, std::string_view event,
                            std::string_view payload_json);

// A user broadcast to the client as a binary frame (kind 4). `json_payload`
// says whether `payload` is JSON text or raw bytes; `meta` is JSON text or empty.
// Nothing when a field exceeds the frame's one-byte length fields.
std::optional<std::string> encode_binary_broadcast(std::string_view topic, std::string_view event,
                                                   std::string_view meta, bool json_payload,
                                                   std::string_view payload);

// Base64 (standard alphabet, padded) and its inverse; the inverse also
// reads the URL-safe alphabet without padding, as in JWTs.
using orv::util::base64_encode;
std::optional<std::string> base64_decode(std::string_view text);

// JSON text of a value, never throwing on invalid UTF-8.
std::string dump(const nlohmann::json& value);

}  // namespace orv::realtime
