#pragma once
// Websocket upgrades become sessions here: the apikey is checked, the
// socket is counted for its address, and the session gets its own strand.
// The live sessions are kept so that stopping the service can close them.

#include "realtime/hub.hpp"
#include "realtime/limits.hpp"
#include "realtime/send_rounds.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace orv::realtime {

class Session;

class Sockets {
public:
  Sockets(boost::asio::io_context& ioc, Limits limits);
  ~Sockets();
  Sockets(const Sockets&) = delete;
  Sockets& operator=(const Sockets&) = delete;

  // Takes over a connection whose request asks for a websocket upgrade;
  // refuses it with an HTTP answer when the apikey is not ours, the
  // address holds too many sockets, or the service is stopping.
  void accept(boost::beast::tcp_stream stream,
              boost::beast::http::request<boost::beast::http::string_body> req, Hub& hub);
  // A session has ended.
  void forget(std::uint64_t id);
  // Refuses new sockets and closes the open ones.
  void close_all();

private:
  boost::asio::io_context& ioc_;
  Limits limits_;
  std::shared_ptr<ClientLimits> budget_;
  // Every session's turn to send what deliveries handed it.
  std::shared_ptr<SendRounds> rounds_;
  std::atomic<bool> stopping_{false};
  std::atomic<std::uint64_t> next_id_{0};
  std::mutex mu_;
  std::unordered_map<std::uint64_t, std::weak_ptr<Session>> sessions_;
};

}  // namespace orv::realtime
