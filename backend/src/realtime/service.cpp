// The realtime service: accepts websocket sessions, keeps the channel
// registry, fans out broadcasts, presence and row changes, and relays them
// to the other backend processes of the same database over LISTEN/NOTIFY.

#include "realtime/service.hpp"
#include "util/json_input.hpp"

#include "auth/jwt.hpp"
#include "error/codes.hpp"
#include "realtime/database.hpp"
#include "realtime/hub.hpp"
#include "realtime/registry.hpp"
#include "realtime/session.hpp"

#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <spdlog/spdlog.h>

#include <atomic>
#include <future>
#include <chrono>
#include <map>
#include <random>
#include <set>
#include <unordered_map>

namespace orv::realtime {

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using nlohmann::json;
using clock = std::chrono::steady_clock;

constexpr auto kAliveEvery = std::chrono::seconds(5);
constexpr auto kNodeGone = std::chrono::seconds(16);

std::string random_hex(std::size_t n) {
  std::random_device rd;
  std::string out;
  static constexpr char kHex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < n; ++i) out += kHex[rd() % 16];
  return out;
}

std::string url_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else if (s[i] == '+') {
      out += ' ';
    } else {
      out += s[i];
    }
  }
  return out;
}

std::map<std::string, std::string> query_params(std::string_view target) {
  std::map<std::string, std::string> out;
  auto q = target.find('?');
  if (q == std::string_view::npos) return out;
  auto rest = target.substr(q + 1);
  while (!rest.empty()) {
    auto amp = rest.find('&');
    auto part = rest.substr(0, amp);
    auto eq = part.find('=');
    try {
      if (eq != std::string_view::npos)
        out[url_decode(part.substr(0, eq))] = url_decode(part.substr(eq + 1));
      else
        out[url_decode(part)] = "";
    } catch (...) {
    }
    if (amp == std::string_view::npos) break;
    rest = rest.substr(amp + 1);
  }
  return out;
}

// Frames built once per fan-out, in the serialisations receivers need.
class Lazy {
public:
  Lazy(std::string topic, std::string event, std::string payload_json)
      : topic_(std::move(topic)), event_(std::move(event)), payload_(std::move(payload_json)) {}
  std::shared_ptr<const std::string> get(Vsn v) {
    auto& slot = v == Vsn::v2 ? v2_ : v1_;
    if (!slot)
      slot = std::make_shared<const std::string>(
          encode_text_raw(v, nullptr, nullptr, topic_, event_, payload_));
    return slot;
  }

private:
  std::string topic_, event_, payload_;
  std::shared_ptr<const std::string> v1_, v2_;
};

class ServiceImpl final : public Service, public Hub, public std::enable_shared_from_this<ServiceImpl> {
public:
  ServiceImpl(net::io_context& ioc, Config cfg)
      : ioc_(ioc),
        cfg_(std::move(cfg)),
        node_(random_hex(16)),
        limits_(ClientLimits::create(cfg_.limits)),
        db_(cfg_.conninfo,
            [this](const std::string& channel, const std::string& payload, Queries& q) {
              on_notify(channel, payload, q);
            },
            [this](Queries&) { on_tick(); }) {}

  void start() {
    db_.start();
    db_.publish(json{{"k", "hello"}, {"n", node_}}.dump());
  }

  // ---- Service ------------------------------------------------------------

