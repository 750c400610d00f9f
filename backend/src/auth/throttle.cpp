/*
 * Keeps two in-memory limiters, each guarding its map by key with its own mutex. For the failure
 * lock, callers ask for the wait before an attempt and report the outcome afterwards; success
 * erases the key's count.
 */
#include "auth/throttle.hpp"

#include <algorithm>

namespace orv::auth {

long Throttle::wait_seconds(const std::string& key, Clock::time_point now) {
  std::lock_guard lk(mu_);
  auto it = entries_.find(key);
  if (it == entries_.end() || it->second.locked_until <= now) return 0;
  // Rounded up, so 200 ms left answers 1 and not 0, which would mean free to try.
  return static_cast<long>(
      std::chrono::ceil<std::chrono::seconds>(it->second.locked_until - now).count());
}

void Throttle::failed(const std::string& key, Clock::time_point now) {
  std::lock_guard lk(mu_);
  if (entries_.size() > 100000) {
    // Forget keys that have been quiet for a quarter of an hour.
    for (auto it = entries_.begin(); it != entries_.end();)
      it = now - it->second.last > std::chrono::minutes(15) ? entries_.erase(it) : std::next(it);
  }
  auto& e = entries_[key];
  if (now - e.last > std::chrono::minutes(15)) e.failures = 0;
  e.failures++;
  e.last = now;
  if (e.failures > free_) {
    // With free_ at 5, failure 6 locks for 1 second, failure 7 for 2, failure 8 for 4, up to
    // max_lock_. The cap of 20 keeps the shift in range.
    int extra = std::min(e.failures - free_ - 1, 20);
    auto lock = std::min<std::chrono::seconds>(std::chrono::seconds(1LL << extra), max_lock_);
    e.locked_until = now + lock;
  }
}

void Throttle::succeeded(const std::string& key) {
  std::lock_guard lk(mu_);
  entries_.erase(key);
}

long RateLimit::take(const std::string& key, Clock::time_point now) {
  std::lock_guard lk(mu_);
  if (hits_.size() > 100000) {
    for (auto it = hits_.begin(); it != hits_.end();)
      it = it->second.empty() || now - it->second.back() >= window_ ? hits_.erase(it) : std::next(it);
  }
  auto& q = hits_[key];
  while (!q.empty() && now - q.front() >= window_) q.pop_front();
  if (static_cast<int>(q.size()) >= max_)
    return std::max<long>(1, static_cast<long>(std::chrono::ceil<std::chrono::seconds>(q.front() + window_ - now).count()));
  q.push_back(now);
  return 0;
}

}  // namespace orv::auth
