/*
 * Counts open sockets per address key and the bytes of partly received messages across the
 * process. Both are held through move-only handles, Slot and Share, which keep the ClientLimits
 * alive and give back what they hold when destroyed. The socket counts are guarded by a mutex,
 * while the byte total is a single atomic.
 */
#include "realtime/limits.hpp"

#include <cstdio>

namespace orv::realtime {

std::string address_key(const boost::asio::ip::address& address) {
  if (address.is_v4()) return address.to_string();
  auto v6 = address.to_v6();
  if (v6.is_v4_mapped()) return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, v6).to_string();
  // The first eight bytes are the /64 network: 2001:db8:0:1::5 becomes "2001:0db8:0000:0001::/64",
  // 24 characters plus the terminator.
  auto bytes = v6.to_bytes();
  char out[32];
  std::snprintf(out, sizeof out, "%02x%02x:%02x%02x:%02x%02x:%02x%02x::/64", bytes[0], bytes[1], bytes[2],
                bytes[3], bytes[4], bytes[5], bytes[6], bytes[7]);
  return out;
}

std::shared_ptr<ClientLimits> ClientLimits::create(Limits limits) {
  return std::shared_ptr<ClientLimits>(new ClientLimits(limits));
}

ClientLimits::Slot ClientLimits::admit(const std::string& key) {
  std::lock_guard lock(mu_);
  auto& n = per_address_[key];
  if (n >= limits_.sockets_per_address) {
    // The lookup above inserted a zero entry for a new key; with a limit of 0 it would otherwise
    // stay behind.
    if (n == 0) per_address_.erase(key);
    return {};
  }
  ++n;
  return Slot(shared_from_this(), key);
}

std::size_t ClientLimits::sockets(const std::string& key) const {
  std::lock_guard lock(mu_);
  auto it = per_address_.find(key);
  return it == per_address_.end() ? 0 : it->second;
}

ClientLimits::Share ClientLimits::share() { return Share(shared_from_this()); }

// ---- Slot -------------------------------------------------------------------

ClientLimits::Slot::Slot(Slot&& other) noexcept
    : owner_(std::move(other.owner_)), key_(std::move(other.key_)) {
  other.owner_.reset();
}

ClientLimits::Slot& ClientLimits::Slot::operator=(Slot&& other) noexcept {
  if (this != &other) {
    release();
    owner_ = std::move(other.owner_);
    key_ = std::move(other.key_);
    other.owner_.reset();
  }
  return *this;
}

ClientLimits::Slot::~Slot() { release(); }

void ClientLimits::Slot::release() {
  if (!owner_) return;
  {
    std::lock_guard lock(owner_->mu_);
    auto it = owner_->per_address_.find(key_);
    if (it != owner_->per_address_.end() && --it->second == 0) owner_->per_address_.erase(it);
  }
  // Comes after the lock's scope has closed, since this may be the last reference and would
  // destroy the mutex with its owner.
  owner_.reset();
}

// ---- Share ------------------------------------------------------------------

ClientLimits::Share::Share(Share&& other) noexcept : owner_(std::move(other.owner_)), held_(other.held_) {
  other.owner_.reset();
  other.held_ = 0;
}

ClientLimits::Share& ClientLimits::Share::operator=(Share&& other) noexcept {
  if (this != &other) {
    // Returns this share's own bytes to its old owner before taking over the other's.
    hold(0);
    owner_ = std::move(other.owner_);
    held_ = other.held_;
    other.owner_.reset();
    other.held_ = 0;
  }
  return *this;
}

ClientLimits::Share::~Share() { hold(0); }

bool ClientLimits::Share::hold(std::size_t bytes) {
  if (!owner_) return bytes == 0;
  auto& total = owner_->inbound_;
  if (bytes <= held_) {
    total.fetch_sub(held_ - bytes);
    held_ = bytes;
    return true;
  }
  const std::size_t more = bytes - held_;
  const std::size_t budget = owner_->limits_.inbound_budget_bytes;
  std::size_t now = total.load();
  do {
    // Compared by subtraction so the sum cannot overflow: with a budget of 100 and 90 in use, 20
    // more is refused because 20 > 10. A failed exchange reloads `now`, and the test runs again.
    if (now > budget || more > budget - now) return false;
  } while (!total.compare_exchange_weak(now, now + more));
  held_ = bytes;
  return true;
}

}  // namespace orv::realtime
