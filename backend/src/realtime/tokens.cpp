/*
 * Verified claims are turned into an Identity and an expiry, and a refusal into a message. Claims
 * of the wrong JSON type count as absent rather than raising an error. token_error() reuses
 * token_expiry() on the undecided token's middle part.
 */
#include "realtime/tokens.hpp"

#include "realtime/protocol.hpp"
#include "util/json_input.hpp"

#include <chrono>

namespace orv::realtime {

using nlohmann::json;

long long now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

Identity identity_from(const json& claims) {
  Identity who;
  if (auto s = claims.find("sub"); s != claims.end() && s->is_string())
    who.user_id = lower(s->get<std::string>());
  if (auto r = claims.find("role"); r != claims.end() && r->is_string())
    who.jwt_role = r->get<std::string>();
  else
    who.jwt_role = "anon";
  if (auto s = claims.find("session_id"); s != claims.end() && s->is_string())
    who.session_id = lower(s->get<std::string>());
  return who;
}

// A fractional expiry is cut to whole seconds, so 1000.9 gives 1000.
long long token_expiry(const json& claims) {
  auto e = claims.find("exp");
  if (e == claims.end() || !e->is_number()) return 0;
  return e->get<long long>();
}

std::string token_error(const std::string& token, const std::string& verifier_error) {
  // The expiry is read without trusting the token, only to word the refusal.
  auto first = token.find('.');
  // Without a first dot the search is skipped, since npos + 1 would wrap to 0. For "aa.bbb.cc" the
  // dots are at 2 and 6, so substr(3, 3) yields "bbb".
  auto second = first == std::string::npos ? first : token.find('.', first + 1);
  if (second != std::string::npos) {
    if (auto body = base64_decode(std::string_view(token).substr(first + 1, second - first - 1))) {
      json claims = orv::util::parse_json(*body);
      if (claims.is_object()) {
        long long exp = token_expiry(claims);
        long long now = now_seconds();
        // Zero means no expiry. An exp equal to now already counts as expired; exp 100 at now 130
        // reports 30 seconds.
        if (exp && exp <= now)
          return "Token has expired " + std::to_string(now - exp) + " seconds ago";
      }
    }
  }
  return verifier_error.empty() ? "Invalid token" : "Invalid token: " + verifier_error;
}

}  // namespace orv::realtime
