#include "db/async_request.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <utility>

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

// Reads the request's answer to its end, waiting on `sd` (the connection's
// socket, watched by this thread's reactor). A lost connection is marked
// broken and thrown as 08006.
asio::awaitable<void> read_to_end(Connection& c, Connection::Pending& pending,
                                  asio::posix::stream_descriptor& sd) {
  while (!c.read_request(pending, false)) {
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
      if (c.read_request(pending, false)) co_return;
      pollfd more{sd.native_handle(), POLLIN, 0};
      if (::poll(&more, 1, 0) <= 0) break;
    }
  }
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
    co_await read_to_end(c, pending, sd);
  }
  co_return c.finish_request(pending);
}

namespace {
// How long the oldest request in flight may have been waiting for others
// to still queue behind it: a read takes a millisecond or less, a slow
// report seconds.
constexpr auto kYoung = std::chrono::milliseconds(5);
}  // namespace

struct Pipe::Entry {
  Connection::Pending pending;
  asio::steady_timer turn;
  std::chrono::steady_clock::time_point sent_at;
  bool done = false;
  explicit Entry(const asio::any_io_executor& ex) : turn(ex) {}
};

Pipe::Pipe(Pool& pool, asio::any_io_executor ex, std::size_t depth)
    : pool_(pool), ex_(std::move(ex)), depth_(depth) {}

Pipe::~Pipe() { drop(); }

bool Pipe::can_take() {
  if (depth_ == 0 || broken_) return false;
  if (!lease_) {
    // Read first: the pool drops stale statements as of a schema at least
    // this new.
    auto gen = pool_.generation();
    auto lease = pool_.try_acquire_for_request();
    if (!lease) return false;
    lease_.emplace(std::move(*lease));
    boost::system::error_code ec;
    sd_.emplace(ex_);
    sd_->assign(PQsocket((*lease_)->raw()), ec);
    generation_ = gen;
    if (ec) {
      drop();
      return false;
    }
  }
  if (queue_.size() >= depth_) return false;
  if (!queue_.empty() && std::chrono::steady_clock::now() - queue_.front()->sent_at > kYoung) return false;
  // After a schema change the prepared statements may name what is gone;
  // they are dropped once nothing is in flight.
  if (auto gen = pool_.generation(); gen != generation_) {
    if (!queue_.empty()) return false;
    try {
      (*lease_)->forget_prepared();
    } catch (const DbError&) {
      broken_ = true;
      drop();
      return false;
    }
    generation_ = gen;
  }
  return true;
}

asio::awaitable<Result> Pipe::run(const std::string& role, const std::string& claims, const std::string& sql,
                                  const Params& params, std::chrono::milliseconds statement_timeout,
                                  const std::string& peer) {
  // Keeps the pipe for this request's whole life, even if the thread's own
  // reference goes first at shutdown.
  auto self = shared_from_this();
  Connection& c = **lease_;
  Entry e(ex_);
  try {
    e.pending = c.send_request(role, claims, sql, params, false, statement_timeout, peer);
  } catch (...) {
    broken_ = true;
    if (queue_.empty()) drop();
    throw;
  }
  e.sent_at = std::chrono::steady_clock::now();
  queue_.push_back(&e);
  // However this ends, the request leaves the queue and the next one reads.
  struct Leave {
    Pipe* pipe;
    Entry& e;
    void now() {
      if (auto* p = std::exchange(pipe, nullptr)) p->leave(e);
    }
    ~Leave() { now(); }
  } leave{this, e};
  if (queue_.front() != &e) {
    e.turn.expires_at(asio::steady_timer::time_point::max());
    co_await e.turn.async_wait(asio::as_tuple(asio::use_awaitable));
  }
  if (broken_) throw DbError("08006", "lost the database connection");
  try {
    co_await read_to_end(c, e.pending, *sd_);
  } catch (const DbError&) {
    broken_ = true;
    throw;
  }
  e.done = true;
  leave.now();
  co_return c.finish_request(e.pending);
}

void Pipe::leave(Entry& e) {
  auto it = std::find(queue_.begin(), queue_.end(), &e);
  if (it == queue_.end()) return;
  // A request given up before its answer was read leaves that answer on the
  // connection, in the way of the ones behind it.
  if (!e.done) broken_ = true;
  queue_.erase(it);
  if (!queue_.empty()) queue_.front()->turn.cancel();
  else if (broken_) drop();
}

void Pipe::drop() {
  // The socket is libpq's: taken back from the reactor, not closed.
  if (sd_) {
    if (sd_->is_open()) sd_->release();
    sd_.reset();
  }
  if (lease_) {
    if (broken_) {
      // Answers may be left unread on it: a new connection, not this one,
      // goes back to the pool.
      try {
        (*lease_)->reset();
      } catch (const DbError&) {
      }
    }
    lease_.reset();
  }
  broken_ = false;
}

}  // namespace orv::db
