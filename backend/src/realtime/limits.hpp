#pragma once
// What websocket clients may hold of this process before they have proved
// anything: the size of one message, the sockets of one address and the
// bytes of partly received messages over all sockets together. Anyone with
// the public key may open sockets, so every one of these is bounded.

#include <boost/asio/ip/address.hpp>

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace orv::realtime {

struct Limits {
  // The client library's frames are small (joins, broadcasts, presence).
  std::size_t max_message_bytes = 256 * 1024;
  std::size_t sockets_per_address = 64;
  // Inbound bytes buffered for messages not yet complete, whole process.
  std::size_t inbound_budget_bytes = 64u << 20;
};

// The key sockets are counted under: the IPv4 address (also when mapped
// into IPv6), or the /64 network of an IPv6 address, since one host
// commonly holds a whole /64.
std::string address_key(const boost::asio::ip::address& address);

class ClientLimits : public std::enable_shared_from_this<ClientLimits> {
public:
  static std::shared_ptr<ClientLimits> create(Limits limits);
  const Limits& limits() const { return limits_; }

  // One socket's place in its address's count, given back when destroyed.
  class Slot {
  public:
    Slot() = default;
    Slot(Slot&& other) noexcept;
    Slot& operator=(Slot&& other) noexcept;
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    ~Slot();
    explicit operator bool() const { return owner_ != nullptr; }

  private:
    friend class ClientLimits;
    Slot(std::shared_ptr<ClientLimits> owner, std::string key) : owner_(std::move(owner)), key_(std::move(key)) {}
    void release();
    std::shared_ptr<ClientLimits> owner_;
    std::string key_;
  };

  // One socket's share of the inbound budget, given back when destroyed.
  class Share {
  public:
    Share() = default;
    Share(Share&& other) noexcept;
    Share& operator=(Share&& other) noexcept;
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;
    ~Share();
    // Holds `bytes` in place of what the share held so far. Shrinking
    // always succeeds; growing fails, holding nothing more, when the
    // budget would be exceeded.
    bool hold(std::size_t bytes);
    std::size_t held() const { return held_; }

  private:
    friend class ClientLimits;
    explicit Share(std::shared_ptr<ClientLimits> owner) : owner_(std::move(owner)) {}
    std::shared_ptr<ClientLimits> owner_;
    std::size_t held_ = 0;
  };

  // An empty slot when the address already has its full count of sockets.
  Slot admit(const std::string& key);
  Share share();

  std::size_t sockets(const std::string& key) const;
  std::size_t inbound_bytes() const { return inbound_.load(); }

private:
  explicit ClientLimits(Limits limits) : limits_(limits) {}
  Limits limits_;
  mutable std::mutex mu_;
  std::unordered_map<std::string, std::size_t> per_address_;
  std::atomic<std::size_t> inbound_{0};
};

}  // namespace orv::realtime
