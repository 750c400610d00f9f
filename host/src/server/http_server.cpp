/*
 * Answers HTTP requests for a Site on the loopback address, using coroutines on one io_context.
 * The constructor opens the socket and queues accept_loop(), but nothing is served until run()
 * drives the context on the caller's thread or start() does so on a new one. Each connection gets
 * its own session(), which reads a request, has answer() build the response and writes it, as long
 * as the connection is kept alive. A single thread drives the context, so handlers never overlap
 * and Impl needs no lock. stop() ends it all by stopping the context.
 */
#include "server/http_server.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <fcntl.h>
#include <iostream>
#include <sys/socket.h>
#include <thread>

namespace orv::server {

namespace {
// The web engine's helper processes are started after the server opens its
// sockets. Without close-on-exec they inherit the listening socket and keep it
// in the port group after this process ends, where a new connection is taken
// and then reset instead of reaching the window that still serves the origin.
void keep_from_children(int fd) {
  int flags = ::fcntl(fd, F_GETFD);
  // The existing flags are read first and kept; F_SETFD replaces the whole set.
  if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}
}  // namespace

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

struct HttpServer::Impl {
  // Held by reference: the Site must outlive the server.
  const Site& site;
  bool log_requests = false;
  // Declared before the acceptor and the signal set, which are built on it and so are destroyed
  // first.
  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  asio::signal_set signals{io};
  std::thread thread;

  explicit Impl(const Site& s) : site(s) {}

  http::response<http::string_body> answer(const http::request<http::string_body>& req) {
    http::response<http::string_body> res;
    res.version(req.version());
    res.keep_alive(req.keep_alive());
    res.set(http::field::server, "orvanta");
    if (req.method() != http::verb::get && req.method() != http::verb::head) {
      res.result(http::status::method_not_allowed);
      res.set(http::field::allow, "GET, HEAD");
      res.set(http::field::content_type, "text/plain");
      res.body() = "method not allowed";
      res.prepare_payload();
      return res;
    }
    Response r;
    try {
      auto ae = req[http::field::accept_encoding];
      r = site.get(std::string_view(req.target().data(), req.target().size()),
                   accepts_brotli(std::string_view(ae.data(), ae.size())));
    } catch (const std::exception& e) {
      // Turns a failed lookup into a 500 for this request. Uncaught, the exception would end the
      // connection without an answer.
      r = {500, "text/plain", e.what(), "no-store", {}};
    }
    res.result(r.status);
    res.set(http::field::content_type, r.content_type);
    res.set(http::field::cache_control, r.cache_control);
    res.set("X-Content-Type-Options", "nosniff");
    if (r.varies_by_encoding) res.set(http::field::vary, "Accept-Encoding");
    if (!r.content_encoding.empty()) res.set(http::field::content_encoding, r.content_encoding);
    if (!r.etag.empty()) {
      res.set(http::field::etag, r.etag);
      if (r.status == 200 && req[http::field::if_none_match] == r.etag) {
        res.result(http::status::not_modified);
        // Has to happen before prepare_payload(), which throws for a 304 that still has a body.
        // The Content-Length of 0 it then sets is erased below, as it would misstate the size of
        // the file.
        r.body.clear();
      }
    }
    res.body() = std::move(r.body);
    res.prepare_payload();
    if (res.result() == http::status::not_modified) res.erase(http::field::content_length);
    if (log_requests) {
      std::cerr << "[Host] " << req.method_string() << " " << req.target() << " " << r.status << " "
                << r.content_type << std::endl;
    }
    if (req.method() == http::verb::head) {
      // Taken before the body is cleared, so a HEAD whose GET would send 5120 bytes reports 5120
      // and sends none.
      auto length = res.body().size();
      res.body().clear();
      res.content_length(length);
    }
    return res;
  }

