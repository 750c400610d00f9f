// Mail links: where they may lead, and the token they carry.
#include "auth/internal.hpp"
#include "util/crypto.hpp"
#include <regex>

namespace orv::auth::detail {

// Where mail links may lead: an allowed page origin, else the default.
std::string safe_redirect(const App& app, const std::string& wanted) {
  auto origin_of = [](const std::string& url) {
    auto scheme = url.find("://");
    if (scheme == std::string::npos) return std::string();
    auto slash = url.find('/', scheme + 3);
    return url.substr(0, slash);
  };
  std::string fallback = app.settings.default_origin + "/app/";
  if (wanted.empty()) return fallback;
  std::string o = origin_of(wanted);
  if (o.empty()) return fallback;
  if (o == origin_of(app.settings.default_origin)) return wanted;
  for (auto& allowed : app.settings.page_origins)
    if (o == origin_of(allowed)) return wanted;
  // Local page origins (the desktop host on any port of *.localhost or
  // the loopback address) are this installation's own pages.
  static const std::regex local(R"(^http://([a-z0-9-]+\.)?localhost(:\d+)?$|^http://127\.0\.0\.1(:\d+)?$)");
  if (std::regex_match(o, local)) return wanted;
  return fallback;
}

std::string mail_link(const App& app, db::Connection& c, const std::string& user_id,
                      const std::string& kind, const std::string& redirect) {
  std::string token = util::random_token(32);
  c.exec("insert into auth.one_time_tokens (token_hash, user_id, kind, redirect_to, expires_at) "
         "values ($1, $2::uuid, $3, $4, now() + interval '1 hour')",
         {util::sha256_hex(token), user_id, kind, redirect});
  return app.settings.public_url + "/auth/v1/verify?token=" + token + "&type=" + kind +
         "&redirect_to=" + http::url_encode(redirect);
}

}  // namespace orv::auth::detail

namespace orv::auth {

// Used by the functions service as well.
std::string recovery_link(const App& app, db::Connection& c, const std::string& user_id,
                          const std::string& redirect) {
  return detail::mail_link(app, c, user_id, "recovery", detail::safe_redirect(app, redirect));
}

}  // namespace orv::auth
