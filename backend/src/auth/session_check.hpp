#pragma once
// Whether the session an access token was issued for is still open. Access
// tokens live for an hour; signing out or having the password reset by the
// owner closes the session at once, so every request's token is checked
// against the open sessions. Answers are remembered for a few seconds per
// session (a closed session stays closed, so that answer is kept longer).

#include "db/pool.hpp"

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace orv::auth {

class SessionCheck {
public:
  using Clock = std::chrono::steady_clock;
  // `lookup` answers from the database whether the session is open.
  SessionCheck(std::chrono::milliseconds fresh_for, std::function<bool(const std::string&)> lookup)
      : fresh_for_(fresh_for), lookup_(std::move(lookup)) {}

  bool open(const std::string& session_id, Clock::time_point now = Clock::now());
  // What is remembered and still fresh, without asking; for callers that
  // must not block (realtime asks the database on its own thread).
  std::optional<bool> remembered(const std::string& session_id, Clock::time_point now = Clock::now());
  void remember(const std::string& session_id, bool open, Clock::time_point now = Clock::now());
  // Drops what is remembered (a sign-out in this process).
  void forget(const std::string& session_id);

private:
  struct Entry {
    bool open = false;
    Clock::time_point checked{};
  };
  std::chrono::milliseconds fresh_for_;
  std::function<bool(const std::string&)> lookup_;
  std::mutex mu_;
  std::unordered_map<std::string, Entry> entries_;
};

// The process-wide check over `pool` (made on first use).
SessionCheck& session_check(db::Pool& pool);

// The answer when it is remembered or a connection of `pool` is idle now
// (one indexed read, quick enough for a network thread); nothing when it
// would have to wait for one.
std::optional<bool> session_open_now(db::Pool& pool, const std::string& session_id);

// How long an open session is taken as open without asking again.
constexpr std::chrono::milliseconds kSessionCheckFreshFor{3000};

}  // namespace orv::auth
