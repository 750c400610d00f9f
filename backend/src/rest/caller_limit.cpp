/*
 * Running requests are counted per key under one mutex, and a Slot gives its place back through
 * leave() when destroyed. Slots hold a plain pointer to the limiter, so it must outlive them.
 */
#include "rest/caller_limit.hpp"

#include "error/error.hpp"

namespace orv::rest {

CallerLimit::Slot::~Slot() {
  // Default and moved-from slots have no owner and release nothing.
  if (owner_) owner_->leave(key_);
}

CallerLimit::Slot CallerLimit::enter(const std::string& key) {
  if (limit_ == 0) return {};
  std::unique_lock lk(mu_);
  auto free = [&] {
    auto it = active_.find(key);
    return it == active_.end() || it->second < limit_;
  };
  // The wait releases the mutex, so leave() can run meanwhile; a free place is taken without
  // waiting.
  if (!cv_.wait_for(lk, wait_, free))
    throw ApiError("PGRST429", "Too many requests at once from this caller",
                   "At most " + std::to_string(limit_) + " requests of one caller run at the same time",
                   "Wait for earlier requests to finish and try again");
  ++active_[key];
  return Slot(this, key);
}

std::optional<CallerLimit::Slot> CallerLimit::try_enter(const std::string& key) {
  if (limit_ == 0) return Slot{};
  std::lock_guard lk(mu_);
  // A new key starts at 0, below the nonzero limit, so a refusal never leaves an empty entry.
  auto& n = active_[key];
  if (n >= limit_) return std::nullopt;
  ++n;
  return Slot(this, key);
}

std::size_t CallerLimit::in_use(const std::string& key) {
  std::lock_guard lk(mu_);
  auto it = active_.find(key);
  return it == active_.end() ? 0 : it->second;
}

void CallerLimit::leave(const std::string& key) {
  {
    std::lock_guard lk(mu_);
    auto it = active_.find(key);
    // Idle callers are erased, so the map holds only keys with running requests.
    if (it != active_.end() && --it->second == 0) active_.erase(it);
  }
  // Waiters of every caller share the condition; each checks its own count.
  cv_.notify_all();
}

}  // namespace orv::rest
