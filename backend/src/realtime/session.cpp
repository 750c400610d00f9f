#include "realtime/session.hpp"

#include "auth/jwt.hpp"
#include "realtime/tokens.hpp"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>

#include <chrono>

namespace orv::realtime {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using nlohmann::json;

namespace {

constexpr std::string_view kTopicPrefix = "realtime:";
constexpr std::size_t kMaxPresenceMeta = 4096;
// How long the last frames (the close frame among them) may take to go out
// once the closing handshake is done.
constexpr auto kFinalFlush = std::chrono::seconds(5);

}  // namespace

Session::Session(beast::tcp_stream stream, Hub& hub, Vsn vsn, std::string socket_token,
                 std::uint64_t id, ClientLimits::Slot slot, ClientLimits::Share inbound,
                 std::size_t max_message_bytes, std::shared_ptr<SendRounds> rounds)
    : ws_(std::move(stream)),
      hub_(hub),
      vsn_(vsn),
      socket_token_(std::move(socket_token)),
      id_(id),
      slot_(std::move(slot)),
      inbound_(std::move(inbound)),
      max_message_bytes_(max_message_bytes),
      buffer_(max_message_bytes + kReadPiece),
      rounds_(std::move(rounds)) {
  // The stream lives inside this session and hands it what it writes only
  // while one of its operations (which hold the session) runs.
  ws_.next_layer().attach(
      [this](std::string bytes) {
        return enqueue(std::make_shared<const std::string>(std::move(bytes)), SendQueue::Kind::raw);
      },
      [this] { close_after_queue(); });
}

void Session::run(http::request<http::string_body> req) {
  beast::get_lowest_layer(ws_).expires_never();
  // do_write() tries the socket directly and must never wait on it.
  beast::error_code nb;
  beast::get_lowest_layer(ws_).socket().non_blocking(true, nb);
  ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  // A frame announcing more than this is refused from its header (close
  // 1009) before any of its payload is buffered.
  ws_.read_message_max(max_message_bytes_);
  // Echo the protocol the client's socket library asks for, if any.
  auto protocols = req[http::field::sec_websocket_protocol];
  bool phoenix = protocols.find("phoenix") != beast::string_view::npos;
  ws_.set_option(websocket::stream_base::decorator([phoenix](websocket::response_type& res) {
    res.set(http::field::server, "orvanta-realtime");
    if (phoenix) res.set(http::field::sec_websocket_protocol, "phoenix");
  }));
  auto self = shared_from_this();
  auto request = std::make_shared<http::request<http::string_body>>(std::move(req));
  net::dispatch(ws_.get_executor(), [self, request] {
    self->ws_.async_accept(*request, [self, request](beast::error_code ec) {
      if (ec) {
        // The stream has queued its refusal of the upgrade; it goes out
        // before the socket closes.
        self->close_after_queue();
        return self->fail();
      }
      self->do_read();
    });
  });
}

void Session::close() {
  net::post(ws_.get_executor(), [self = shared_from_this()] {
    if (self->closed_) return;
    beast::error_code ec;
    beast::get_lowest_layer(self->ws_).socket().shutdown(net::ip::tcp::socket::shutdown_both, ec);
    beast::get_lowest_layer(self->ws_).socket().close(ec);
  });
}

void Session::fail() {
  if (closed_) return;
  closed_ = true;
  for (auto& [_, t] : expiry_) t->cancel();
  expiry_.clear();
  hub_.closed(id_);
  // After a closing handshake the close frame is still on its way: the
  // writer closes the socket once the queue is written.
  if (closing_ && (queue_.writing() || !queue_.empty())) return;
  // A write in flight still reads its buffers; on_write lets them go.
  queue_.clear();
  shut_socket();
}

void Session::close_after_queue() {
  if (closing_) return;
  closing_ = true;
  beast::get_lowest_layer(ws_).expires_after(kFinalFlush);
  do_write();
}

void Session::shut_socket() {
  beast::error_code ec;
  beast::get_lowest_layer(ws_).socket().close(ec);
}

// ---- reading --------------------------------------------------------------

void Session::do_read() {
  if (closed_ || reading_) return;
  reading_ = true;
  read_piece();
}

void Session::read_piece() {
  // What the buffer may grow to for the next piece is charged to the
  // process-wide budget before it is allocated; a socket that would
  // overdraw it is dropped. Between messages the buffer holds nothing.
  std::size_t len = buffer_.size();
  std::size_t next = len == 0 ? buffer_.capacity()
                              : std::max(buffer_.capacity(),
                                         std::min(buffer_.max_size(), std::max(2 * len, len + kReadPiece)));
  if (!inbound_.hold(next)) {
    reading_ = false;
    return fail();
  }
  ws_.async_read_some(buffer_, kReadPiece, beast::bind_front_handler(&Session::on_read, shared_from_this()));
}

void Session::on_read(beast::error_code ec, std::size_t) {
  if (ec || !inbound_.hold(buffer_.capacity())) {
    reading_ = false;
    return fail();
  }
  if (!ws_.is_message_done()) return read_piece();
  reading_ = false;
  std::string data = beast::buffers_to_string(buffer_.data());
  buffer_.consume(buffer_.size());
  buffer_.shrink_to_fit();
  inbound_.hold(0);
  std::optional<Frame> f = ws_.got_text() ? decode_text(data) : decode_binary(data);
  if (!f) {
    // A frame we cannot read says nothing we could answer to; skip it.
    return do_read();
  }
  guarded(*f, [&] { handle(std::move(*f)); });
}

void Session::guarded(const Frame& f, const std::function<void()>& step) {
  // Whatever a client sends must never take the service down.
  try {
    step();
  } catch (const std::exception&) {
    try {
      reply(f, "error", {{"reason", "malformed message"}});
    } catch (...) {
    }
    do_read();
  }
}

void Session::handle(Frame f) {
  // Every branch either continues reading itself or hands over to an
  // asynchronous step that does.
  if (f.topic == "phoenix") {
    if (f.event == "heartbeat") reply(f, "ok", json::object());
    return do_read();
  }
  if (f.event == "phx_join") return handle_join(std::move(f));

  auto sub = hub_.find(id_, f.topic);
  if (!sub) {
    if (f.event != "phx_leave") reply(f, "error", {{"reason", "unmatched topic"}});
    else reply(f, "ok", json::object());
    return do_read();
  }
  if (f.event == "phx_leave") {
    if (auto t = expiry_.find(f.topic); t != expiry_.end()) {
      t->second->cancel();
      expiry_.erase(t);
    }
    presence_synced_.erase(f.topic);
    hub_.left(id_, f.topic);
    reply(f, "ok", json::object());
  } else if (f.event == "access_token") {
    return handle_access_token(std::move(f), std::move(sub));
  } else if (f.event == "broadcast") {
    handle_broadcast(std::move(f), *sub);
  } else if (f.event == "presence") {
    handle_presence(std::move(f), *sub);
  } else {
    reply(f, "error", {{"reason", "unknown event"}});
  }
  do_read();
}

void Session::handle_join(Frame f) {
  if (f.topic.substr(0, kTopicPrefix.size()) != kTopicPrefix) {
    reply(f, "error", {{"reason", "unknown topic"}});
    return do_read();
  }
  JoinConfig cfg = parse_join(f.payload);
  std::string token = cfg.access_token.value_or(socket_token_);
  std::string err;
  auto claims = auth::verify_jwt(token, hub_.jwt_secret(), &err);
  if (!claims) {
    reply(f, "error", {{"reason", token_error(token, err)}});
    return do_read();
  }
  Identity who = identity_from(*claims);
  long long exp = token_expiry(*claims);
  // Reading pauses until the join is decided, so nothing of this socket
  // overtakes its own join.
  hub_.resolve(who, [self = shared_from_this(), f = std::move(f), cfg = std::move(cfg), exp](
                        Identity resolved, std::shared_ptr<const Caches::Tables> tables) mutable {
    net::post(self->ws_.get_executor(), [self, f = std::move(f), cfg = std::move(cfg), exp,
                                         resolved = std::move(resolved), tables]() mutable {
      if (self->closed_) return;
      Frame copy = f;
      self->guarded(copy, [&] {
        self->finish_join(std::move(f), std::move(cfg), std::move(resolved), exp, tables);
      });
      self->do_read();
    });
  });
}

void Session::finish_join(Frame f, JoinConfig cfg, Identity who, long long exp,
                          std::shared_ptr<const Caches::Tables> tables) {
  std::string name = f.topic.substr(kTopicPrefix.size());
  Decision d = may_join(who, name);
  if (d.allowed) d = may_use_presence_key(who, cfg.presence_key);
  if (!d.allowed) {
    reply(f, "error", {{"reason", d.reason}});
    return;
  }
  if (hub_.find(id_, f.topic)) hub_.left(id_, f.topic);  // a rejoin replaces the old one

  auto sub = std::make_shared<Subscription>();
  sub->topic = f.topic;
  sub->name = name;
  sub->join_ref = f.join_ref.is_null() ? f.ref : f.join_ref;
  sub->presence_key = presence_key_for(who, cfg.presence_key);
  sub->identity = std::move(who);
  sub->expires_at = exp;
  sub->config = std::move(cfg);
  hub_.joined(shared_from_this(), sub);

  json changes = json::array();
  std::vector<std::string> problems;
  for (const auto& b : sub->config.changes) {
    changes.push_back(b.reply());
    if (!b.error.empty()) problems.push_back(b.error);
    bool known = b.table.empty() || b.table == "*";
    if (!known && tables)
      for (const auto& t : tables->public_tables) known = known || t == b.table;
    if (!known) problems.push_back("no table " + b.schema + "." + b.table);
  }
  reply(f, "ok", {{"postgres_changes", changes}});
  if (!sub->config.changes.empty()) {
    // A subscription to a missing table never fails the join: the page
    // subscribes to tables that may not exist; the client hears about it
    // as a system message.
    json sys = {{"extension", "postgres_changes"}, {"channel", name}};
    if (problems.empty()) {
      sys["status"] = "ok";
      sys["message"] = "Subscribed to PostgreSQL";
    } else {
      std::string msg = "Unable to subscribe to changes with given parameters:";
      for (auto& p : problems) msg += " " + p + ";";
      sys["status"] = "error";
      sys["message"] = msg;
    }
    send(sub->join_ref, nullptr, sub->topic, "system", sys);
  }
  presence_synced_[sub->topic] = false;  // a new join ref waits for its own state
  if (sub->config.presence_enabled) {
    presence_synced_[sub->topic] = true;
    send(sub->join_ref, nullptr, sub->topic, "presence_state", hub_.presence_state(sub->topic));
  }
  arm_expiry(*sub);
}

void Session::handle_access_token(Frame f, std::shared_ptr<const Subscription> sub) {
  std::string token;
  if (auto t = f.payload.find("access_token"); t != f.payload.end() && t->is_string())
    token = t->get<std::string>();
  std::string err;
  auto claims = auth::verify_jwt(token, hub_.jwt_secret(), &err);
  if (!claims) {
    shut_channel(*sub, token_error(token, err));
    return do_read();
  }
  Identity who = identity_from(*claims);
  long long exp = token_expiry(*claims);
  hub_.resolve(who, [self = shared_from_this(), f = std::move(f), sub = std::move(sub), exp](
                        Identity resolved, std::shared_ptr<const Caches::Tables>) mutable {
    net::post(self->ws_.get_executor(), [self, f = std::move(f), sub = std::move(sub), exp,
                                         resolved = std::move(resolved)]() mutable {
      if (self->closed_) return;
      Frame copy = f;
      self->guarded(copy, [&] {
        self->finish_access_token(std::move(f), std::move(sub), std::move(resolved), exp);
      });
      self->do_read();
    });
  });
}

void Session::finish_access_token(Frame f, std::shared_ptr<const Subscription> sub, Identity who,
                                  long long exp) {
  auto current = hub_.find(id_, f.topic);
  if (!current || current != sub) return;  // left or replaced meanwhile
  Decision d = may_join(who, sub->name);
  if (d.allowed && who.user_id != sub->identity.user_id)
    d = may_use_presence_key(who, sub->presence_key);
  if (!d.allowed) return shut_channel(*sub, d.reason);
  auto next = std::make_shared<Subscription>(*sub);
  next->identity = std::move(who);
  next->expires_at = exp;
  hub_.joined(shared_from_this(), next);
  arm_expiry(*next);
  reply(f, "ok", json::object());
}

void Session::handle_broadcast(Frame f, const Subscription& sub) {
  std::string event;
  if (auto e = f.payload.find("event"); e != f.payload.end() && e->is_string())
    event = e->get<std::string>();
  if (event.empty()) return reply(f, "error", {{"reason", "broadcast without event"}});
  Decision d = may_send(sub.identity, sub.name, event);
  if (!d.allowed) return reply(f, "error", {{"reason", d.reason}});
  json payload = f.payload.is_object() ? f.payload.value("payload", json::object()) : json::object();
  hub_.broadcast(id_, sub, event, payload, f.binary_payload ? &*f.binary_payload : nullptr);
  if (sub.config.broadcast_ack) reply(f, "ok", json::object());
}

void Session::handle_presence(Frame f, const Subscription& sub) {
  auto e = f.payload.find("event");
  std::string event = e != f.payload.end() && e->is_string() ? e->get<std::string>() : std::string();
  if (event == "track") {
    auto p = f.payload.find("payload");
    json meta = p != f.payload.end() ? *p : json::object();
    if (!meta.is_object()) return reply(f, "error", {{"reason", "presence payload must be an object"}});
    if (dump(meta).size() > kMaxPresenceMeta)
      return reply(f, "error", {{"reason", "presence payload too large"}});
    meta.erase("phx_ref");
    // Who is present is the server's word, not the member's: the role and
    // user are stamped from the token, the id is the key the join was
    // allowed to use (a manager cannot show up as the owner).
    meta["role"] = sub.identity.stamp_role();
    meta["user_id"] = sub.identity.user_id;
    meta["id"] = sub.presence_key;
    if (!presence_synced_[sub.topic]) {
      presence_synced_[sub.topic] = true;
      send(sub.join_ref, nullptr, sub.topic, "presence_state", hub_.presence_state(sub.topic));
    }
    hub_.track(id_, sub, std::move(meta));
    reply(f, "ok", json::object());
  } else if (event == "untrack") {
    hub_.untrack(id_, sub.topic);
    reply(f, "ok", json::object());
  } else {
    reply(f, "error", {{"reason", "unknown presence event"}});
  }
}

void Session::shut_channel(const Subscription& sub, const std::string& message) {
  send(sub.join_ref, nullptr, sub.topic, "system",
       {{"extension", "system"}, {"status", "error"}, {"message", message}, {"channel", sub.name}});
  send(sub.join_ref, sub.join_ref, sub.topic, "phx_close", json::object());
  if (auto t = expiry_.find(sub.topic); t != expiry_.end()) {
    t->second->cancel();
    expiry_.erase(t);
  }
  presence_synced_.erase(sub.topic);
  hub_.left(id_, sub.topic);
}

void Session::arm_expiry(const Subscription& sub) {
  auto& timer = expiry_[sub.topic];
  if (timer) timer->cancel();
  if (!sub.expires_at) {
    timer.reset();
    return;
  }
  timer = std::make_unique<net::steady_timer>(ws_.get_executor());
  long long left = sub.expires_at - now_seconds();
  timer->expires_after(std::chrono::seconds(std::max(0LL, left)) + std::chrono::milliseconds(200));
  std::string topic = sub.topic;
  timer->async_wait([self = shared_from_this(), topic](beast::error_code ec) {
    if (ec || self->closed_) return;
    auto current = self->hub_.find(self->id_, topic);
    if (!current || !current->expires_at || current->expires_at > now_seconds()) return;
    self->shut_channel(*current, "Token has expired " +
                                     std::to_string(now_seconds() - current->expires_at) +
                                     " seconds ago");
  });
}

// ---- writing --------------------------------------------------------------

void Session::reply(const Frame& f, const char* status, json response) {
  send(f.join_ref, f.ref, f.topic, "phx_reply", {{"status", status}, {"response", std::move(response)}});
}

void Session::send(const json& join_ref, const json& ref, const std::string& topic,
                   const std::string& event, const json& payload) {
  enqueue(std::make_shared<const std::string>(encode_text(vsn_, join_ref, ref, topic, event, payload)),
          SendQueue::Kind::text);
}

void Session::deliver(std::shared_ptr<const std::string> data, bool binary) {
  {
    std::lock_guard lock(inbox_mu_);
    // Frames waiting for the round count toward the socket's bound too: a
    // socket that cannot take them all is dropped at its drain.
    if (inbox_.size() < SendQueue::kMaxFrames) inbox_.emplace_back(std::move(data), binary);
    else inbox_overflow_ = true;
    if (drain_due_) return;
    drain_due_ = true;
  }
  rounds_->add(shared_from_this());
}

void Session::drain_now() {
  net::post(ws_.get_executor(), [self = shared_from_this()] { self->drain_inbox(); });
}

void Session::revoke(const std::string& topic, const std::string& reason) {
  net::post(ws_.get_executor(), [self = shared_from_this(), topic, reason] {
    if (self->closed_) return;
    if (auto current = self->hub_.find(self->id_, topic)) self->shut_channel(*current, reason);
  });
}

// Everything handed over since the last drain is queued first and written
// together: a burst of broadcasts leaves in one send instead of one each.
void Session::drain_inbox() {
  bool overflow;
  {
    std::lock_guard lock(inbox_mu_);
    draining_.swap(inbox_);
    drain_due_ = false;
    overflow = inbox_overflow_;
  }
  bool ok = !overflow;
  if (overflow) fail();
  for (auto& [data, binary] : draining_)
    if (ok) ok = push(std::move(data), binary ? SendQueue::Kind::binary : SendQueue::Kind::text);
  draining_.clear();
  if (ok) do_write();
}

bool Session::enqueue(std::shared_ptr<const std::string> data, SendQueue::Kind kind) {
  if (!push(std::move(data), kind)) return false;
  do_write();
  return true;
}

bool Session::push(std::shared_ptr<const std::string> data, SendQueue::Kind kind) {
  // Nothing follows the close frame.
  if (closed_ || closing_) return false;
  if (!queue_.push(std::move(data), kind)) {
    // The client does not keep up; dropping it bounds our memory, and its
    // client reconnects and reconciles.
    fail();
    return false;
  }
  return true;
}

// Every byte of the socket goes out here, one batch at a time: the data
// frames this session framed and whatever the websocket stream wrote
// (upgrade answer, pong, close, ping), in the order they were queued.
//
// A batch is first handed to the socket directly (it is non-blocking): a
// client that reads keeps room in its socket buffer, so the whole batch is
// normally taken at once, and no asynchronous write, with its completion
// handler posted back through the strand, is needed. For a fan-out to many
// sockets that machinery cost more than the send itself. Only what the
// socket does not take waits for it asynchronously, under the stream's
// timeout (the final flush after a close is bounded by it).
//
// Frames handed over by deliver() wait for this socket's round (see
// send_rounds.hpp) and leave together; replies and the stream's own frames
// go at once.
void Session::do_write() {
  auto& socket = beast::get_lowest_layer(ws_).socket();
  while (!queue_.writing() && !(closed_ && !closing_)) {
    const auto& buffers = queue_.start();
    if (buffers.empty()) {
      if (closing_) shut_socket();
      return;
    }
    std::size_t left = beast::buffer_bytes(buffers);
    beast::error_code ec;
    while (left > 0) {
      std::size_t n = socket.send(buffers, 0, ec);
      if (ec || n == 0) break;
      left -= n;
      if (left > 0) queue_.advance(n);
    }
    if (left == 0) {
      // What did not fit into one batch follows at once.
      queue_.finish();
      continue;
    }
    if (ec && ec != net::error::would_block && ec != net::error::try_again) return on_write(ec, 0);
    net::async_write(beast::get_lowest_layer(ws_), buffers,
                     beast::bind_front_handler(&Session::on_write, shared_from_this()));
    return;
  }
}

void Session::on_write(beast::error_code ec, std::size_t) {
  queue_.finish();
  if (ec) {
    closing_ = false;
    fail();
    queue_.clear();
    shut_socket();
    return;
  }
  if (closed_ && !closing_) {
    queue_.clear();
    return;
  }
  do_write();
}

}  // namespace orv::realtime
