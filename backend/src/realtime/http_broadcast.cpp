/*
 * Answers a broadcast request sent over plain HTTP. The token is verified and its identity
 * resolved through the hub while the calling thread waits, then the request is parsed into
 * messages, each one is checked against the join and send rules, and only then are they passed to
 * the hub. Each step that fails returns its own JSON error, and an exception anywhere on the way
 * becomes a 400.
 */
#include "realtime/http_broadcast.hpp"

#include "auth/jwt.hpp"
#include "error/codes.hpp"
#include "realtime/tokens.hpp"
#include "realtime/url_query.hpp"
#include "util/json_input.hpp"

#include <chrono>
#include <future>
#include <optional>
#include <variant>
#include <string_view>
#include <vector>

namespace orv::realtime {

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
using nlohmann::json;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

// One message to send: channel name (without "realtime:"), event, and the
// JSON payload or the raw bytes.
struct Message {
  std::string name, event;
  json payload;
  std::optional<std::string> binary;
};

Response answer(const Request& req, http::status status, const json& body) {
  Response res(status, req.version());
  res.set(http::field::content_type, "application/json");
  res.body() = dump(body);
  res.prepare_payload();
  return res;
}

// `code` is the status as text; the table of error codes gives the status.
Response error(const Request& req, std::string_view code, const std::string& message) {
  return answer(req, static_cast<http::status>(status_of(code)),
                {{"message", message}, {"code", std::string(code)}, {"details", nullptr}, {"hint", nullptr}});
}

// The Authorization header wins; apikey is read only when that gave no token. The match on "Bearer
// " is case-sensitive, and an empty result is left for the token check to refuse.
std::string bearer_token(const Request& req) {
  std::string token;
  if (auto h = req.find(http::field::authorization); h != req.end()) {
    std::string v(h->value());
    if (v.rfind("Bearer ", 0) == 0) token = v.substr(7);
  }
  if (token.empty())
    if (auto h = req.find("apikey"); h != req.end()) token = std::string(h->value());
  return token;
}

// Either {messages: [{topic, event, payload}]} or one message in the path;
// the answer to give instead when the request is neither.
std::variant<std::vector<Message>, Response> read_messages(const Request& req) {
  std::vector<Message> messages;
  std::string path(req.target().substr(0, req.target().find('?')));
  constexpr std::string_view base = "/realtime/v1/api/broadcast";
  // A bare trailing slash after the base path still counts as the list form, because there must be
  // at least one character beyond it.
  if (path.size() > base.size() + 1) {
    auto rest = path.substr(base.size() + 1);
    // Split before decoding, so an encoded slash in the channel name cannot be taken for the
    // separator. For "room/events/ping" the match is at 4, the name is "room" and the event starts
    // at 4 + 8 = 12.
    auto at = rest.find("/events/");
    if (at == std::string::npos) return error(req, "404", "unknown path");
    Message m{url_decode(rest.substr(0, at)), url_decode(rest.substr(at + 8)), json(), std::nullopt};
    auto type = req[http::field::content_type];
    if (type.find("application/json") != beast::string_view::npos) {
      m.payload = orv::util::parse_json(req.body());
      if (m.payload.is_discarded()) return error(req, "400", "body is not JSON");
    } else {
      // Any content type other than JSON is kept as raw bytes, without parsing.
      m.binary = req.body();
    }
    messages.push_back(std::move(m));
    return messages;
  }
  json body = orv::util::parse_json(req.body());
  if (!body.is_object() || !body.contains("messages") || !body["messages"].is_array())
    return error(req, "400", "expected {messages: [...]}");
  for (auto& m : body["messages"]) {
    // The null default makes a missing field fail the same string test as one of the wrong type.
    if (!m.is_object() || !m.value("topic", json()).is_string() || !m.value("event", json()).is_string())
      return error(req, "400", "each message needs topic and event");
    std::string name = m["topic"].get<std::string>();
    // The prefix is 9 characters, so "realtime:room" and "room" name the same channel.
    if (name.rfind("realtime:", 0) == 0) name = name.substr(9);
    messages.push_back({name, m["event"].get<std::string>(), m.value("payload", json::object()), std::nullopt});
  }
  return messages;
}

Response broadcast_unchecked(const Request& req, Hub& hub) {
  if (req.method() != http::verb::post) return error(req, "405", "use POST");

  std::string token = bearer_token(req);
  std::string err;
  auto claims = auth::verify_jwt(token, hub.jwt_secret(), &err);
  if (!claims) return error(req, "401", token_error(token, err));
  // Shared with the callback, which may still run after the wait below has timed out and this
  // function has returned.
  auto done = std::make_shared<std::promise<Identity>>();
  auto future = done->get_future();
  hub.resolve(identity_from(*claims), [done](Identity resolved, std::shared_ptr<const Caches::Tables>) {
    done->set_value(std::move(resolved));
  });
  if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
    return error(req, "503", "database unavailable");
  Identity who = future.get();

  auto read = read_messages(req);
  if (auto* refused = std::get_if<Response>(&read)) return std::move(*refused);
  auto& messages = std::get<std::vector<Message>>(read);
  // All messages are checked before the first is sent, so one refusal means that none of the
  // request goes out.
  for (auto& m : messages) {
    Decision d = may_join(who, m.name);
    if (d.allowed) d = may_send(who, m.name, m.event);
    if (!d.allowed) return error(req, "403", d.reason);
  }
  // There is no socket behind this request, so a temporary subscription carries the identity and
  // the channel, and 0 stands for the sending peer.
  Subscription sender;
  sender.identity = who;
  for (auto& m : messages) {
    sender.topic = "realtime:" + m.name;
    sender.name = m.name;
    hub.broadcast(0, sender, m.event, m.payload, m.binary ? &*m.binary : nullptr);
  }
  return answer(req, http::status::accepted, json::object());
}

}  // namespace

Response broadcast_over_http(const Request& req, Hub& hub) {
  try {
    return broadcast_unchecked(req, hub);
  } catch (const std::exception&) {
    // Built from a fixed literal, so the exception's text does not reach the client.
    Response res(static_cast<http::status>(status_of("400")), req.version());
    res.set(http::field::content_type, "application/json");
    res.body() = R"({"message":"malformed request","code":"400","details":null,"hint":null})";
    res.prepare_payload();
    return res;
  }
}

}  // namespace orv::realtime
