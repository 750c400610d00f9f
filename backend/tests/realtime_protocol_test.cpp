// Frames of the channel protocol in both serialisations, and the binary
// user-broadcast frames, byte for byte as the client library builds them.
#include "realtime/protocol.hpp"

#include <gtest/gtest.h>

using namespace orv::realtime;
using nlohmann::json;

namespace {
// A kind-3 push as the client serializer lays it out.
std::string client_push(const std::string& join_ref, const std::string& ref, const std::string& topic,
                        const std::string& event, const std::string& meta, char encoding,
                        const std::string& body) {
  // A seven-byte header comes first: the kind, five lengths and the encoding. The strings follow
  // in the order of their lengths. The body has no length of its own and runs to the end of the
  // frame. One byte per length means the strings passed here must stay under 256 bytes.
  std::string out;
  out += char(3);
  out += char(join_ref.size());
  out += char(ref.size());
  out += char(topic.size());
  out += char(event.size());
  out += char(meta.size());
  out += encoding;
  out += join_ref + ref + topic + event + meta + body;
  return out;
}
}  // namespace

TEST(RealtimeProtocol, DecodesBothTextSerialisations) {
  struct Case {
    const char* text;
    json join_ref, ref;
    const char* topic;
    const char* event;
    json payload;
  } cases[] = {
      {R"(["1","2","realtime:a","phx_join",{"config":{}}])", "1", "2", "realtime:a", "phx_join", {{"config", json::object()}}},
      {R"([null,"7","phoenix","heartbeat",{}])", nullptr, "7", "phoenix", "heartbeat", json::object()},
      {R"({"topic":"realtime:b","event":"broadcast","payload":{"x":1},"ref":"3","join_ref":"1"})", "1", "3", "realtime:b", "broadcast", {{"x", 1}}},
      {R"([1,2,"t","e",null])", "1", "2", "t", "e", json::object()},
  };
  // The last case shows the normalising: numeric refs 1 and 2 come back as the strings "1" and
  // "2", and a null payload becomes an empty object.
  for (const auto& c : cases) {
    auto f = decode_text(c.text);
    ASSERT_TRUE(f) << c.text;
    EXPECT_EQ(f->join_ref, c.join_ref) << c.text;
    EXPECT_EQ(f->ref, c.ref) << c.text;
    EXPECT_EQ(f->topic, c.topic);
    EXPECT_EQ(f->event, c.event);
    EXPECT_EQ(f->payload, c.payload) << c.text;
  }
  // Being valid JSON is not enough: 42 is neither array nor object, a topic may not be the number
  // 3, an object needs its topic, and a join_ref may not be an object.
  for (const char* bad : {"", "[", "[1,2,3]", R"(["1","2",3,"e",{}])", R"({"event":"x"})", "42", R"([{},"2","t","e",{}])"})
    EXPECT_FALSE(decode_text(bad)) << bad;
}

TEST(RealtimeProtocol, DecodesBinaryBroadcastPushes) {
  // The frame's own event name, cursor, moves into the payload, and the decoded frame's event is
  // broadcast. Encoding 1 means the body is parsed as JSON.
  auto f = decode_binary(client_push("1", "5", "realtime:room", "cursor", R"({"k":1})", 1, R"({"x":[1,2]})"));
  ASSERT_TRUE(f);
  EXPECT_EQ(f->join_ref, "1");
  EXPECT_EQ(f->ref, "5");
  EXPECT_EQ(f->topic, "realtime:room");
  EXPECT_EQ(f->event, "broadcast");
  EXPECT_EQ(f->payload, (json{{"type", "broadcast"}, {"event", "cursor"}, {"payload", {{"x", {1, 2}}}}}));
  EXPECT_FALSE(f->binary_payload);

  // The explicit length keeps the leading zero byte, which would otherwise end the string at once.
  // Encoding 0 hands the body over unparsed in binary_payload.
  std::string raw("\x00\xff\x10", 3);
  auto b = decode_binary(client_push("", "", "realtime:room", "blob", "", 0, raw));
  ASSERT_TRUE(b);
  // A zero-length join_ref decodes to null, not to an empty string.
  EXPECT_TRUE(b->join_ref.is_null());
  ASSERT_TRUE(b->binary_payload);
  EXPECT_EQ(*b->binary_payload, raw);

  EXPECT_FALSE(decode_binary(client_push("1", "2", "t", "e", "", 1, "{not json")));
  EXPECT_FALSE(decode_binary(client_push("1", "2", "t", "e", "", 7, "{}")));
  // The body is empty, so cutting three bytes removes the event and the last two bytes of the
  // topic. The lengths in the header then promise more than the frame holds.
  auto truncated = client_push("1", "2", "realtime:room", "e", "", 1, "");
  EXPECT_FALSE(decode_binary(truncated.substr(0, truncated.size() - 3)));
  EXPECT_FALSE(decode_binary(std::string("\x04\x01", 2)));
}

