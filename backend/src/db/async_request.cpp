#include "db/async_request.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <poll.h>

namespace orv::db {

namespace asio = boost::asio;

namespace {

// Completes once the socket is readable. The reactor reports readiness as
// edges, and an edge that arrives before the wait is queued would be lost
// (the server sends nothing more, so the wait would never end); the socket
// is therefore polled once after queueing, and readiness found then cancels
// the wait, which the caller takes as "look again". The caller's coroutine
// must run on a strand: its completion may not resume it (and end `sd`'s
// life) while this is still looking at `sd`.
template <typename Token>
auto async_readable(asio::posix::stream_descriptor& sd, Token&& token) {
  return asio::async_initiate<Token, void(boost::system::error_code)>(
      [&sd](auto handler) {
        sd.async_wait(asio::posix::stream_descriptor::wait_read, std::move(handler));
        pollfd p{sd.native_handle(), POLLIN, 0};
        if (::poll(&p, 1, 0) > 0) {
          boost::system::error_code ignored;
          sd.cancel(ignored);
        }
      },
      token);
}

}  // namespace

asio::awaitable<Result> run_request_async(Connection& c, const std::string& role, const std::string& claims,
                                          const std::string& sql, const Params& params,
                                          std::chrono::milliseconds statement_timeout,
                                          const std::string& peer) {
  auto pending = c.send_request(role, claims, sql, params, false, statement_timeout, peer);
  if (!c.read_request(pending, false)) {
    // The socket stays libpq's: it is lent to the reactor for the wait and
    // taken back (not closed) however the wait ends.
    asio::posix::stream_descriptor sd(co_await asio::this_coro::executor);
    boost::system::error_code ec;
    sd.assign(PQsocket(c.raw()), ec);
    if (ec) {
      c.broken();
      throw DbError("08006", "could not wait for the database: " + ec.message());
    }
    struct Lent {
      asio::posix::stream_descriptor& sd;
      ~Lent() { sd.release(); }
    } lent{sd};
    for (;;) {
      auto [wec] = co_await async_readable(sd, asio::as_tuple(asio::use_awaitable));
      if (wec && wec != asio::error::operation_aborted) {
        c.broken();
        throw DbError("08006", "lost the database connection: " + wec.message());
      }
      if (!PQconsumeInput(c.raw())) {
        std::string msg = PQerrorMessage(c.raw());
        c.broken();
        throw DbError("08006", msg);
      }
      if (c.read_request(pending, false)) break;
    }
  }
  co_return c.finish_request(pending);
}

}  // namespace orv::db
