#pragma once
// When the sockets with frames waiting get to send them.
//
// A fan-out hands one frame to every member of a channel. If each of those
// sockets posted its own drain at once, a thousand drains would stand in the
// network threads' queue in front of everything else, the read of the next
// message of the socket that is broadcasting among it: every broadcast of a
// burst would be written out to every socket before the next one is even
// read, one send (and, on the other end, one wake-up) per socket and
// message. Here sockets that have frames waiting line up instead, and a few
// of them at a time are told to drain; other work gets its turn between
// two rounds. What is handed to a socket while it waits for its round leaves
// with the rest, so a burst goes out in few large writes; a lone frame still
// leaves at once.

#include <boost/asio/any_io_executor.hpp>

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>

namespace orv::realtime {

class SendRounds : public std::enable_shared_from_this<SendRounds> {
public:
  // A socket with frames waiting.
  class Waiting {
  public:
    virtual ~Waiting() = default;
    // Its round has come: it starts draining (on its own strand).
    virtual void drain_now() = 0;
  };

  // How many sockets are told to drain per round.
  static constexpr std::size_t kRound = 32;

  static std::shared_ptr<SendRounds> create(boost::asio::any_io_executor ex,
                                            std::size_t round = kRound);

  // Thread-safe. Lines `w` up behind the sockets already waiting; the
  // caller adds a socket once until its drain has run.
  void add(std::shared_ptr<Waiting> w);
  // Lets go of the sockets still waiting (they hold this object in turn),
  // for when the service goes away with rounds not yet run.
  void forget_all();

private:
  SendRounds(boost::asio::any_io_executor ex, std::size_t round) : ex_(std::move(ex)), round_(round) {}
  void next_round();

  boost::asio::any_io_executor ex_;
  std::size_t round_;
  std::mutex mu_;
  std::deque<std::shared_ptr<Waiting>> waiting_;
  bool running_ = false;
};

}  // namespace orv::realtime
