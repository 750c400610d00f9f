#pragma once
// How many REST requests one caller may have at the database at once. The
// pool is small and shared by every tenant; without a limit one caller's
// burst of expensive reads holds every connection and the other tenants
// wait behind it.
//
// A request over the limit waits briefly for one of the caller's own
// requests to finish (so a page that loads a few things in parallel is not
// refused), then is refused with 429. Waiting never takes a connection.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace orv::rest {

class CallerLimit {
public:
  // `limit` 0 means no limit.
  CallerLimit(std::size_t limit, std::chrono::milliseconds wait) : limit_(limit), wait_(wait) {}
  CallerLimit(const CallerLimit&) = delete;
  CallerLimit& operator=(const CallerLimit&) = delete;

  // Holds one of the caller's places while it lives.
  class Slot {
  public:
    Slot() = default;
    Slot(CallerLimit* owner, std::string key) : owner_(owner), key_(std::move(key)) {}
    Slot(Slot&& o) noexcept : owner_(o.owner_), key_(std::move(o.key_)) { o.owner_ = nullptr; }
    Slot& operator=(Slot&&) = delete;
    ~Slot();

  private:
    CallerLimit* owner_ = nullptr;
    std::string key_;
  };

  // A place for `key`, waiting up to the configured time; throws ApiError
  // 429 when none frees up.
  Slot enter(const std::string& key);
  // A place for `key` if one is free now; never waits.
  std::optional<Slot> try_enter(const std::string& key);

  std::size_t limit() const { return limit_; }
  std::size_t in_use(const std::string& key);

private:
  void leave(const std::string& key);

  std::size_t limit_;
  std::chrono::milliseconds wait_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::unordered_map<std::string, std::size_t> active_;
};

}  // namespace orv::rest
