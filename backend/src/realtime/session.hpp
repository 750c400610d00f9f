#pragma once
// One websocket connection speaking the channel protocol. Owns its socket
// and a bounded queue of outgoing frames with one write in flight (control
// frames included, see queued_stream.hpp); frames shared with other
// sessions are never copied.

#include "realtime/hub.hpp"
#include "realtime/limits.hpp"
#include "realtime/protocol.hpp"
#include "realtime/queued_stream.hpp"
#include "realtime/send_queue.hpp"
#include "realtime/send_rounds.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <functional>
#include <mutex>
#include <vector>
#include <map>
#include <memory>
#include <string>

namespace orv::realtime {

class Session : public Peer,
                public SendRounds::Waiting,
                public std::enable_shared_from_this<Session> {
public:
  // Messages arrive in pieces of at most this many bytes, so the buffer of
  // a message grows only as fast as its bytes really come in.
  static constexpr std::size_t kReadPiece = 16 * 1024;

  // `slot` counts the socket for its address and `inbound` charges its
  // partly received message to the process-wide budget; both are given
  // back when the session ends. Frames handed over by deliver() leave in
  // this socket's turn among `rounds`.
  Session(boost::beast::tcp_stream stream, Hub& hub, Vsn vsn, std::string socket_token,
          std::uint64_t id, ClientLimits::Slot slot, ClientLimits::Share inbound,
          std::size_t max_message_bytes, std::shared_ptr<SendRounds> rounds);

  void run(boost::beast::http::request<boost::beast::http::string_body> req);
  void close();

  std::uint64_t id() const override { return id_; }
  Vsn vsn() const override { return vsn_; }
  void deliver(std::shared_ptr<const std::string> data, bool binary) override;
  void revoke(const std::string& topic, const std::string& reason) override;
  void drain_now() override;

private:
  using json = nlohmann::json;

  void do_read();
  void read_piece();
  void on_read(boost::beast::error_code ec, std::size_t bytes);
  void handle(Frame f);
  void guarded(const Frame& f, const std::function<void()>& step);
  void handle_join(Frame f);
  void finish_join(Frame f, JoinConfig cfg, Identity who, long long exp,
                   std::shared_ptr<const Caches::Tables> tables);
  void handle_access_token(Frame f, std::shared_ptr<const Subscription> sub);
  void finish_access_token(Frame f, std::shared_ptr<const Subscription> sub, Identity who,
                           long long exp);
  void handle_broadcast(Frame f, const Subscription& sub);
  void handle_presence(Frame f, const Subscription& sub);
  void shut_channel(const Subscription& sub, const std::string& message);
  void arm_expiry(const Subscription& sub);

  void reply(const Frame& f, const char* status, json response);
  void send(const json& join_ref, const json& ref, const std::string& topic,
            const std::string& event, const json& payload);
  // Queues and writes; push() only queues. Both false when the socket is
  // closing or was just dropped for falling behind.
  bool enqueue(std::shared_ptr<const std::string> data, SendQueue::Kind kind);
  bool push(std::shared_ptr<const std::string> data, SendQueue::Kind kind);
  void drain_inbox();
  void do_write();
  void on_write(boost::beast::error_code ec, std::size_t bytes);
  void fail();
  void close_after_queue();
  void shut_socket();

  boost::beast::websocket::stream<QueuedStream> ws_;
  Hub& hub_;
  Vsn vsn_;
  std::string socket_token_;
  std::uint64_t id_;
  ClientLimits::Slot slot_;
  ClientLimits::Share inbound_;
  std::size_t max_message_bytes_;
  boost::beast::flat_buffer buffer_;
  SendQueue queue_;
  std::shared_ptr<SendRounds> rounds_;
  // Frames handed over by other threads, moved into queue_ on the strand by
  // one drain in this socket's next round, however many arrive meanwhile.
  std::mutex inbox_mu_;
  std::vector<std::pair<std::shared_ptr<const std::string>, bool>> inbox_;
  // The strand's side of the inbox, swapped with it on each drain (both
  // keep their capacity).
  std::vector<std::pair<std::shared_ptr<const std::string>, bool>> draining_;
  // This socket waits for its round (or its drain is posted).
  bool drain_due_ = false;
  // The inbox was full: the socket is dropped at its drain.
  bool inbox_overflow_ = false;
  bool reading_ = false;
  bool closed_ = false;
  // The closing handshake is done: the socket closes once the queue (with
  // the close frame) is written.
  bool closing_ = false;
  std::map<std::string, std::unique_ptr<boost::asio::steady_timer>> expiry_;
  std::map<std::string, bool> presence_synced_;
};

}  // namespace orv::realtime
