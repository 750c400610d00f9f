/*
 * Translates between wire frames and Frame values. Text frames come as a five-element array or as
 * an object with named fields, and decoding tells them apart by shape rather than by the socket's
 * version; encoding picks the form from the version. Binary frames carry user broadcasts only,
 * with one layout for pushes from clients and a shorter one without refs for delivery. Decoders
 * return nullopt for malformed input.
 */
#include "realtime/protocol.hpp"
#include "util/json_input.hpp"

namespace orv::realtime {

using nlohmann::json;

namespace {
// The first byte of a binary frame gives its kind: 3 is accepted from clients, 4 is what gets sent
// to them.
constexpr unsigned char kUserBroadcastPush = 3;
constexpr unsigned char kUserBroadcast = 4;
constexpr unsigned char kBinaryEncoding = 0;
constexpr unsigned char kJsonEncoding = 1;

bool is_ref(const json& v) { return v.is_null() || v.is_string() || v.is_number_integer(); }

json normal_ref(const json& v) {
  // Refs travel as strings; a numeric ref is echoed as its text.
  if (v.is_number_integer()) return std::to_string(v.get<long long>());
  return v;
}
}  // namespace

// Everything but exactly "1.0.0", an empty value included, selects the v2 format.
Vsn parse_vsn(std::string_view value) { return value == "1.0.0" ? Vsn::v1 : Vsn::v2; }

// Accepts the standard and the URL-safe alphabet, with or without padding. Six bits are added per
// character and a byte is emitted once eight are there: "TWE=" gives 19, 22, 4 and decodes to
// "Ma", the two bits left over being dropped. Old high bits may shift out of `acc`, as only the
// low ones are read.
std::optional<std::string> base64_decode(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+' || c == '-') return 62;
    if (c == '/' || c == '_') return 63;
    return -1;
  };
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  std::string out;
  unsigned acc = 0;
  int bits = 0;
  for (char c : text) {
    int v = value(c);
    if (v < 0) return std::nullopt;
    acc = (acc << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xff);
    }
  }
  return out;
}

