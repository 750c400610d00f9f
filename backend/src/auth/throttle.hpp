#pragma once
// Slows repeated failed sign-ins: per account and per client address, each
// failure beyond a free allowance locks the key for a doubling time.

#include <chrono>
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

}  // namespace orv::auth
