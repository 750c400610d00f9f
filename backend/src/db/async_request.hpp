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