  void accept(beast::tcp_stream stream, http::request<http::string_body> req) override {
    auto params = query_params(std::string_view(req.target().data(), req.target().size()));
    std::string apikey = params.count("apikey") ? params["apikey"] : std::string();
    if (apikey.empty()) {
      auto h = req.find("apikey");
      if (h != req.end()) apikey = std::string(h->value());
    }
    std::string err;
    if (stopped_ || !auth::verify_jwt(apikey, cfg_.jwt_secret, &err)) {
      refuse(std::move(stream), req, stopped_ ? "service stopping" : "invalid or missing apikey");
      return;
    }
    beast::error_code ec;
    auto remote = stream.socket().remote_endpoint(ec);
    if (ec) return;
    // Sockets are counted per address before anything is read from them.
    ClientLimits::Slot slot = limits_->admit(address_key(remote.address()));
    if (!slot) {
      refuse(std::move(stream), req, "too many connections from this address",
             http::status::too_many_requests);
      return;
    }
    // Each session runs on its own strand whatever threads run the context.
    tcp::socket raw = stream.release_socket();
    auto protocol = raw.local_endpoint(ec).protocol();
    if (ec) return;
    tcp::socket mine(net::make_strand(ioc_));
    mine.assign(protocol, raw.release(ec), ec);
    if (ec) return;
    mine.set_option(tcp::no_delay(true), ec);
    auto session = std::make_shared<Session>(beast::tcp_stream(std::move(mine)), *this,
                                             parse_vsn(params["vsn"]), apikey, ++next_id_,
                                             std::move(slot), limits_->share(),
                                             cfg_.limits.max_message_bytes);
    {
      std::lock_guard lock(sessions_mu_);
      sessions_[session->id()] = session;
    }
    session->run(std::move(req));
  }

  void stop() override {
    if (stopped_.exchange(true)) return;
    db_.publish(json{{"k", "bye"}, {"n", node_}}.dump());
    std::vector<std::shared_ptr<Session>> all;
    {
      std::lock_guard lock(sessions_mu_);
      for (auto& [_, w] : sessions_)
        if (auto s = w.lock()) all.push_back(s);
    }
    for (auto& s : all) s->close();
    db_.stop();
  }

  ~ServiceImpl() override {
    if (!stopped_.exchange(true)) db_.publish(json{{"k", "bye"}, {"n", node_}}.dump());
    db_.stop();
  }

  // ---- Hub ----------------------------------------------------------------

  http::response<http::string_body> broadcast_http(const http::request<http::string_body>& req) override {
    try {
      return broadcast_http_unchecked(req);
    } catch (const std::exception&) {
      http::response<http::string_body> res(static_cast<http::status>(status_of("400")), req.version());
      res.set(http::field::content_type, "application/json");
      res.body() = R"({"message":"malformed request","code":"400","details":null,"hint":null})";
      res.prepare_payload();
      return res;
    }
  }

