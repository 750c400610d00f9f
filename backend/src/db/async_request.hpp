#pragma once
// The request transaction of Connection::run_request(), waiting for the
// server on the connection's socket instead of blocking a thread: the network
// thread that read an HTTP request can send its statement and serve other
// sockets until the answer is there, with no hand-off to a worker and back.

#include "db/pool.hpp"

#include <boost/asio/awaitable.hpp>

namespace orv::db {

// Same arguments and answer as Connection::run_request() without
// `keep_open`: the statement commits on its own. Throws DbError. To be
// awaited from a coroutine that runs on a strand.
boost::asio::awaitable<Result> run_request_async(Connection& c, const std::string& role,
                                                 const std::string& claims, const std::string& sql,
                                                 const Params& params,
                                                 std::chrono::milliseconds statement_timeout,
                                                 const std::string& peer);

}  // namespace orv::db

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>

#include <deque>

namespace orv::db {

// A network thread's own connection, shared by the requests that thread
// serves. A request sent while others are still in flight is pipelined
// behind them, so the database server finds the next statement waiting
// when it finishes one, instead of going to sleep between requests and
// being woken for each (which cost it about a sixth of its CPU per read).
// The socket stays registered with the thread's reactor for as long as the
// connection is kept. To be used from the one thread that runs `ex` only.
class Pipe : public std::enable_shared_from_this<Pipe> {
public:
  Pipe(Pool& pool, boost::asio::any_io_executor ex, std::size_t depth);
  ~Pipe();
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  // Whether a request can go on the pipe now: it has (or could take) a
  // connection, fewer than `depth` requests are in flight, and the oldest
  // of them was sent only just now, so that a slow statement does not hold
  // requests queued behind it. When not, the request takes a connection of
  // its own.
  bool can_take();
  // As run_request_async(); only after can_take() said yes, with nothing
  // awaited in between.
  boost::asio::awaitable<Result> run(const std::string& role, const std::string& claims, const std::string& sql,
                                     const Params& params, std::chrono::milliseconds statement_timeout,
                                     const std::string& peer);

private:
  struct Entry;
  void leave(Entry& e);
  void drop();

  Pool& pool_;
  boost::asio::any_io_executor ex_;
  std::size_t depth_;
  std::optional<Lease> lease_;
  std::optional<boost::asio::posix::stream_descriptor> sd_;
  std::deque<Entry*> queue_;  // in the order sent; the front one reads
  bool broken_ = false;
  unsigned long generation_ = 0;  // the schema the prepared statements are of
};

}  // namespace orv::db
