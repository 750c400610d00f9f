#pragma once
// The layer between a session's websocket stream and its TCP socket.
//
// The websocket stream answers on its own while it reads: the upgrade
// answer, pong to a client's ping, the close reply (or a close it sends
// when a frame breaks the rules) and, on a quiet socket, keep-alive pings.
// The session writes its data frames to the socket itself, in gather
// writes, so those answers must not go to the socket directly: two writes
// would be in flight on one socket and their bytes could interleave. Here
// they are handed to the session's send queue instead and go out in order
// with everything else; the stream sees its write complete once queued.
// Reads go straight to the socket.

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include <functional>
#include <string>
#include <utility>

namespace orv::realtime {

class QueuedStream {
public:
  using next_layer_type = boost::beast::tcp_stream;
  using executor_type = next_layer_type::executor_type;
  // Takes bytes the websocket stream framed; false when the connection is
  // gone or over its bounds.
  using Sink = std::function<bool(std::string bytes)>;
  // Ends the connection once everything queued has been written.
  using Finish = std::function<void()>;

  explicit QueuedStream(next_layer_type next) : next_(std::move(next)) {}

  void attach(Sink sink, Finish finish) {
    sink_ = std::move(sink);
    finish_ = std::move(finish);
  }

  executor_type get_executor() noexcept { return next_.get_executor(); }
  next_layer_type& next_layer() noexcept { return next_; }
  const next_layer_type& next_layer() const noexcept { return next_; }

  template <class MutableBuffers, class Handler>
  auto async_read_some(const MutableBuffers& buffers, Handler&& handler) {
    return next_.async_read_some(buffers, std::forward<Handler>(handler));
  }

  template <class ConstBuffers, class Handler>
  void async_write_some(const ConstBuffers& buffers, Handler&& handler) {
    std::string bytes(boost::asio::buffer_size(buffers), '\0');
    boost::asio::buffer_copy(boost::asio::buffer(bytes), buffers);
    std::size_t n = bytes.size();
    boost::beast::error_code ec;
    if (!sink_ || !sink_(std::move(bytes))) {
      ec = boost::asio::error::connection_aborted;
      n = 0;
    }
    boost::asio::post(get_executor(),
                      boost::beast::bind_front_handler(std::forward<Handler>(handler), ec, n));
  }

  // The websocket stream has finished its closing handshake.
  void finish() {
    if (finish_) finish_();
  }

private:
  next_layer_type next_;
  Sink sink_;
  Finish finish_;
};

// Found by the websocket stream through argument-dependent lookup: closing
// waits for the queue instead of shutting the socket under a write.
template <class Handler>
void async_teardown(boost::beast::role_type, QueuedStream& stream, Handler&& handler) {
  stream.finish();
  boost::asio::post(stream.get_executor(),
                    boost::beast::bind_front_handler(std::forward<Handler>(handler),
                                                     boost::beast::error_code{}));
}

inline void teardown(boost::beast::role_type, QueuedStream& stream, boost::beast::error_code& ec) {
  stream.finish();
  ec = {};
}

}  // namespace orv::realtime
