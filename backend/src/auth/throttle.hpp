#pragma once
// Slows repeated failed sign-ins: per client address, and per account from
// one address, each failure beyond a free allowance locks the key for a
// doubling time. A key per account alone would let anyone lock the real
// owner out with a few wrong passwords.
// RateLimit caps how often a thing may happen per key (mails sent).

#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

namespace orv::auth {

class Throttle {
public:
  using Clock = std::chrono::steady_clock;
  Throttle(int free_failures, std::chrono::seconds max_lock) : free_(free_failures), max_lock_(max_lock) {}
  // Seconds the key must still wait; 0 when it may try now.
  long wait_seconds(const std::string& key, Clock::time_point now = Clock::now());
  void failed(const std::string& key, Clock::time_point now = Clock::now());
  void succeeded(const std::string& key);

private:
  struct Entry {
    int failures = 0;
    Clock::time_point last{};
    Clock::time_point locked_until{};
  };
  int free_;
  std::chrono::seconds max_lock_;
  std::mutex mu_;
  std::unordered_map<std::string, Entry> entries_;
};

// At most `max` events per key within any `window`.
class RateLimit {
public:
  using Clock = std::chrono::steady_clock;
  RateLimit(int max, std::chrono::seconds window) : max_(max), window_(window) {}
  // Records one event and answers 0, or answers the seconds until the key
  // may act again and records nothing.
  long take(const std::string& key, Clock::time_point now = Clock::now());

private:
  int max_;
  std::chrono::seconds window_;
  std::mutex mu_;
  std::unordered_map<std::string, std::deque<Clock::time_point>> hits_;
};

}  // namespace orv::auth
