/*
 * Holds outgoing frames in order and turns those at the front into one gather write. A write runs
 * start(), advance() after each partial send, then finish(); in_flight_ counts the front frames it
 * covers, and they stay queued until finish() because the buffers point into them.
 */
#include "realtime/send_queue.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace orv::realtime {

// The frame is queued even when the answer is false.
bool SendQueue::push(std::shared_ptr<const std::string> data, Kind kind) {
  bytes_ += data->size();
  frames_.push_back({std::move(data), kind});
  return frames_.size() <= kMaxFrames && bytes_ <= kMaxBytes;
}

// Everything queued while the previous write was in flight goes out in one
// gather write, which is what keeps a fan-out to many sockets cheap. Server
// frames are unmasked, so a data frame is a 2-10 byte header and the payload.
const std::vector<boost::asio::const_buffer>& SendQueue::start() {
  static const std::vector<boost::asio::const_buffer> kNothing;
  if (in_flight_ > 0 || frames_.empty()) return kNothing;
  gather_.clear();
  // Sized before the loop because gather_ points into these arrays; growing them later would move
  // them.
  headers_.resize(std::min(frames_.size(), kMaxBatch));
  std::size_t bytes = 0;
  for (const auto& [data, kind] : frames_) {
    std::size_t n = data->size();
    // Two 300 KB frames exceed 512 KB together, so the second waits; a single larger frame still
    // goes, alone.
    if (in_flight_ == headers_.size() || (in_flight_ > 0 && bytes + n > kMaxBatchBytes)) break;
    if (kind != Kind::raw) {
      auto& h = headers_[in_flight_];
      std::size_t len = 2;
      h[0] = static_cast<unsigned char>(0x80 | (kind == Kind::binary ? 0x2 : 0x1));
      // A payload of 300 bytes gives 126, 1, 44, as 1 * 256 + 44 = 300.
      if (n < 126) {
        h[1] = static_cast<unsigned char>(n);
      } else if (n <= 0xffff) {
        h[1] = 126;
        h[2] = static_cast<unsigned char>(n >> 8);
        h[3] = static_cast<unsigned char>(n);
        len = 4;
      } else {
        h[1] = 127;
        for (int i = 0; i < 8; ++i) h[2 + i] = static_cast<unsigned char>(std::uint64_t(n) >> (56 - 8 * i));
        len = 10;
      }
      gather_.emplace_back(h.data(), len);
    }
    gather_.emplace_back(data->data(), n);
    bytes += n;
    ++in_flight_;
  }
  return gather_;
}

// With buffers of 4 and 300 bytes, n = 10 drops the first and leaves 294 bytes of the second.
void SendQueue::advance(std::size_t n) {
  std::size_t whole = 0;
  while (whole < gather_.size() && n >= gather_[whole].size()) n -= gather_[whole++].size();
  gather_.erase(gather_.begin(), gather_.begin() + static_cast<std::ptrdiff_t>(whole));
  if (!gather_.empty()) gather_.front() += n;
}

void SendQueue::finish() {
  for (; in_flight_ > 0 && !frames_.empty(); --in_flight_) {
    bytes_ -= frames_.front().data->size();
    frames_.pop_front();
  }
  in_flight_ = 0;
  gather_.clear();
}

// Removes from the back, so the in-flight frames at the front survive.
void SendQueue::clear() {
  while (frames_.size() > in_flight_) {
    bytes_ -= frames_.back().data->size();
    frames_.pop_back();
  }
}

}  // namespace orv::realtime
