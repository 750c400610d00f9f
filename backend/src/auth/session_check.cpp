#include "auth/session_check.hpp"

#include <regex>

namespace orv::auth {

namespace {
// Closed sessions never reopen; their answer may be kept for as long as the
// token could still be presented.
constexpr std::chrono::hours kClosedKeptFor{1};
}  // namespace

bool SessionCheck::open(const std::string& session_id, Clock::time_point now) {
  if (auto known = remembered(session_id, now)) return *known;
  // Asked outside the lock: a slow database must not stall the other
  // sessions' cached answers. Two callers may ask at once; both get the truth.
  bool is_open = lookup_(session_id);
  remember(session_id, is_open, now);
  return is_open;
}

std::optional<bool> SessionCheck::remembered(const std::string& session_id, Clock::time_point now) {
  std::lock_guard lk(mu_);
  if (auto it = entries_.find(session_id); it != entries_.end()) {
    const auto& e = it->second;
    if (e.open ? now - e.checked < fresh_for_ : now - e.checked < kClosedKeptFor) return e.open;
  }
  return std::nullopt;
}

void SessionCheck::remember(const std::string& session_id, bool is_open, Clock::time_point now) {
  std::lock_guard lk(mu_);
  if (entries_.size() > 100000) {
    for (auto it = entries_.begin(); it != entries_.end();)
      it = now - it->second.checked > kClosedKeptFor ? entries_.erase(it) : std::next(it);
  }
  entries_[session_id] = Entry{is_open, now};
}

void SessionCheck::forget(const std::string& session_id) {
  std::lock_guard lk(mu_);
  entries_.erase(session_id);
}

SessionCheck& session_check(db::Pool& pool) {
  static SessionCheck check(kSessionCheckFreshFor, [&pool](const std::string& id) {
    static const std::regex uuid_re("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$");
    if (!std::regex_match(id, uuid_re)) return false;
    auto lease = pool.acquire();
    auto r = lease->exec("select 1 from auth.sessions where id = $1::uuid and revoked_at is null", {id});
    return PQntuples(r.get()) == 1;
  });
  return check;
}

}  // namespace orv::auth