  http::response<http::string_body> broadcast_http_unchecked(const http::request<http::string_body>& req) {
    auto answer = [&](http::status status, const json& body) {
      http::response<http::string_body> res(status, req.version());
      res.set(http::field::content_type, "application/json");
      res.body() = dump(body);
      res.prepare_payload();
      return res;
    };
    // `code` is the status as text; the table of error codes gives the status.
    auto error = [&](std::string_view code, const std::string& message) {
      return answer(static_cast<http::status>(status_of(code)),
                    {{"message", message}, {"code", std::string(code)}, {"details", nullptr}, {"hint", nullptr}});
    };
    if (req.method() != http::verb::post) return error("405", "use POST");

    std::string token;
    if (auto h = req.find(http::field::authorization); h != req.end()) {
      std::string v(h->value());
      if (v.rfind("Bearer ", 0) == 0) token = v.substr(7);
    }
    if (token.empty())
      if (auto h = req.find("apikey"); h != req.end()) token = std::string(h->value());
    std::string err;
    auto claims = auth::verify_jwt(token, cfg_.jwt_secret, &err);
    if (!claims) return error("401", token_error(token, err));
    Identity who;
    if (auto s = claims->find("sub"); s != claims->end() && s->is_string()) who.user_id = lower(s->get<std::string>());
    who.jwt_role = claims->value("role", std::string("anon"));
    auto done = std::make_shared<std::promise<Identity>>();
    auto future = done->get_future();
    resolve(who, [done](Identity resolved, std::shared_ptr<const Caches::Tables>) { done->set_value(std::move(resolved)); });
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
      return error("503", "database unavailable");
    who = future.get();

    // Either {messages: [{topic, event, payload}]} or one message in the path.
    struct Message {
      std::string name, event;
      json payload;
      std::optional<std::string> binary;
    };
    std::vector<Message> messages;
    std::string path(req.target().substr(0, req.target().find('?')));
    constexpr std::string_view base = "/realtime/v1/api/broadcast";
    if (path.size() > base.size() + 1) {
      auto rest = path.substr(base.size() + 1);
      auto at = rest.find("/events/");
      if (at == std::string::npos) return error("404", "unknown path");
      Message m{url_decode(rest.substr(0, at)), url_decode(rest.substr(at + 8)), json(), std::nullopt};
      auto type = req[http::field::content_type];
      if (type.find("application/json") != beast::string_view::npos) {
        m.payload = orv::util::parse_json(req.body());
        if (m.payload.is_discarded()) return error("400", "body is not JSON");
      } else {
        m.binary = req.body();
      }
      messages.push_back(std::move(m));
    } else {
      json body = orv::util::parse_json(req.body());
      if (!body.is_object() || !body.contains("messages") || !body["messages"].is_array())
        return error("400", "expected {messages: [...]}");
      for (auto& m : body["messages"]) {
        if (!m.is_object() || !m.value("topic", json()).is_string() || !m.value("event", json()).is_string())
          return error("400", "each message needs topic and event");
        std::string name = m["topic"].get<std::string>();
        if (name.rfind("realtime:", 0) == 0) name = name.substr(9);
        messages.push_back({name, m["event"].get<std::string>(), m.value("payload", json::object()), std::nullopt});
      }
    }
    for (auto& m : messages) {
      Decision d = may_join(who, m.name);
      if (d.allowed) d = may_send(who, m.name, m.event);
      if (!d.allowed) return error("403", d.reason);
    }
    Subscription sender;
    sender.identity = who;
    for (auto& m : messages) {
      sender.topic = "realtime:" + m.name;
      sender.name = m.name;
      broadcast(0, sender, m.event, m.payload, m.binary ? &*m.binary : nullptr);
    }
    return answer(http::status::accepted, json::object());
  }

  const std::string& jwt_secret() const override { return cfg_.jwt_secret; }

  void resolve(Identity who, Resolved done) override {
    who.generation = db_.caches().generation();
    if (auto cached = db_.caches().identity(who.user_id, true); cached && !who.user_id.empty()) {
      if (auto tables = db_.caches().tables(true)) {
        who.role = cached->role;
        who.owner_id = cached->owner_id;
        who.branch_id = cached->branch_id;
        return done(std::move(who), tables);
      }
    }
    db_.post([who = std::move(who), done = std::move(done)](Queries& q) mutable {
      auto tables = q.tables();
      q.resolve({&who});
      done(std::move(who), tables);
    });
  }

  std::shared_ptr<const Subscription> find(std::uint64_t peer, const std::string& topic) override {
    return registry_.find(peer, topic);
  }

  void joined(const std::shared_ptr<Peer>& peer, std::shared_ptr<const Subscription> sub) override {
    registry_.join(peer, sub);
    // A branch changed hands between looking up this identity and now: the
    // sweep that closes channels may have run before this one was listed,
    // so the join is checked again against a fresh identity.
    if (!sub->identity.user_id.empty() && sub->identity.generation != db_.caches().generation())
      db_.post([this, peer, sub](Queries& q) {
        Identity fresh;
        fresh.user_id = sub->identity.user_id;
        fresh.jwt_role = sub->identity.jwt_role;
        q.resolve({&fresh});
        Decision d = may_join(fresh, sub->name);
        if (!d.allowed && registry_.find(peer->id(), sub->topic) == sub) peer->revoke(sub->topic, d.reason);
      });
  }

  void left(std::uint64_t peer, const std::string& topic) override {
    for (auto& d : registry_.leave(peer, topic)) presence_out(d, true);
  }

  void closed(std::uint64_t peer) override {
    for (auto& d : registry_.leave_all(peer)) presence_out(d, true);
    std::lock_guard lock(sessions_mu_);
    sessions_.erase(peer);
  }

