#include "http/server.hpp"

#include "realtime/service.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>

#include <malloc.h>

#include <optional>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <spdlog/spdlog.h>

#include <chrono>
#include <thread>

namespace orv::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
constexpr auto use_nothrow = asio::as_tuple(asio::use_awaitable);

Response json_response(unsigned status, std::string body) {
  Response res{static_cast<bhttp::status>(status), 11};
  res.set(bhttp::field::content_type, "application/json; charset=utf-8");
  res.body() = std::move(body);
  return res;
}

void apply_cors(const Request& req, Response& res, const std::vector<std::string>& origins) {
  auto origin = req[bhttp::field::origin];
  if (origin.empty()) return;
  bool allowed = origins.empty();
  for (auto& o : origins)
    if (o == origin) allowed = true;
  if (!allowed) return;
  res.set(bhttp::field::access_control_allow_origin, origin);
  res.set(bhttp::field::vary, "Origin");
  res.set(bhttp::field::access_control_expose_headers,
          "Content-Range, Content-Location, Location, X-Supabase-Api-Version, Range-Unit");
  if (req.method() == bhttp::verb::options) {
    res.set(bhttp::field::access_control_allow_methods,
            "GET, HEAD, POST, PUT, PATCH, DELETE, OPTIONS");
    std::string allowed =
        "apikey, authorization, x-client-info, content-type, prefer, range, range-unit, "
        "accept, accept-profile, content-profile, x-supabase-api-version, x-upsert, "
        "cache-control, x-retry-count";
    // Any further header the client announces is allowed too (requests are
    // authorised by their bearer token, never by ambient credentials).
    std::string asked(req[bhttp::field::access_control_request_headers]);
    bool token_chars = asked.size() < 1024 && asked.find_first_not_of(
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_, ") == std::string::npos;
    if (!asked.empty() && token_chars) allowed += ", " + asked;
    res.set(bhttp::field::access_control_allow_headers, allowed);
    res.set(bhttp::field::access_control_max_age, "86400");
  }
}

// Defined by the realtime service. Until it is linked in, websocket
// upgrades are refused instead of failing the build.
}  // namespace orv::http

namespace orv::realtime {
[[gnu::weak]] std::shared_ptr<Service> Service::create(boost::asio::io_context&, Config) {
  return nullptr;
}
}  // namespace orv::realtime

namespace orv::http {

namespace {
thread_local bool t_on_lane = false;
}  // namespace

bool on_lane() { return t_on_lane; }

// Answers at least this long are followed by handing freed memory back.
constexpr std::size_t kTrimAfterBytes = 4 * 1024 * 1024;

struct Server::Impl : std::enable_shared_from_this<Server::Impl> {
  asio::io_context& ioc;
  ServerOptions opts;
  Handler handler;
  AsyncHandler async_handler;
  std::shared_ptr<realtime::Service> realtime;
  tcp::acceptor acceptor;
  // Handlers block on the database and on password hashing; they run here
  // so the network threads (and realtime's sockets) never wait behind them.
  asio::thread_pool workers;
  std::optional<asio::thread_pool> auth_workers;
  // HTTP connections are spread over lanes: an io_context run by one thread
  // each. A request's steps (read, database wait, write) then stay on one
  // thread, with no strand and no waking of another network thread for each
  // completion, which cost a quarter of the service's CPU per read.
  struct Lane {
    asio::io_context ctx{1};
    asio::executor_work_guard<asio::io_context::executor_type> work{ctx.get_executor()};
    std::thread thread;
    // Normally stopped and joined by join_workers; a server given up on
    // after an error must still not end the process here.
    ~Lane() {
      ctx.stop();
      if (!thread.joinable()) return;
      if (thread.get_id() == std::this_thread::get_id()) thread.detach();
      else thread.join();
    }
  };
  std::vector<std::unique_ptr<Lane>> lanes;
  std::size_t next_lane = 0;  // only touched by the accept loop

  Impl(asio::io_context& c, ServerOptions o, Handler h, std::shared_ptr<realtime::Service> rt, AsyncHandler ah)
      : ioc(c), opts(std::move(o)), handler(std::move(h)), async_handler(std::move(ah)), realtime(std::move(rt)),
        acceptor(c), workers(opts.worker_threads) {
    if (opts.auth_threads > 0) auth_workers.emplace(opts.auth_threads);
    for (unsigned i = 0; i < opts.lanes; ++i) lanes.push_back(std::make_unique<Lane>());
  }

  // Without lanes, connections share the context's threads, a strand each.
  asio::any_io_executor next_executor() {
    if (lanes.empty()) return asio::make_strand(acceptor.get_executor());
    auto& lane = *lanes[next_lane++ % lanes.size()];
    return lane.ctx.get_executor();
  }

  asio::awaitable<void> listen() {
    for (;;) {
      auto ex = next_executor();
      auto [ec, socket] = co_await acceptor.async_accept(ex, use_nothrow);
      if (ec) {
        if (ec == asio::error::operation_aborted || !acceptor.is_open()) co_return;
        continue;
      }
      socket.set_option(tcp::no_delay(true), ec);
      asio::co_spawn(ex, session(beast::tcp_stream(std::move(socket))), asio::detached);
    }
  }