  asio::awaitable<void> session(tcp::socket socket) {
    beast::tcp_stream stream(std::move(socket));
    // Lives across requests: one read may already take in the start of the next request, and those
    // bytes must still be there on the next turn.
    beast::flat_buffer buffer;
    try {
      for (;;) {
        // One allowance of 120 seconds covers waiting for a request, reading it and writing the
        // answer, so an idle kept-alive connection is closed after that time.
        stream.expires_after(std::chrono::seconds(120));
        // A parser handles a single message, hence a new one each turn. A request over either
        // limit makes the read fail, which ends the connection.
        http::request_parser<http::string_body> parser;
        parser.header_limit(64 * 1024);
        parser.body_limit(1024 * 1024);
        co_await http::async_read(stream, buffer, parser, asio::use_awaitable);
        auto res = answer(parser.get());
        bool keep = res.keep_alive();
        co_await http::async_write(stream, res, asio::use_awaitable);
        if (!keep) break;
      }
    } catch (const std::exception&) {
      // Closed by the peer, timed out or malformed: the connection just ends.
    }
    beast::error_code ec;
    // Tells the peer that no more data follows. The error code form is used because the peer may
    // already be gone, and that must not throw.
    stream.socket().shutdown(tcp::socket::shutdown_send, ec);
  }

  asio::awaitable<void> accept_loop() {
    for (;;) {
      boost::system::error_code ec;
      tcp::socket socket = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
      if (!ec) {
        // An accepted socket does not take over the listener's close-on-exec flag, so each one
        // needs its own.
        keep_from_children(socket.native_handle());
        asio::co_spawn(io, session(std::move(socket)), asio::detached);
        continue;
      }
      // A cancelled accept or a closed acceptor is the end of serving; any other error is treated
      // as passing.
      if (ec == asio::error::operation_aborted || !acceptor.is_open()) co_return;
      // Out of descriptors or a connection reset before it was taken: keep
      // serving, after a breath so a persistent error cannot spin.
      std::cerr << "[Host] accept: " << ec.message() << std::endl;
      asio::steady_timer pause(io, std::chrono::milliseconds(100));
      co_await pause.async_wait(asio::use_awaitable);
    }
  }
};

HttpServer::HttpServer(const Site& site, ListenOptions options) : impl_(std::make_unique<Impl>(site)) {
  impl_->log_requests = options.log_requests;
  tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), options.port);
  auto& acceptor = impl_->acceptor;
  acceptor.open(endpoint.protocol());
  keep_from_children(acceptor.native_handle());
  acceptor.set_option(asio::socket_base::reuse_address(true));
  if (options.share_port) {
    // Must be set before bind(), and every process sharing the port has to set it.
    acceptor.set_option(asio::detail::socket_option::boolean<SOL_SOCKET, SO_REUSEPORT>(true));
  }
  acceptor.bind(endpoint);
  acceptor.listen(asio::socket_base::max_listen_connections);
  // Only queued here; it runs once run() or start() drives the context. Until then the system
  // holds new connections in the listen backlog.
  asio::co_spawn(impl_->io, impl_->accept_loop(), [](std::exception_ptr) {});
}

HttpServer::~HttpServer() {
  stop();
  // The thread uses Impl, so it must finish before Impl is freed, and destroying a joinable
  // std::thread would terminate the process. After a plain run() there is no thread to join.
  if (impl_->thread.joinable()) impl_->thread.join();
}

// Read from the bound socket, so a requested port 0 is reported as the number actually assigned.
std::uint16_t HttpServer::port() const { return impl_->acceptor.local_endpoint().port(); }

void HttpServer::run() { impl_->io.run(); }

void HttpServer::start() {
  impl_->thread = std::thread([this] { impl_->io.run(); });
}

// May be called from another thread and more than once. It does not wait: open sessions are left
// where they are, and run() returns soon after.
void HttpServer::stop() { impl_->io.stop(); }

void HttpServer::stop_on_termination_signals() {
  impl_->signals.add(SIGTERM);
  impl_->signals.add(SIGINT);
  impl_->signals.async_wait([this](const beast::error_code& ec, int) {
    // A cancelled wait also calls this handler, with an error set, and must not pass for a signal.
    if (!ec) impl_->io.stop();
  });
}

}  // namespace orv::server
