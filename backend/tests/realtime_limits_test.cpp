// What unauthenticated websocket clients may hold: sockets per address and
// a share of the process-wide budget for partly received messages.
#include "realtime/limits.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace orv::realtime;
namespace ip = boost::asio::ip;

TEST(RealtimeLimits, SocketsAreCountedPerAddressAndGivenBack) {
  // The second number is the socket limit per address, here three, and the third the shared budget
  // for inbound bytes.
  auto limits = ClientLimits::create({256 * 1024, 3, 1 << 20});
  std::vector<ClientLimits::Slot> held;
  for (int i = 0; i < 3; ++i) {
    held.push_back(limits->admit("10.0.0.1"));
    EXPECT_TRUE(held.back());
  }
  EXPECT_FALSE(limits->admit("10.0.0.1")) << "a fourth socket of the same address";
  EXPECT_TRUE(limits->admit("10.0.0.2")) << "other addresses are not affected";
  EXPECT_EQ(limits->sockets("10.0.0.2"), 0u) << "a slot let go is given back";
  held.pop_back();
  EXPECT_EQ(limits->sockets("10.0.0.1"), 2u);
  // The vector still holds the slot that was moved from. Two sockets stay counted, which leaves
  // room for exactly one more.
  ClientLimits::Slot moved = std::move(held.front());
  EXPECT_EQ(limits->sockets("10.0.0.1"), 2u) << "moving a slot does not count it twice";
  auto again = limits->admit("10.0.0.1");
  EXPECT_TRUE(again);
  EXPECT_FALSE(limits->admit("10.0.0.1"));
}

TEST(RealtimeLimits, TheInboundBudgetIsSharedByAllSockets) {
  auto limits = ClientLimits::create({256 * 1024, 64, 1000});
  auto a = limits->share();
  auto b = limits->share();
  // hold() sets a share's new total and does not add to it. With 600 held, 500 more would make
  // 1100 of 1000 and is refused, while 400 fills the budget exactly.
  EXPECT_TRUE(a.hold(600));
  EXPECT_FALSE(b.hold(500)) << "together over the budget";
  EXPECT_EQ(b.held(), 0u);
  EXPECT_TRUE(b.hold(400));
  EXPECT_EQ(limits->inbound_bytes(), 1000u);
  EXPECT_FALSE(a.hold(601));
  EXPECT_EQ(a.held(), 600u) << "a refused growth keeps what was held";
  // Going from 600 to 100 frees 500 bytes, so the other share can grow from 400 to 900.
  EXPECT_TRUE(a.hold(100)) << "shrinking always succeeds";
  EXPECT_TRUE(b.hold(900));
  {
    // The moved share dies with this block and returns its 900 bytes, leaving the 100 of the
    // first.
    auto gone = std::move(b);
  }
  EXPECT_EQ(limits->inbound_bytes(), 100u) << "a share let go is given back";
}

TEST(RealtimeLimits, AddressesAreKeyedByHostOrIPv6Network) {
  struct Case {
    const char* address;
    const char* key;
  } cases[] = {
      {"192.0.2.7", "192.0.2.7"},
      {"::ffff:192.0.2.7", "192.0.2.7"},
      {"2001:db8:1:2:aaaa::1", "2001:0db8:0001:0002::/64"},
      {"2001:db8:1:2:bbbb::9", "2001:0db8:0001:0002::/64"},
      {"2001:db8:1:3::1", "2001:0db8:0001:0003::/64"},
      {"::1", "0000:0000:0000:0000::/64"},
  };
  // IPv4 is keyed whole, also when mapped into IPv6. Other IPv6 addresses share a key per first
  // four groups, zero-padded.
  for (const auto& c : cases) EXPECT_EQ(address_key(ip::make_address(c.address)), c.key) << c.address;
}