  void broadcast(std::uint64_t sender, const Subscription& sub, const std::string& event,
                 const json& payload, const std::string* binary) override {
    json meta = {{"user_id", sub.identity.user_id}, {"role", sub.identity.stamp_role()}};
    fan_out(sub.topic, event, payload, binary, meta, sender);
    if (remote_nodes()) {
      json m = {{"k", "b"}, {"n", node_}, {"t", sub.topic}, {"e", event}, {"m", meta}};
      if (binary) m["x"] = base64_encode(*binary);
      else m["p"] = payload;
      db_.publish(dump(m));
    }
  }

  void track(std::uint64_t peer, const Subscription& sub, json meta) override {
    auto ref = random_hex(20);
    presence_out(registry_.track(node_, peer, sub, std::move(meta), ref), true);
  }

  void untrack(std::uint64_t peer, const std::string& topic) override {
    presence_out(registry_.untrack(peer, topic), true);
  }

  json presence_state(const std::string& topic) override { return registry_.presence_state(topic); }

private:
  void refuse(beast::tcp_stream stream, const http::request<http::string_body>& req,
              const std::string& why, http::status status = http::status::forbidden) {
    auto s = std::make_shared<beast::tcp_stream>(std::move(stream));
    auto res = std::make_shared<http::response<http::string_body>>(status, req.version());
    res->set(http::field::content_type, "application/json");
    res->body() = json{{"message", why}}.dump();
    res->keep_alive(false);
    res->prepare_payload();
    http::async_write(*s, *res, [s, res](beast::error_code, std::size_t) {
      beast::error_code ec;
      s->socket().shutdown(tcp::socket::shutdown_send, ec);
    });
  }

  // ---- fan-out ------------------------------------------------------------