// Invalid UTF-8 is replaced instead of throwing, so text from a client cannot make serialisation
// fail.
std::string dump(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<Frame> decode_text(std::string_view text) {
  json doc = orv::util::parse_json(text);
  if (doc.is_discarded()) return std::nullopt;
  Frame f;
  if (doc.is_array()) {
    if (doc.size() != 5) return std::nullopt;
    if (!is_ref(doc[0]) || !is_ref(doc[1]) || !doc[2].is_string() || !doc[3].is_string())
      return std::nullopt;
    f.join_ref = normal_ref(doc[0]);
    f.ref = normal_ref(doc[1]);
    f.topic = doc[2].get<std::string>();
    f.event = doc[3].get<std::string>();
    f.payload = std::move(doc[4]);
  } else if (doc.is_object()) {
    auto topic = doc.find("topic");
    auto event = doc.find("event");
    if (topic == doc.end() || !topic->is_string() || event == doc.end() || !event->is_string())
      return std::nullopt;
    f.topic = topic->get<std::string>();
    f.event = event->get<std::string>();
    f.join_ref = normal_ref(doc.value("join_ref", json()));
    f.ref = normal_ref(doc.value("ref", json()));
    // Checked after conversion, because normal_ref passes types it does not convert through
    // unchanged, so a boolean or an object is still caught here.
    if (!is_ref(f.join_ref) || !is_ref(f.ref)) return std::nullopt;
    f.payload = doc.value("payload", json::object());
  } else {
    return std::nullopt;
  }
  // A null payload becomes an empty object in both forms.
  if (f.payload.is_null()) f.payload = json::object();
  return f;
}

std::optional<Frame> decode_binary(std::string_view bytes) {
  // Kind, five one-byte lengths and the encoding; the variable parts follow in the order of their
  // lengths, then the body up to the end.
  constexpr std::size_t header = 7;
  if (bytes.size() < header) return std::nullopt;
  auto u = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  if (u(0) != kUserBroadcastPush) return std::nullopt;
  std::size_t join_len = u(1), ref_len = u(2), topic_len = u(3), event_len = u(4), meta_len = u(5);
  unsigned char encoding = u(6);
  if (encoding != kBinaryEncoding && encoding != kJsonEncoding) return std::nullopt;
  std::size_t off = header;
  // One check covers all the take() calls below. With lengths 1, 1, 13, 4 and 0 the body starts at
  // 7 + 19 = 26, and a frame of exactly 26 bytes has an empty body.
  if (bytes.size() < off + join_len + ref_len + topic_len + event_len + meta_len) return std::nullopt;
  auto take = [&](std::size_t n) {
    auto s = bytes.substr(off, n);
    off += n;
    return std::string(s);
  };
  Frame f;
  // Each take() moves `off` forward, so these calls have to stay in wire order.
  std::string join_ref = take(join_len), ref = take(ref_len);
  f.join_ref = join_ref.empty() ? json() : json(join_ref);
  f.ref = ref.empty() ? json() : json(ref);
  f.topic = take(topic_len);
  std::string user_event = take(event_len);
  take(meta_len);  // client metadata is replaced by the server's stamp
  f.event = "broadcast";
  std::string_view body = bytes.substr(off);
  // The same envelope a text broadcast carries, so both kinds read alike; raw bytes stay outside
  // the JSON in binary_payload.
  f.payload = json{{"type", "broadcast"}, {"event", user_event}};
  if (encoding == kJsonEncoding) {
    json p = orv::util::parse_json(body);
    if (p.is_discarded()) return std::nullopt;
    f.payload["payload"] = std::move(p);
  } else {
    f.binary_payload = std::string(body);
  }
  return f;
}

// The payload is pasted in as it is and must already be valid JSON. This lets a caller serialise
// it once and wrap it for both versions.
std::string encode_text_raw(Vsn vsn, const json& join_ref, const json& ref, std::string_view topic,
                            std::string_view event, std::string_view payload_json) {
  std::string out;
  out.reserve(payload_json.size() + topic.size() + event.size() + 64);
  if (vsn == Vsn::v2) {
    out += '[';
    out += dump(join_ref);
    out += ',';
    out += dump(ref);
    out += ',';
    out += dump(json(topic));
    out += ',';
    out += dump(json(event));
    out += ',';
    out += payload_json;
    out += ']';
  } else {
    out += "{\"join_ref\":";
    out += dump(join_ref);
    out += ",\"ref\":";
    out += dump(ref);
    out += ",\"topic\":";
    out += dump(json(topic));
    out += ",\"event\":";
    out += dump(json(event));
    out += ",\"payload\":";
    out += payload_json;
    out += '}';
  }
  return out;
}

std::string encode_text(Vsn vsn, const json& join_ref, const json& ref, std::string_view topic,
                        std::string_view event, const json& payload) {
  return encode_text_raw(vsn, join_ref, ref, topic, event, dump(payload));
}

std::optional<std::string> encode_binary_broadcast(std::string_view topic, std::string_view event,
                                                   std::string_view meta, bool json_payload,
                                                   std::string_view payload) {
  // Each length travels in a single byte, so longer values cannot be represented.
  if (topic.size() > 255 || event.size() > 255 || meta.size() > 255) return std::nullopt;
  std::string out;
  out.reserve(5 + topic.size() + event.size() + meta.size() + payload.size());
  out += static_cast<char>(kUserBroadcast);
  out += static_cast<char>(topic.size());
  out += static_cast<char>(event.size());
  out += static_cast<char>(meta.size());
  out += static_cast<char>(json_payload ? kJsonEncoding : kBinaryEncoding);
  out += topic;
  out += event;
  out += meta;
  out += payload;
  return out;
}

}  // namespace orv::realtime
