#pragma once
// The realtime service: websocket channels (broadcast, presence, row changes).
// The HTTP server hands every websocket upgrade on /realtime/v1/websocket to
// Service::accept; everything after the upgrade request belongs to realtime.

#include "realtime/limits.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include <memory>
#include <string>

namespace orv::realtime {

struct Config {
  std::string conninfo;    // libpq connection string of the service's database
  std::string jwt_secret;  // HS256 secret the service signs tokens with
  Limits limits;           // what unauthenticated sockets may hold
};

class Service {
public:
  static std::shared_ptr<Service> create(boost::asio::io_context& ioc, Config cfg);

  // Takes over a connection whose request asks for a websocket upgrade.
  virtual void accept(boost::beast::tcp_stream stream,
                      boost::beast::http::request<boost::beast::http::string_body> req) = 0;
  // Closes every socket and stops listening for database notifications.
  virtual void stop() = 0;
  // POST /realtime/v1/api/broadcast and /realtime/v1/api/broadcast/<channel>/events/<event>:
  // the client's way to broadcast on a channel it has not joined (same
  // rights and sender stamp as on a socket). Blocks while the caller's
  // identity is read; answers 202 when sent.
  virtual boost::beast::http::response<boost::beast::http::string_body> broadcast_http(
      const boost::beast::http::request<boost::beast::http::string_body>& req);
  virtual ~Service() = default;
};

}  // namespace orv::realtime