  asio::awaitable<void> session(beast::tcp_stream stream) {
    auto self = shared_from_this();
    beast::flat_buffer buffer;
    std::string peer;
    {
      beast::error_code ec;
      auto ep = stream.socket().remote_endpoint(ec);
      if (!ec) peer = ep.address().to_string();
    }
    for (;;) {
      bhttp::request_parser<bhttp::string_body> parser;
      parser.header_limit(static_cast<std::uint32_t>(opts.header_limit));
      parser.body_limit(opts.body_limit);
      stream.expires_after(std::chrono::seconds(60));
      auto [ec, n] = co_await bhttp::async_read(stream, buffer, parser, use_nothrow);
      if (ec) {
        if (ec == bhttp::error::body_limit || ec == bhttp::error::header_limit) {
          auto res = json_response(413, R"({"code":"PGRST413","message":"Request is too large","details":null,"hint":null})");
          res.keep_alive(false);
          res.prepare_payload();
          co_await bhttp::async_write(stream, res, use_nothrow);
        }
        break;
      }
      Request req = parser.release();
      if (beast::websocket::is_upgrade(req)) {
        auto target = std::string_view(req.target());
        auto path = target.substr(0, target.find('?'));
        if (path == "/realtime/v1/websocket" && realtime) {
          stream.expires_never();
          realtime->accept(std::move(stream), std::move(req));
          co_return;
        }
      }
      auto started = std::chrono::steady_clock::now();
      Response res;
      try {
        std::optional<Response> quick;
        if (async_handler) quick = co_await async_handler(req, peer, workers.get_executor());
        if (quick) {
          res = std::move(*quick);
        } else {
          bool auth = auth_workers && std::string_view(req.target()).substr(0, 9) == "/auth/v1/";
          res = co_await asio::co_spawn(
              auth ? auth_workers->get_executor() : workers.get_executor(), [&]() -> asio::awaitable<Response> { co_return handler(req, peer); },
              asio::use_awaitable);
        }
      } catch (const std::exception& e) {
        spdlog::error("unhandled failure: {}", e.what());
        res = json_response(500, R"({"code":"XX000","message":"Internal error","details":null,"hint":null})");
      }
      apply_cors(req, res, opts.allowed_origins);
      res.keep_alive(req.keep_alive());
      if (req.method() == bhttp::verb::head) {
        auto len = res.body().size();
        res.body().clear();
        res.prepare_payload();
        res.content_length(len);
      } else {
        res.prepare_payload();
      }
      auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
      // The target without its query: filters may carry personal data and
      // the recovery link carries a token.
      auto target = std::string_view(req.target());
      spdlog::info("{} {} {} {:.1f}ms", std::string(req.method_string()),
                   std::string(target.substr(0, target.find('?'))), res.result_int(), ms);
      stream.expires_after(std::chrono::seconds(60));
      auto [wec, wn] = co_await bhttp::async_write(stream, res, use_nothrow);
      bool keep = !wec && res.keep_alive();
      // A large answer's buffers go back to the system, not only to the
      // allocator: a burst of big reads must not leave the service holding
      // hundreds of megabytes it no longer uses.
      if (res.body().size() >= kTrimAfterBytes) {
        res = Response{};
        malloc_trim(0);
      }
      if (!keep) break;
    }
    beast::error_code ec;
    stream.socket().shutdown(tcp::socket::shutdown_send, ec);
  }
};

Server::Server(asio::io_context& ioc, ServerOptions opts, Handler handler,
               std::shared_ptr<realtime::Service> realtime, AsyncHandler async_handler)
    : impl_(std::make_shared<Impl>(ioc, std::move(opts), std::move(handler), std::move(realtime),
                                   std::move(async_handler))) {}

void Server::start() {
  auto addr = asio::ip::make_address(impl_->opts.address);
  tcp::endpoint ep(addr, impl_->opts.port);
  impl_->acceptor.open(ep.protocol());
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  impl_->acceptor.bind(ep);
  impl_->acceptor.listen(asio::socket_base::max_listen_connections);
  bound_port_ = impl_->acceptor.local_endpoint().port();
  for (auto& lane : impl_->lanes) {
    auto* ctx = &lane->ctx;
    lane->thread = std::thread([ctx] {
      t_on_lane = true;
      ctx->run();
    });
  }
  asio::co_spawn(impl_->ioc, impl_->listen(), asio::detached);
}

void Server::stop() {
  beast::error_code ec;
  impl_->acceptor.close(ec);
  if (impl_->realtime) impl_->realtime->stop();
  for (auto& lane : impl_->lanes) lane->ctx.stop();
}

void Server::join_workers() {
  for (auto& lane : impl_->lanes) {
    lane->ctx.stop();
    if (lane->thread.joinable()) lane->thread.join();
  }
  impl_->workers.stop();
  impl_->workers.join();
  if (impl_->auth_workers) {
    impl_->auth_workers->stop();
    impl_->auth_workers->join();
  }
  // Only now, with no worker left to hand an answer back, may the sessions
  // still suspended on a lane be destroyed (with the lane's context).
  impl_->lanes.clear();
}

}  // namespace orv::http
