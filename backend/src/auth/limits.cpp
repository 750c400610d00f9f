// Limits: failed sign-ins per account and address, mails per inbox and address.
#include "auth/internal.hpp"
#include <chrono>

namespace orv::auth::detail {

// Failed sign-ins: one account guessed from one address, and everything
// guessed from one address. Nothing per account alone, so a stranger's
// wrong passwords never lock the real owner out.
Throttle& account_address_throttle() {
  static Throttle t(5, std::chrono::seconds(300));
  return t;
}
Throttle& address_throttle() {
  static Throttle t(100, std::chrono::seconds(300));
  return t;
}

namespace {

// Mails a caller can make the service send (recovery, e-mail change): per
// inbox and per client address, so nobody can flood one inbox or send
// without end.
RateLimit& mail_per_inbox() {
  static RateLimit r(3, std::chrono::seconds(900));
  return r;
}
RateLimit& mail_per_address() {
  static RateLimit r(10, std::chrono::seconds(900));
  return r;
}

}  // namespace

// Throws the 429 answer when either limit is reached for this mail.
void take_mail_allowance(const std::string& inbox, const std::string& peer) {
  long wait = mail_per_address().take("i:" + peer);
  if (wait == 0) wait = mail_per_inbox().take("m:" + inbox);
  if (wait > 0)
    throw AuthError("over_email_send_rate_limit", "For security purposes, you can only request this after " + std::to_string(wait) + " seconds.",
                    {{"retry_after", wait}});
}

}  // namespace orv::auth::detail
