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

// Completes once the socket is readable. The reactor watches sockets for
// edges, and an edge that came before the wait was queued is not lost:
// queueing a wait re-arms the socket's registration (EPOLL_CTL_MOD), which
// reports a socket that is already readable at once.
template <typename Token>
auto async_readable(asio::posix::stream_descriptor& sd, Token&& token) {
  return sd.async_wait(asio::posix::stream_descriptor::wait_read, std::forward<Token>(token));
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
    for (bool done = false; !done;) {
      auto [wec] = co_await async_readable(sd, asio::as_tuple(asio::use_awaitable));
      if (wec) {
        c.broken();
        throw DbError("08006", "lost the database connection: " + wec.message());
      }
      // libpq reads at most its buffer's worth (16 KB) at a time, and a
      // larger answer is usually all there already: read on while the socket
      // has more, rather than going back to the reactor for each piece.
      for (;;) {
        if (!PQconsumeInput(c.raw())) {
          std::string msg = PQerrorMessage(c.raw());
          c.broken();
          throw DbError("08006", msg);
        }
        if ((done = c.read_request(pending, false))) break;
        pollfd more{sd.native_handle(), POLLIN, 0};
        if (::poll(&more, 1, 0) <= 0) break;
      }
    }
  }
  co_return c.finish_request(pending);
}

}  // namespace orv::db
