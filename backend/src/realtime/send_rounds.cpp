#include "realtime/send_rounds.hpp"

#include <boost/asio/post.hpp>

#include <vector>

namespace orv::realtime {

namespace net = boost::asio;

std::shared_ptr<SendRounds> SendRounds::create(net::any_io_executor ex, std::size_t round) {
  return std::shared_ptr<SendRounds>(new SendRounds(std::move(ex), round == 0 ? 1 : round));
}

void SendRounds::add(std::shared_ptr<Waiting> w) {
  {
    std::lock_guard lock(mu_);
    waiting_.push_back(std::move(w));
    if (running_) return;
    running_ = true;
  }
  net::post(ex_, [self = shared_from_this()] { self->next_round(); });
}

void SendRounds::forget_all() {
  std::deque<std::shared_ptr<Waiting>> gone;
  std::lock_guard lock(mu_);
  gone.swap(waiting_);
}

// One round: the sockets at the front post their drains, and the next round
// is posted behind them, so whatever was posted meanwhile (a read, a join,
// another round's drains) runs before the round after this one.
void SendRounds::next_round() {
  std::vector<std::shared_ptr<Waiting>> round;
  round.reserve(round_);
  bool more;
  {
    std::lock_guard lock(mu_);
    while (round.size() < round_ && !waiting_.empty()) {
      round.push_back(std::move(waiting_.front()));
      waiting_.pop_front();
    }
    more = !waiting_.empty();
    if (!more) running_ = false;
  }
  for (auto& w : round) w->drain_now();
  if (more) net::post(ex_, [self = shared_from_this()] { self->next_round(); });
}

}  // namespace orv::realtime
