// The turns of sockets with frames waiting: each drains once per time it
// was lined up, in the order lined up, and other work posted meanwhile is
// not queued behind the whole fan-out.

#include "realtime/send_rounds.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using orv::realtime::SendRounds;

struct Socket : SendRounds::Waiting {
  Socket(std::string name, std::vector<std::string>& log) : name(std::move(name)), log(log) {}
  void drain_now() override {
    log.push_back(name);
    if (on_drain) on_drain();
  }
  std::string name;
  std::vector<std::string>& log;
  std::function<void()> on_drain;
};

TEST(SendRounds, OtherWorkRunsBetweenRoundsNotAfterTheWholeFanOut) {
  boost::asio::io_context ioc(1);
  std::vector<std::string> log;
  auto rounds = SendRounds::create(ioc.get_executor(), 4);
  std::vector<std::shared_ptr<Socket>> sockets;
  for (int i = 0; i < 20; ++i) {
    sockets.push_back(std::make_shared<Socket>("s" + std::to_string(i), log));
    rounds->add(sockets.back());
  }
  // The next message of the broadcasting socket, read after its fan-out.
  boost::asio::post(ioc, [&] { log.push_back("read"); });
  ioc.run();

  std::vector<std::string> expected = {"s0", "s1", "s2", "s3", "read"};
  for (int i = 4; i < 20; ++i) expected.push_back("s" + std::to_string(i));
  EXPECT_EQ(log, expected);
}

TEST(SendRounds, ASocketLinedUpAgainDrainsAgainAndRoundsStopWhenNoneWait) {
  boost::asio::io_context ioc(1);
  std::vector<std::string> log;
  auto rounds = SendRounds::create(ioc.get_executor(), 2);
  auto a = std::make_shared<Socket>("a", log);
  auto b = std::make_shared<Socket>("b", log);
  auto c = std::make_shared<Socket>("c", log);
  // Frames reach `a` after its first drain: it lines up behind the others.
  int again = 1;
  a->on_drain = [&] {
    if (again-- > 0) rounds->add(a);
  };
  rounds->add(a);
  rounds->add(b);
  rounds->add(c);
  ioc.run();  // returns only once no round is posted any more
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c", "a"}));

  // Lined up after everything went quiet, a socket gets a round of its own.
  rounds->add(b);
  ioc.restart();
  ioc.run();
  EXPECT_EQ(log.back(), "b");
  EXPECT_EQ(log.size(), 5u);
}

// A socket holds the rounds and the rounds hold the sockets waiting: when
// the service goes away before their round, they must still be let go.
TEST(SendRounds, SocketsStillWaitingAreLetGoWhenForgotten) {
  boost::asio::io_context ioc(1);  // never run: no round comes
  std::vector<std::string> log;
  auto rounds = SendRounds::create(ioc.get_executor());
  auto socket = std::make_shared<Socket>("s", log);
  std::weak_ptr<Socket> watch = socket;
  rounds->add(std::move(socket));
  EXPECT_FALSE(watch.expired());
  rounds->forget_all();
  EXPECT_TRUE(watch.expired());
  EXPECT_TRUE(log.empty());
}

}  // namespace