  void fan_out(const std::string& topic, const std::string& event, const json& payload,
               const std::string* binary, const json& meta, std::uint64_t sender) {
    auto members = registry_.members(topic);
    if (members.empty()) return;
    std::optional<Lazy> text;
    std::shared_ptr<const std::string> bin;
    if (binary) {
      auto frame = encode_binary_broadcast(topic, event, dump(meta), false, *binary);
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

  void presence_out(const PresenceDiff& diff, bool local) {
    if (diff.empty()) return;
    auto members = registry_.members(diff.topic);
    if (!members.empty()) {
      Lazy frame(diff.topic, "presence_diff", dump(json{{"joins", diff.joins}, {"leaves", diff.leaves}}));
      for (auto& m : members) m.peer->deliver(frame.get(m.peer->vsn()), false);
    }
    if (local && remote_nodes())
      db_.publish(dump(json{{"k", "p"}, {"n", node_}, {"t", diff.topic}, {"j", diff.joins}, {"l", diff.leaves}}));
  }

  // ---- other processes ----------------------------------------------------

  bool remote_nodes() {
    std::lock_guard lock(nodes_mu_);
    return !nodes_.empty();
  }

  void on_tick() {
    auto now = clock::now();
    if (now - last_alive_ >= kAliveEvery) {
      last_alive_ = now;
      db_.publish(json{{"k", "alive"}, {"n", node_}}.dump());
    }
    std::vector<std::string> gone;
    {
      std::lock_guard lock(nodes_mu_);
      for (auto it = nodes_.begin(); it != nodes_.end();) {
        if (now - it->second > kNodeGone) {
          gone.push_back(it->first);
          it = nodes_.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (auto& n : gone)
      for (auto& d : registry_.drop_node(n)) presence_out(d, false);
  }

  void on_notify(const std::string& channel, const std::string& payload, Queries& q) {
    json doc = orv::util::parse_json(payload);
    if (!doc.is_object()) return;
    if (auto s = doc.find("spill"); s != doc.end() && s->is_number_integer()) {
      auto body = q.spilled(s->get<long long>());
      if (!body) return;
      doc = orv::util::parse_json(*body);
      if (!doc.is_object()) return;
    }
    if (channel == kChangeChannel) return on_change(doc, q);
    if (channel == kMessageChannel) return on_message(doc);
  }

  void on_message(const json& m) {
    std::string kind = m.value("k", std::string());
    std::string node = m.value("n", std::string());
    if (node.empty() || node == node_) return;
    bool is_new = false;
    {
      std::lock_guard lock(nodes_mu_);
      if (kind == "bye") {
        nodes_.erase(node);
      } else {
        is_new = nodes_.find(node) == nodes_.end();
        nodes_[node] = clock::now();
      }
    }
    if (kind == "bye") {
      for (auto& d : registry_.drop_node(node)) presence_out(d, false);
      return;
    }
    if (kind == "hello" || is_new) {
      // A process that has just appeared (or come back after we gave it up)
      // learns who is here already; one we did not know is asked to say
      // who is there, since it may have dropped our presence meanwhile.
      for (auto& d : registry_.local_presence(node_))
        db_.publish(dump(json{{"k", "p"}, {"n", node_}, {"t", d.topic}, {"j", d.joins}, {"l", json::object()}}));
      db_.publish(json{{"k", kind == "hello" ? "alive" : "hello"}, {"n", node_}}.dump());
    }
    if (kind == "b") {
      std::string topic = m.value("t", std::string()), event = m.value("e", std::string());
      json meta = m.value("m", json::object());
      if (auto x = m.find("x"); x != m.end() && x->is_string()) {
        auto bytes = base64_decode(x->get<std::string>());
        if (bytes) fan_out(topic, event, json(), &*bytes, meta, 0);
      } else {
        fan_out(topic, event, m.value("p", json::object()), nullptr, meta, 0);
      }
    } else if (kind == "p") {
      auto diff = registry_.apply_remote(node, m.value("t", std::string()), m.value("j", json::object()),
                                         m.value("l", json::object()));
      presence_out(diff, false);
    }
  }

  // ---- row changes --------------------------------------------------------

  void on_change(const json& doc, Queries& q) {
    std::string schema = doc.value("s", std::string());
    std::string table = doc.value("t", std::string());
    std::string op = doc.value("op", std::string());
    static const json kEmpty = json::object();
    auto rec = doc.find("rec");
    auto old = doc.find("old");
    const json& row = op == "DELETE" ? (old != doc.end() ? *old : kEmpty)
                                     : (rec != doc.end() ? *rec : kEmpty);
    if (schema == "public" && table == "branches") {
      // Who manages which branch just changed: every cached identity is
      // out of date, and those of users with a joined channel are read
      // again now, before this change and the ones after it are decided.
      // Only they are read here: the cache also holds everyone seen
      // earlier, and reading them all on this thread would only hold up
      // the feed; the others are read again when next looked up.
      db_.caches().expire_identities();
      auto members = registry_.all_members();
      std::unordered_map<std::string, Identity> fresh;
      for (auto& m : members)
        if (!m.sub->identity.user_id.empty()) fresh[m.sub->identity.user_id].user_id = m.sub->identity.user_id;
      std::vector<Identity*> ptrs;
      for (auto& [_, f] : fresh) ptrs.push_back(&f);
      q.resolve(ptrs);
      // Channels joined under rights that are gone now are closed.
      for (auto& m : members) {
        auto it = fresh.find(m.sub->identity.user_id);
        if (it == fresh.end()) continue;
        Decision d = may_join(it->second, m.sub->name);
        if (!d.allowed) m.peer->revoke(m.sub->topic, d.reason);
      }
    }

    struct Target {
      Member m;
      std::vector<std::uint64_t> ids;
    };
    std::vector<Target> targets;
    for (auto& m : registry_.change_members()) {
      std::vector<std::uint64_t> ids;
      for (const auto& b : m.sub->config.changes)
        if (b.matches(schema, table, op, row)) ids.push_back(b.id);
      if (ids.empty()) continue;
      std::sort(ids.begin(), ids.end());
      ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
      targets.push_back({m, std::move(ids)});
    }
    if (targets.empty()) return;

    // One decision per user, from cached identities; the database is asked
    // only for classes whose rule lives in SQL.
    std::unordered_map<std::string, Identity> users;
    for (auto& t : targets)
      if (!t.m.sub->identity.user_id.empty()) users.emplace(t.m.sub->identity.user_id, t.m.sub->identity);
    std::vector<Identity*> ptrs;
    for (auto& [_, who] : users) ptrs.push_back(&who);
    // Cached identities and registry serve the change at once; what is
    // past its time is reloaded by the worker, off this path.
    std::vector<std::string> stale;
    q.resolve(ptrs, &stale);
    auto tables = q.tables(true);
    bool tables_stale = !db_.caches().tables(true);
    if ((!stale.empty() || tables_stale) && !refresh_posted_.exchange(true)) {
      db_.post([this, stale = std::move(stale)](Queries& w) {
        refresh_posted_ = false;
        w.tables();
        std::vector<Identity> ids(stale.size());
        std::vector<Identity*> ptrs;
        for (std::size_t i = 0; i < stale.size(); ++i) {
          ids[i].user_id = stale[i];
          ptrs.push_back(&ids[i]);
        }
        w.resolve(ptrs);
      });
    }
    const TableRule* rule = nullptr;
    if (schema == "public")
      if (auto c = tables->rules.find(table); c != tables->rules.end()) rule = &c->second;

    std::unordered_map<std::string, bool> verdicts;
    std::vector<std::string> ask;
    for (auto& [uid, who] : users) {
      switch (may_read(who, rule, row)) {
        case Verdict::yes: verdicts[uid] = true; break;
        case Verdict::no: verdicts[uid] = false; break;
        case Verdict::ask_database: ask.push_back(uid); break;
      }
    }
    if (!ask.empty())
      for (auto& [uid, ok] : q.can_read(table, dump(row), ask)) verdicts[uid] = ok;

    json data = {{"schema", schema},   {"table", table},
                 {"commit_timestamp", doc.value("ts", json())},
                 {"type", op},         {"columns", json::array()},
                 {"errors", nullptr}};
    if (op == "INSERT" || op == "UPDATE") data["record"] = rec != doc.end() ? *rec : kEmpty;
    if (op == "UPDATE" || op == "DELETE") data["old_record"] = old != doc.end() ? *old : kEmpty;
    std::string data_json = dump(data);

    std::map<std::pair<std::string, std::vector<std::uint64_t>>, Lazy> frames;
    for (auto& t : targets) {
      const Identity& sub_id = t.m.sub->identity;
      bool visible = sub_id.user_id.empty() ? sub_id.service() : verdicts[sub_id.user_id];
      if (!visible) continue;
      auto key = std::make_pair(t.m.sub->topic, t.ids);
      auto it = frames.find(key);
      if (it == frames.end()) {
        std::string payload = "{\"ids\":" + json(t.ids).dump() + ",\"data\":" + data_json + "}";
        it = frames.emplace(key, Lazy(t.m.sub->topic, "postgres_changes", std::move(payload))).first;
      }
      t.m.peer->deliver(it->second.get(t.m.peer->vsn()), false);
    }
  }

  net::io_context& ioc_;
  Config cfg_;
  std::string node_;
  std::shared_ptr<ClientLimits> limits_;
  Registry registry_;
  Database db_;
  std::atomic<bool> stopped_{false};
  std::atomic<bool> refresh_posted_{false};
  std::atomic<std::uint64_t> next_id_{0};
  std::mutex sessions_mu_;
  std::unordered_map<std::uint64_t, std::weak_ptr<Session>> sessions_;
  std::mutex nodes_mu_;
  std::unordered_map<std::string, clock::time_point> nodes_;
  clock::time_point last_alive_ = clock::now();
};

}  // namespace

http::response<http::string_body> Service::broadcast_http(const http::request<http::string_body>& req) {
  http::response<http::string_body> res(http::status::not_found, req.version());
  res.prepare_payload();
  return res;
}

std::shared_ptr<Service> Service::create(boost::asio::io_context& ioc, Config cfg) {
  auto s = std::make_shared<ServiceImpl>(ioc, std::move(cfg));
  s->start();
  return s;
}

}  // namespace orv::realtime
