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

namespace {
bool looks_like_uuid(const std::string& id) {
  static const std::regex uuid_re("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$");
  return std::regex_match(id, uuid_re);
}
bool lookup(db::Connection& c, const std::string& id) {
  auto r = c.exec("select 1 from auth.sessions where id = $1::uuid and revoked_at is null", {id});
  return PQntuples(r.get()) == 1;
}
}  // namespace

SessionCheck& session_check(db::Pool& pool) {
  static SessionCheck check(kSessionCheckFreshFor, [&pool](const std::string& id) {
    if (!looks_like_uuid(id)) return false;
    auto lease = pool.acquire();
    return lookup(*lease, id);
  });
  return check;
}

std::optional<bool> session_open_now(db::Pool& pool, const std::string& session_id) {
  auto& check = session_check(pool);
  if (auto known = check.remembered(session_id)) return known;
  if (!looks_like_uuid(session_id)) return false;
  auto lease = pool.try_acquire();
  if (!lease) return std::nullopt;
  bool open = lookup(**lease, session_id);
  check.remember(session_id, open);
  return open;
}

}  // namespace orv::auth
