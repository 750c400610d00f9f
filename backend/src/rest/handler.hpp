#pragma once
#include "app.hpp"
#include "http/types.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <optional>
#include <string>

namespace orv::rest {

// `peer` is the client's address: anonymous callers are counted by it, and
// SQL reads it as `request.peer` for its per-address limits.
http::Response handle(App& app, http::Request& req, const std::string& path, const std::string& query,
                      const std::string& peer);

// The same, on the network thread that read the request and without
// blocking it: the statement is sent and its answer awaited on the database
// socket. Answers nothing (and has done nothing) when the request needs what
// only the worker path may wait for: a connection or a place of the caller
// that is not free now, a session to look up, a write that stays open, a
// large body. Such requests go to handle() on a worker. A large answer is
// written on `workers`.
boost::asio::awaitable<std::optional<http::Response>> try_handle_async(App& app, http::Request& req,
                                                                      const std::string& peer,
                                                                      boost::asio::any_io_executor workers);

// Bodies up to this size go the asynchronous way.
constexpr std::size_t kAsyncBodyLimit = 64 * 1024;
// Answers of more cells than this, or whose JSON from the database is
// longer than this, are written on a worker.
constexpr long long kLargeAnswerCells = 20000;
constexpr int kLargeAnswerBytes = 256 * 1024;

}  // namespace orv::rest