TEST(RealtimeProtocol, EncodesFramesForEachVersion) {
  json payload = {{"status", "ok"}, {"response", json::object()}};
  // The text can be compared exactly because nlohmann::json keeps object keys sorted, which puts
  // response before status. The v1 frame is parsed back first, so its key order does not matter.
  EXPECT_EQ(encode_text(Vsn::v2, "1", "2", "realtime:a", "phx_reply", payload),
            R"(["1","2","realtime:a","phx_reply",{"response":{},"status":"ok"}])");
  auto v1 = json::parse(encode_text(Vsn::v1, nullptr, "9", "phoenix", "phx_reply", payload));
  EXPECT_EQ(v1, (json{{"join_ref", nullptr}, {"ref", "9"}, {"topic", "phoenix"}, {"event", "phx_reply"}, {"payload", payload}}));
  EXPECT_EQ(parse_vsn("1.0.0"), Vsn::v1);
  EXPECT_EQ(parse_vsn("2.0.0"), Vsn::v2);
  EXPECT_EQ(parse_vsn(""), Vsn::v2);
  // Invalid UTF-8 in user data never throws.
  EXPECT_NO_THROW(encode_text(Vsn::v2, nullptr, nullptr, "t", "e", json(std::string("\xff\xfe"))));
}

TEST(RealtimeProtocol, EncodesBinaryBroadcastsTheClientDecodes) {
  // The header is the kind 4, the lengths 10, 2 and 15 of topic, event and metadata, and 0 for a
  // body that is not JSON. The four strings make up the 29 bytes after it.
  auto f = encode_binary_broadcast("realtime:r", "ev", R"({"user_id":"u"})", false, std::string("\x01\x02", 2));
  ASSERT_TRUE(f);
  const std::string& s = *f;
  ASSERT_GE(s.size(), 5u);
  EXPECT_EQ(s[0], 4);
  EXPECT_EQ(s[1], 10);
  EXPECT_EQ(s[2], 2);
  EXPECT_EQ(s[3], 15);
  EXPECT_EQ(s[4], 0);
  EXPECT_EQ(s.substr(5), std::string("realtime:rev{\"user_id\":\"u\"}\x01\x02", 29));
  // A topic of 256 bytes does not fit the one-byte length, so there is no frame rather than one
  // with a wrapped length.
  EXPECT_FALSE(encode_binary_broadcast(std::string(256, 't'), "e", "", true, "{}"));
}

TEST(RealtimeProtocol, Base64RoundTripsAndReadsUrlSafeTokens) {
  // Lengths zero to four cover input that needs no padding, one padding character and two.
  for (std::string s : {std::string(), std::string("a"), std::string("ab"), std::string("abc"),
                        std::string("\x00\xff\xfe\x01", 4)}) {
    auto back = base64_decode(base64_encode(s));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, s);
  }
  // The last six bits of "ab?" are all ones, the value 63, which is written as a slash in the
  // standard alphabet and an underscore in the URL one.
  EXPECT_EQ(base64_encode("ab?"), "YWI/");
  EXPECT_EQ(*base64_decode("YWI_"), "ab?");  // URL alphabet, no padding
  EXPECT_FALSE(base64_decode("a*b"));
}
