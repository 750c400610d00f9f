/*
 * A websocket upgrade passes through accept(), which checks the apikey, then the address's socket
 * budget, then moves the connection onto a new strand and starts a Session. A request failing one
 * of the first two checks is answered over plain HTTP by refuse(). The session map holds weak
 * pointers, so it keeps no session alive; mu_ guards it because accept(), forget() and close_all()
 * may run on different threads.
 */
#include "realtime/sockets.hpp"

#include "auth/jwt.hpp"
#include "realtime/session.hpp"
#include "realtime/url_query.hpp"

#include <boost/asio/strand.hpp>
#include <boost/beast/http/write.hpp>

#include <vector>

namespace orv::realtime {

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

void refuse(beast::tcp_stream stream, const http::request<http::string_body>& req,
            const std::string& why, http::status status = http::status::forbidden) {
  // The write outlives this call, so its handler shares ownership of the stream and the response
  // until it completes.
  auto s = std::make_shared<beast::tcp_stream>(std::move(stream));
  auto res = std::make_shared<http::response<http::string_body>>(status, req.version());
  res->set(http::field::content_type, "application/json");
  res->body() = nlohmann::json{{"message", why}}.dump();
  res->keep_alive(false);
  res->prepare_payload();
  http::async_write(*s, *res, [s, res](beast::error_code, std::size_t) {
    beast::error_code ec;
    s->socket().shutdown(tcp::socket::shutdown_send, ec);
  });
}

}  // namespace

Sockets::Sockets(net::io_context& ioc, Limits limits)
    : ioc_(ioc),
      limits_(std::move(limits)),
      budget_(ClientLimits::create(limits_)),
      rounds_(SendRounds::create(ioc.get_executor())) {}

void Sockets::accept(beast::tcp_stream stream, http::request<http::string_body> req, Hub& hub) {
  auto params = query_params(std::string_view(req.target().data(), req.target().size()));
  std::string apikey = params.count("apikey") ? params["apikey"] : std::string();
  // The query parameter wins; the header is read only when the parameter is absent or empty.
  if (apikey.empty()) {
    auto h = req.find("apikey");
    if (h != req.end()) apikey = std::string(h->value());
  }
  std::string err;
  // Read once, so that the decision and the wording of the refusal agree even if close_all() runs
  // in between.
  bool stopping = stopping_;
  if (stopping || !auth::verify_jwt(apikey, hub.jwt_secret(), &err)) {
    refuse(std::move(stream), req, stopping ? "service stopping" : "invalid or missing apikey");
    return;
  }
  beast::error_code ec;
  auto remote = stream.socket().remote_endpoint(ec);
  if (ec) return;
  // Sockets are counted per address before anything is read from them.
  ClientLimits::Slot slot = budget_->admit(address_key(remote.address()));
  if (!slot) {
    refuse(std::move(stream), req, "too many connections from this address",
           http::status::too_many_requests);
    return;
  }
  // Each session runs on its own strand whatever threads run the context.
  tcp::socket raw = stream.release_socket();
  // The protocol is read before release(), which detaches the handle from raw; assign() needs it
  // to adopt the handle.
  auto protocol = raw.local_endpoint(ec).protocol();
  if (ec) return;
  tcp::socket mine(net::make_strand(ioc_));
  mine.assign(protocol, raw.release(ec), ec);
  if (ec) return;
  mine.set_option(tcp::no_delay(true), ec);
  auto session = std::make_shared<Session>(beast::tcp_stream(std::move(mine)), hub,
                                           parse_vsn(params["vsn"]), apikey, ++next_id_,
                                           std::move(slot), budget_->share(),
                                           limits_.max_message_bytes, rounds_);
  {
    std::lock_guard lock(mu_);
    // Registered before run(), so that a forget() for a session that ends early finds its entry.
    sessions_[session->id()] = session;
  }
  session->run(std::move(req));
}

Sockets::~Sockets() { rounds_->forget_all(); }

void Sockets::forget(std::uint64_t id) {
  std::lock_guard lock(mu_);
  sessions_.erase(id);
}

void Sockets::close_all() {
  stopping_ = true;
  std::vector<std::shared_ptr<Session>> all;
  {
    std::lock_guard lock(mu_);
    // Live sessions are pinned under the lock but closed after it, because mu_ is not recursive
    // and forget() takes it too.
    for (auto& [_, w] : sessions_)
      if (auto s = w.lock()) all.push_back(s);
  }
  for (auto& s : all) s->close();
}

}  // namespace orv::realtime
