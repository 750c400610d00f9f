#pragma once
// The outgoing side of one websocket: every byte a socket sends passes
// through its queue, in order, with one write in flight. Data frames are
// framed here; bytes the websocket stream frames itself (the upgrade
// answer, pong, close, keep-alive ping) join the same queue as they are, so
// a control frame can never be written while another write is under way.
// A plain value: no socket, no executor, no locking (the session's strand
// owns it).

#include <boost/asio/buffer.hpp>

#include <array>
#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace orv::realtime {

class SendQueue {
public:
  enum class Kind { text, binary, raw };

  // A slow reader is dropped once this much is waiting for it.
  static constexpr std::size_t kMaxFrames = 4096;
  static constexpr std::size_t kMaxBytes = 16u << 20;
  // What one gather write carries at most (always at least one frame).
  static constexpr std::size_t kMaxBatch = 256;
  static constexpr std::size_t kMaxBatchBytes = 512 * 1024;

  // Queues `data` behind everything queued before. False when the queue is
  // now over its bounds: the client does not keep up and is to be dropped.
  bool push(std::shared_ptr<const std::string> data, Kind kind);

  // Starts the next write: the buffers of the frames at the front, headers
  // included. Empty while a write is in flight or nothing waits. The
  // buffers stay valid until finish() or clear().
  const std::vector<boost::asio::const_buffer>& start();
  // `n` bytes of the write in flight went out already (a send that took
  // only part of it): the buffers start() returned now describe the rest.
  void advance(std::size_t n);
  // The write started last has completed: its frames leave the queue.
  void finish();
  // Forgets everything not in flight; what is in flight stays readable
  // until finish().
  void clear();

  bool writing() const { return in_flight_ > 0; }
  bool empty() const { return frames_.empty(); }
  std::size_t frames() const { return frames_.size(); }
  std::size_t bytes() const { return bytes_; }

private:
  struct Item {
    std::shared_ptr<const std::string> data;
    Kind kind;
  };
  std::deque<Item> frames_;
  std::size_t bytes_ = 0;
  std::size_t in_flight_ = 0;
  std::vector<std::array<unsigned char, 10>> headers_;
  std::vector<boost::asio::const_buffer> gather_;
};

}  // namespace orv::realtime
