#pragma once
// The HTTP/1.1 listener: keep-alive sessions with size limits and time-outs,
// CORS, one log line per request, websocket upgrades handed to realtime.

#include "http/types.hpp"

#include <boost/asio/io_context.hpp>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

namespace orv::realtime {
class Service;
}

namespace orv::http {

using Handler = std::function<Response(Request&, const std::string& peer)>;
// Tried first, on the network thread, for requests it can answer without
// blocking; an empty answer sends the request to the blocking Handler on a
// worker. `workers` takes work that would hold the network thread too long.
using AsyncHandler = std::function<boost::asio::awaitable<std::optional<Response>>(
    Request&, const std::string& peer, boost::asio::any_io_executor workers)>;

struct ServerOptions {
  std::string address = "127.0.0.1";
  unsigned short port = 8791;
  std::size_t header_limit = 32 * 1024;
  std::size_t body_limit = 64 * 1024 * 1024;
  std::vector<std::string> allowed_origins;  // empty: any origin
  std::size_t worker_threads = 8;             // threads that run the handlers
  // Threads of their own for /auth/v1/ (sign-in, refresh, the user), so a
  // flood of slow statements elsewhere never holds them; 0: the workers.
  std::size_t auth_threads = 0;
  // Threads of their own for HTTP connections, each running one context;
  // 0 keeps connections on the shared context's threads.
  unsigned lanes = 0;
};

class Server {
public:
  Server(boost::asio::io_context& ioc, ServerOptions opts, Handler handler,
         std::shared_ptr<realtime::Service> realtime, AsyncHandler async_handler = {});
  // Binds the port; throws when it is taken.
  void start();
  void stop();
  void join_workers();
  unsigned short port() const { return bound_port_; }

  struct Impl;

private:
  std::shared_ptr<Impl> impl_;
  unsigned short bound_port_ = 0;
};

// Adds the CORS headers for the request's origin to a response.
void apply_cors(const Request& req, Response& res, const std::vector<std::string>& origins);

// Whether the calling thread is one of a server's lanes: an io_context run
// by that one thread alone, so what it keeps for itself needs no lock.
bool on_lane();

}  // namespace orv::http
