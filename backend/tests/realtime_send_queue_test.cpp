// The outgoing queue of a socket: what goes on the wire, in which order,
// and that a second write never starts while one is in flight.

#include "realtime/send_queue.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using orv::realtime::SendQueue;
using Kind = SendQueue::Kind;

std::shared_ptr<const std::string> bytes(std::string s) {
  return std::make_shared<const std::string>(std::move(s));
}

// The bytes one write would put on the socket.
std::string wire(const std::vector<boost::asio::const_buffer>& buffers) {
  std::string out;
  for (const auto& b : buffers) out.append(static_cast<const char*>(b.data()), b.size());
  return out;
}

// A close frame with code 1000 as the websocket stream frames it.
const std::string kClose("\x88\x02\x03\xe8", 4);
const std::string kPong("\x8a\x00", 2);

TEST(SendQueue, DataFramesAreFramedAndControlBytesPassAsTheyAreInQueueOrder) {
  SendQueue q;
  ASSERT_TRUE(q.push(bytes("hi"), Kind::text));
  ASSERT_TRUE(q.push(bytes(kPong), Kind::raw));
  ASSERT_TRUE(q.push(bytes(std::string("\x04\x01", 2)), Kind::binary));
  ASSERT_TRUE(q.push(bytes(kClose), Kind::raw));
  EXPECT_EQ(wire(q.start()), std::string("\x81\x02hi", 4) + kPong + std::string("\x82\x02\x04\x01", 4) + kClose);
}

TEST(SendQueue, PayloadLengthsUseTheShortestHeader) {
  struct Case {
    std::size_t size;
    std::string header;
  };
  const std::vector<Case> cases = {
      {0, std::string("\x81\x00", 2)},
      {125, std::string("\x81\x7d", 2)},
      {126, std::string("\x81\x7e\x00\x7e", 4)},
      {65535, std::string("\x81\x7e\xff\xff", 4)},
      {65536, std::string("\x81\x7f\x00\x00\x00\x00\x00\x01\x00\x00", 10)},
  };
  for (const auto& c : cases) {
    SendQueue q;
    ASSERT_TRUE(q.push(bytes(std::string(c.size, 'x')), Kind::text));
    std::string out = wire(q.start());
    EXPECT_EQ(out.substr(0, c.header.size()), c.header) << c.size;
    EXPECT_EQ(out.size(), c.header.size() + c.size) << c.size;
  }
}

TEST(SendQueue, OneWriteInFlightAndWhatArrivesMeanwhileFollowsIt) {
  SendQueue q;
  ASSERT_TRUE(q.push(bytes("a"), Kind::text));
  const auto& in_flight = q.start();
  EXPECT_EQ(wire(in_flight), std::string("\x81\x01" "a", 3));
  EXPECT_TRUE(q.writing());

  // A pong and a data frame arrive while the first write is under way:
  // no second write may start, and the first write's buffers stay as they were.
  ASSERT_TRUE(q.push(bytes(kPong), Kind::raw));
  ASSERT_TRUE(q.push(bytes("b"), Kind::text));
  EXPECT_TRUE(q.start().empty());
  EXPECT_EQ(wire(in_flight), std::string("\x81\x01" "a", 3));

  q.finish();
  EXPECT_FALSE(q.writing());
  EXPECT_EQ(wire(q.start()), kPong + std::string("\x81\x01" "b", 3));
  q.finish();
  EXPECT_TRUE(q.empty());
  EXPECT_EQ(q.bytes(), 0u);
  EXPECT_TRUE(q.start().empty());
}

TEST(SendQueue, BatchesAreBoundedButNeverEmpty) {
  SendQueue q;
  for (std::size_t i = 0; i < SendQueue::kMaxBatch + 3; ++i) ASSERT_TRUE(q.push(bytes("x"), Kind::text));
  EXPECT_EQ(q.start().size(), 2 * SendQueue::kMaxBatch);  // header and payload per frame
  q.finish();
  EXPECT_EQ(q.frames(), 3u);
  q.finish();  // nothing in flight: changes nothing
  EXPECT_EQ(q.frames(), 3u);

  // A frame larger than a batch goes alone, and the next one after it.
  SendQueue big;
  ASSERT_TRUE(big.push(bytes(std::string(SendQueue::kMaxBatchBytes + 1, 'y')), Kind::binary));
  ASSERT_TRUE(big.push(bytes("z"), Kind::text));
  EXPECT_EQ(big.start().size(), 2u);
  big.finish();
  EXPECT_EQ(wire(big.start()), std::string("\x81\x01z", 3));
}

// A socket may take only part of a write; what is left to write must be
// exactly the bytes after the cut, wherever it falls (inside a header, a
// payload, between frames), and cuts add up.
TEST(SendQueue, APartialSendLeavesExactlyTheRestOfTheWrite) {
  auto fill = [](SendQueue& q) {
    ASSERT_TRUE(q.push(bytes("ab"), Kind::text));
    ASSERT_TRUE(q.push(bytes(kPong), Kind::raw));
    ASSERT_TRUE(q.push(bytes(std::string(200, 'p')), Kind::text));
  };
  SendQueue whole;
  fill(whole);
  const std::string all = wire(whole.start());
  ASSERT_EQ(all.size(), 4u + 2u + 4u + 200u);

  for (std::size_t cut = 0; cut <= all.size(); ++cut) {
    SendQueue q;
    fill(q);
    const auto& buffers = q.start();
    q.advance(cut);
    EXPECT_EQ(wire(buffers), all.substr(cut)) << cut;
    EXPECT_TRUE(q.writing());
  }

  SendQueue q;
  fill(q);
  const auto& buffers = q.start();
  q.advance(1);
  q.advance(4);
  q.advance(0);
  q.advance(7);
  EXPECT_EQ(wire(buffers), all.substr(12));
  q.finish();
  EXPECT_TRUE(q.empty());
  EXPECT_EQ(q.bytes(), 0u);
}

TEST(SendQueue, ASlowReaderIsReportedOnceOverTheBounds) {
  SendQueue frames;
  for (std::size_t i = 0; i < SendQueue::kMaxFrames; ++i) ASSERT_TRUE(frames.push(bytes("f"), Kind::text));
  EXPECT_FALSE(frames.push(bytes("f"), Kind::raw));

  SendQueue size;
  ASSERT_TRUE(size.push(bytes(std::string(SendQueue::kMaxBytes, 'b')), Kind::binary));
  EXPECT_FALSE(size.push(bytes("!"), Kind::text));
}

TEST(SendQueue, ClearKeepsTheWriteInFlightReadable) {
  SendQueue q;
  ASSERT_TRUE(q.push(bytes("sent"), Kind::text));
  const auto& buffers = q.start();
  std::string before = wire(buffers);
  ASSERT_TRUE(q.push(bytes("dropped"), Kind::text));
  q.clear();
  EXPECT_EQ(wire(buffers), before);
  EXPECT_EQ(q.frames(), 1u);
  q.finish();
  EXPECT_TRUE(q.empty());
  EXPECT_EQ(q.bytes(), 0u);
}

}  // namespace
