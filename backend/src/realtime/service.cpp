// The realtime service puts its parts together: sockets (sockets.*,
// session.*), the channel registry (registry.*), delivery (fanout.*), row
// changes from the database (changes.*), the other backend processes
// (cluster.*) and the HTTP broadcast (http_broadcast.*). It is the Hub the
// sessions talk to; each of its steps hands the work to the part that does it.

#include "realtime/service.hpp"

#include "auth/session_check.hpp"

#include "realtime/announcements.hpp"
#include "realtime/changes.hpp"
#include "realtime/cluster.hpp"
#include "realtime/database.hpp"
#include "realtime/fanout.hpp"
#include "realtime/http_broadcast.hpp"
#include "realtime/hub.hpp"
#include "realtime/registry.hpp"
#include "realtime/sockets.hpp"
#include "util/crypto.hpp"
#include "util/json_input.hpp"

#include <atomic>

namespace orv::realtime {

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using nlohmann::json;

class ServiceImpl final : public Service, public Hub {
public:
  ServiceImpl(net::io_context& ioc, Config cfg)
      : cfg_(std::move(cfg)),
        sockets_(ioc, cfg_.limits),
        db_(cfg_.conninfo,
            [this](const std::string& channel, const std::string& payload, Queries& q) {
              on_notify(channel, payload, q);
            },
            [this](Queries&) { cluster_.on_tick(); }),
        announcements_(registry_, db_),
        cluster_(registry_, db_, announcements_),
        changes_(registry_, db_) {}

  void start() {
    db_.start();
    cluster_.hello();
  }

  // ---- Service ------------------------------------------------------------

  void accept(beast::tcp_stream stream, http::request<http::string_body> req) override {
    sockets_.accept(std::move(stream), std::move(req), *this);
  }

  void stop() override {
    if (stopped_.exchange(true)) return;
    cluster_.bye();
    sockets_.close_all();
    db_.stop();
  }

  ~ServiceImpl() override {
    if (!stopped_.exchange(true)) cluster_.bye();
    db_.stop();
  }

  http::response<http::string_body> broadcast_http(const http::request<http::string_body>& req) override {
    return broadcast_over_http(req, *this);
  }

  // ---- Hub ----------------------------------------------------------------

  const std::string& jwt_secret() const override { return cfg_.jwt_secret; }

  void resolve(Identity who, Resolved done) override {
    who.generation = db_.caches().generation();
    // A token names its session; a closed one is refused at every join and
    // token refresh. The answer is remembered briefly, as for REST.
    std::optional<bool> session_open;
    if (!who.session_id.empty()) session_open = sessions_.remembered(who.session_id);
    if (who.session_id.empty() || session_open) {
      who.session_closed = session_open && !*session_open;
      if (auto cached = db_.caches().identity(who.user_id, true); cached && !who.user_id.empty()) {
        if (auto tables = db_.caches().tables(true)) {
          who.role = cached->role;
          who.owner_id = cached->owner_id;
          who.branch_id = cached->branch_id;
          return done(std::move(who), tables);
        }
      }
    }
    db_.post([this, who = std::move(who), done = std::move(done)](Queries& q) mutable {
      auto tables = q.tables();
      q.resolve({&who});
      if (!who.session_id.empty() && !who.session_closed) {
        auto known = sessions_.remembered(who.session_id);
        bool open = known ? *known : q.session_open(who.session_id);
        if (!known) sessions_.remember(who.session_id, open);
        who.session_closed = !open;
      }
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
    for (auto& d : registry_.leave(peer, topic)) presence_changed(d);
  }

  void closed(std::uint64_t peer) override {
    for (auto& d : registry_.leave_all(peer)) presence_changed(d);
    sockets_.forget(peer);
  }

  void broadcast(std::uint64_t sender, const Subscription& sub, const std::string& event,
                 const json& payload, const std::string* binary) override {
    json meta = {{"user_id", sub.identity.user_id}, {"role", sub.identity.stamp_role()}};
    if (is_announcement(event)) {
      // Raw bytes cannot be read for the row they report: not relayed.
      if (binary) return;
      announcements_.from_local(sub.topic, event, payload, meta, sender, sub.identity,
                                [this, topic = sub.topic, event, meta, payload](const json& announced) {
                                  cluster_.publish_announcement(topic, event, meta, payload, announced);
                                });
      return;
    }
    deliver_broadcast(*registry_.members(sub.topic), sub.topic, event, payload, binary, meta, sender);
    cluster_.publish_broadcast(sub.topic, event, meta, payload, binary);
  }

  void track(std::uint64_t peer, const Subscription& sub, json meta) override {
    presence_changed(registry_.track(cluster_.node(), peer, sub, std::move(meta), orv::util::random_hex(10)));
  }

  void untrack(std::uint64_t peer, const std::string& topic) override {
    presence_changed(registry_.untrack(peer, topic));
  }

  json presence_state(const std::string& topic) override { return registry_.presence_state(topic); }

private:
  // Presence of this process's sockets changed: its members hear it here,
  // the other processes through the cluster.
  void presence_changed(const PresenceDiff& diff) {
    if (diff.empty()) return;
    deliver_presence(*registry_.members(diff.topic), diff);
    cluster_.publish_presence(diff);
  }

  // Runs on the database's listening thread. Large notices were spilled
  // to a table and arrive as its row id.
  void on_notify(const std::string& channel, const std::string& payload, Queries& q) {
    json doc = orv::util::parse_json(payload);
    if (!doc.is_object()) return;
    if (auto s = doc.find("spill"); s != doc.end() && s->is_number_integer()) {
      auto body = q.spilled(s->get<long long>());
      if (!body) return;
      doc = orv::util::parse_json(*body);
      if (!doc.is_object()) return;
    }
    if (channel == kChangeChannel) return changes_.on_change(RowChange::from_notice(doc), q);
    if (channel == kMessageChannel && doc.value("k", std::string()) == "session_end")
      return session_ended(doc.value("s", std::string()));
    if (channel == kMessageChannel) return cluster_.on_message(doc, q);
  }

  // A session was closed (signed out, revoked by a password change or the
  // owner's reset, its user deleted): the channels joined with its tokens
  // close now, not when the token expires, and rejoining with them is refused.
  void session_ended(const std::string& session_id) {
    if (session_id.empty()) return;
    const std::string id = lower(session_id);
    sessions_.remember(id, false);
    for (auto& m : registry_.all_members())
      if (m.sub->identity.session_id == id) m.peer->revoke(m.sub->topic, "JWT session has ended");
  }

  Config cfg_;
  Registry registry_;
  Sockets sockets_;
  Database db_;
  auth::SessionCheck sessions_{auth::kSessionCheckFreshFor, nullptr};
  Announcements announcements_;
  Cluster cluster_;
  ChangeFeed changes_;
  std::atomic<bool> stopped_{false};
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
